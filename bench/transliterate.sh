#!/usr/bin/env bash
# What transliteration costs: the same amount of UTF-8 text in Latin letters
# with accents (the table, no ICU), in Cyrillic (ICU, words met again and
# again) and in CJK ideographs (ICU on nearly every line, each line longer
# than its column once in Latin letters and folded), beside the same text
# in ASCII, printed by `gridweaver print` in one hyperfine run; the Latin
# text once more with --charset national (the printer's national sets, a
# set switched to wherever the set in force lacks a letter).
#
#   bash bench/transliterate.sh        (after make build)
#
# Environment: GRIDWEAVER (default build/gridweaver), BENCH_DIR, BENCH_MB
# (default 20), BENCH_RUNS (5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
mb="${BENCH_MB:-20}"
runs="${BENCH_RUNS:-5}"

source "$here/common.sh"
bench_need hyperfine g++ jq
bench_built "$gw"

bench_workdir
# What the run writes (the generators, the inputs BENCH_DIR lacks, the
# figures) goes into a directory of its own: BENCH_DIR is only read.
work="$(mktemp -d /tmp/gw-scripts-XXXXXX)"
trap 'rm -rf "$work"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT


g++ -O2 -std=c++20 -o "$work/genscripts" "$here/genscripts.cpp"
g++ -O2 -std=c++20 -o "$work/gentext" "$here/gentext.cpp"
declare -A file
for s in latin cyrillic cjk; do
  file[$s]="$(bench_input "$s-${mb}m.txt" "$work/genscripts" "$s" "$mb")"
done
file[ascii]="$(bench_input "ascii-${mb}m.txt" sh -c "'$work/gentext' $mb | tr -d '\\r'")"
file[national]="${file[latin]}"
ascii="${file[ascii]}"

echo "== Printing $mb MiB of text in each script (three columns of 28)"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n ascii "'$gw' print --columns 3 -o /dev/null '$ascii'" \
  -n latin "'$gw' print --columns 3 -o /dev/null '${file[latin]}'" \
  -n national "'$gw' print --columns 3 --charset national -o /dev/null '${file[latin]}'" \
  -n cyrillic "'$gw' print --columns 3 -o /dev/null '${file[cyrillic]}'" \
  -n cjk "'$gw' print --columns 3 -o /dev/null '${file[cjk]}'" >/dev/null

mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .mean' "$work/times.json"; }
chars() { wc -m <"$1"; }
export LC_ALL=C.UTF-8
printf '\n  %-9s %9s %12s %14s\n' text "MiB/s" "Mchar/s" "x ASCII time"
t_ascii="$(mean ascii)"
for s in ascii latin national cyrillic cjk; do
  f="${file[$s]}"
  t="$(mean "$s")"
  awk -v n="$s" -v mb="$mb" -v t="$t" -v c="$(chars "$f")" -v a="$t_ascii" \
    'BEGIN { printf "  %-9s %9.1f %12.1f %14.2f\n", n, mb / t, c / t / 1e6, t / a }'
done
