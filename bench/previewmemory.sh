#!/usr/bin/env bash
# Peak memory of `gridweaver print --preview` as the job grows: the same
# generated text (lines of at most 28 characters, CR LF ends) of 5 MiB and of
# 40 MiB printed to /dev/null and drawn as a PDF and as PNG sheets, each run
# measured by /usr/bin/time -v. A preview drawn as the job is sent holds no
# more for a long job than for a short one.
#
#   bash bench/previewmemory.sh [path/to/gridweaver]    (default: build/gridweaver)
#
# Environment: BENCH_DIR (where inputs and sheets go, default a fresh
# directory under /tmp), PREVIEW_SIZES (MiB, default "5 40"), PREVIEW_FORMATS
# (default "pdf png").
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${1:-${GRIDWEAVER:-$root/build/gridweaver}}"
sizes="${PREVIEW_SIZES:-5 40}"
formats="${PREVIEW_FORMATS:-pdf png}"

source "$here/common.sh"
bench_need /usr/bin/time g++ pdfinfo
bench_built "$gw"
gw="$(realpath "$gw")"
bench_workdir

g++ -O2 -std=c++20 -o "$dir/gentext" "$here/gentext.cpp"

# Peak resident set in KiB of one command, from /usr/bin/time -v.
peak() {
  /usr/bin/time -v -o "$dir/time.txt" "$@" 2>"$dir/stderr.txt" ||
    { cat "$dir/stderr.txt" >&2; return 1; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt"
}

printf '%-8s %-4s %8s %12s %s\n' "input" "kind" "sheets" "peak KiB" "seconds"
declare -A peaks
for mb in $sizes; do
  input="$dir/text-${mb}m.txt"
  [ -s "$input" ] || "$dir/gentext" "$mb" >"$input"
  echo "${mb} MiB: the job has $("$gw" print "$input" --columns 3 --check | tail -1)"
  for kind in $formats; do
    rm -rf "$dir/sheets" && mkdir "$dir/sheets"
    start=$(date +%s.%N)
    kib=$(peak "$gw" print "$input" --columns 3 --quiet -o /dev/null --preview "$dir/sheets/out.$kind")
    end=$(date +%s.%N)
    if [ "$kind" = pdf ]; then
      pages=$(pdfinfo "$dir/sheets/out.pdf" | awk '/^Pages:/ { print $2 }')
    else
      pages=$(find "$dir/sheets" -name 'out-*.png' | wc -l)
    fi
    peaks[$mb-$kind]=$kib
    printf '%-8s %-4s %8s %12s %.1f\n' "${mb} MiB" "$kind" "$pages" "$kib" "$(echo "$end - $start" | bc)"
    rm -rf "$dir/sheets"
  done
done

# The growth from the smallest to the largest input, for each kind.
read -r -a list <<<"$sizes"
first=${list[0]}
last=${list[${#list[@]} - 1]}
for kind in $formats; do
  growth=$(( (peaks[$last-$kind] - peaks[$first-$kind]) / 1024 ))
  echo "$kind: ${last} MiB takes ${growth} MiB more at its peak than ${first} MiB"
done
