#!/usr/bin/env bash
# Time and peak memory of `gridweaver preview` on a 100-page job, to PDF and
# to PNG at 100 dpi, in each look (the dots and the outline glyphs). The job is made by `gridweaver print` from a generated
# text (two justified pica columns, 106 lines a page).
#   bench/preview.sh [path/to/gridweaver]      (default: build/gridweaver)
set -euo pipefail
bin=${1:-build/gridweaver}
pages=${PAGES:-100}
work=$(mktemp -d /tmp/gw-bench-preview-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Lines of at most 34 characters ended by CR, 106 to a page.
awk -v n=$((pages * 106)) 'BEGIN {
  split("the quick brown fox jumps over a lazy dog while news of the day runs on", w, " ")
  for (i = 1; i <= n; i++) {
    line = sprintf("%05d", i)
    for (j = 0; length(line) < 28; j++) line = line " " w[(i + j) % 15 + 1]
    printf "%s\r", line
  }
}' > "$work/job.txt"
"$bin" print "$work/job.txt" --title "GRIDWEAVER NEWS" -o "$work/job.prn" --quiet
echo "stream: $(wc -c < "$work/job.prn") bytes, $pages pages"

measure() {  # label, output, further options
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin" preview "$work/job.prn" -o "$2" "${@:3}" 2>/dev/null
    read -r secs kib < "$work/time"
    printf '%-20s %6.2f s  %7d KiB peak\n' "$1" "$secs" "$kib"
  else
    local start end
    start=$(date +%s.%N)
    "$bin" preview "$work/job.prn" -o "$2" "${@:3}" 2>/dev/null
    end=$(date +%s.%N)
    printf '%-20s %6.2f s\n' "$1" "$(echo "$end - $start" | bc)"
  fi
}
# The default look (the print head's dots; bench/run.sh reads these two
# rows), then the outline glyphs.
for look in dots outline; do
  rm -f "$work"/out*
  label=""
  [ "$look" = dots ] || label="$look "
  measure "${label}PDF" "$work/out.pdf" --look "$look"
  echo "  $(du -k "$work/out.pdf" | cut -f1) KiB"
  measure "${label}PNG 100 dpi" "$work/out.png" --look "$look"
  echo "  $(ls "$work"/out-*.png | wc -l) files, $(du -ck "$work"/out-*.png | tail -1 | cut -f1) KiB"
done
