#!/usr/bin/env bash
# How evenly the same prose (bench/prose.txt, of our own) is set in columns of
# 28 and 34 characters three ways: greedy filling (fmt -w N) then the
# program's justification, par Nj, and gridweaver print --wrap; and how fast
# --wrap sets it.
#
#   bash bench/fill.sh            (make bench builds build/ first)
#
# Figures over the widened lines (every line but a paragraph's last):
#   squares   the sum of squared extra blanks per gap: over every gap of
#             every widened line, the square of the blanks added to it;
#             what --wrap makes as small as it can
#   x par     that sum against par's
#   per line  another reading, for comparison: the sum over the lines of
#             the square of the blanks added per gap on average
#   widest    the widest gap, in blanks
#   hyphens   lines ending in a hyphen, their share of all lines, the
#             longest run of them
#
# Environment: GRIDWEAVER, FILLBENCH (the binaries, default build/...),
# BENCH_MB (speed input, 50), BENCH_DOCS_MB (Debian's documents, 20),
# BENCH_RUNS (hyperfine runs, 3).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
fb="${FILLBENCH:-$root/build/gridweaver-fillbench}"
mb="${BENCH_MB:-50}"
runs="${BENCH_RUNS:-3}"
text="$here/prose.txt"

source "$here/common.sh"
bench_need fmt par jq hyperfine python3 zcat
bench_built "$gw" "$fb"

dir="$(mktemp -d /tmp/gw-fill-XXXXXX)"
trap 'rm -rf "$dir"' EXIT

echo "== $(wc -w <"$text") words of prose, set three ways"
row() {  # name json par's json
  jq -r --arg name "$1" --argjson par "$3" '
    [$name,
     (.squares | tostring),
     ((.squares / $par.squares * 100 | round / 100) | tostring),
     (.line_squares | tostring),
     ((.line_squares / $par.line_squares * 100 | round / 100) | tostring),
     (.widest_gap | tostring),
     ((.hyphen_ends | tostring) + " (" + ((.hyphen_ends / .lines * 1000 | round) / 10 | tostring) + "%)"),
     (.longest_hyphen_run | tostring), (.too_long | tostring)] | @tsv' <<<"$2"
}
for width in 28 34; do
  fmt_json="$(fmt -w "$width" "$text" | "$fb" measure "$width" --justify)"
  par_json="$(PARINIT= par "${width}j" <"$text" | "$fb" measure "$width")"
  wrap_json="$("$fb" set "$width" <"$text" | "$fb" measure "$width")"
  echo
  echo "-- $width characters"
  {
    printf 'set by\tsquares\tx par\tper line\tx par\twidest\thyphen ends\tin a row\ttoo long\n'
    row "fmt -w $width, justified" "$fmt_json" "$par_json"
    row "par ${width}j" "$par_json" "$par_json"
    row "--wrap" "$wrap_json" "$par_json"
  } | column -t -s $'\t'
done

echo
echo "== Speed of --wrap: $mb MiB of the prose, CR LF line ends"
input="$dir/prose-${mb}m.txt"
python3 - "$text" "$input" "$mb" <<'EOF'
import sys
text = open(sys.argv[1], newline="").read().replace("\n", "\r\n") + "\r\n"
want = int(sys.argv[3]) << 20
with open(sys.argv[2], "w", newline="") as out:
    out.write(text * (want // len(text) + 1))
EOF
"$fb" speed 28 "$mb" <"$text" | jq -r '"  the filler alone (28 columns):   \(.mib_per_second) MiB/s"'
hyperfine --warmup 1 --runs "$runs" --export-json "$dir/times.json" \
  -n wrap "'$gw' print --columns 3 --wrap -o /dev/null '$input'" \
  -n wrap-34 "'$gw' print --wrap -o /dev/null '$input'" \
  -n fmt "fmt -w 28 '$input'" >/dev/null
size_mib="$(stat -c %s "$input" | awk '{ printf "%.1f", $1 / 1048576 }')"
jq -r --arg mib "$size_mib" '
  (.results[] | select(.command == "fmt") | .mean) as $fmt | .results[] |
  "  \({"wrap": "gridweaver print --columns 3 --wrap", "wrap-34": "gridweaver print --wrap (34)",
       "fmt": "fmt -w 28"}[.command]): \(($mib | tonumber) / .mean * 10 | round / 10) MiB/s, " +
  "\(.mean / $fmt * 100 | round / 100) x the time of fmt -w 28"' "$dir/times.json"

echo
echo "== Speed of --wrap on the documents Debian ships, beside fmt -w 28 in the same run (goal: 0.5 x)"
# The licences, the copyright files and the changelogs of this machine, one
# after the other, repeated to BENCH_DOCS_MB MiB (default 20).
docs="$dir/debian-docs.txt"
{
  cat /usr/share/common-licenses/*
  cat /usr/share/doc/*/copyright 2>/dev/null
  zcat -f /usr/share/doc/*/changelog.Debian.gz 2>/dev/null
} >"$dir/docs-once.txt" || true
python3 - "$dir/docs-once.txt" "$docs" "${BENCH_DOCS_MB:-20}" <<'EOF2'
import sys
text = open(sys.argv[1], "rb").read()
want = int(sys.argv[3]) << 20
with open(sys.argv[2], "wb") as out:
    out.write((text * (want // max(len(text), 1) + 1))[:want])
EOF2
"$fb" speed 28 "${BENCH_DOCS_MB:-20}" <"$docs" |
  jq -r '"  the filler alone (28 columns, one thread): \(.mib_per_second) MiB/s"'
# Every core this process may use (--jobs takes up to 64), beside the
# default of at most 8.
cores="$(nproc)"
((cores <= 64)) || cores=64
hyperfine --warmup 1 --runs "$runs" --export-json "$dir/docs.json" \
  -n wrap "'$gw' print --columns 3 --wrap -o /dev/null '$docs'" \
  -n wrap-ragged "'$gw' print --columns 3 --wrap --no-justify -o /dev/null '$docs'" \
  -n wrap-1 "'$gw' print --columns 3 --wrap --jobs 1 -o /dev/null '$docs'" \
  -n wrap-2 "'$gw' print --columns 3 --wrap --jobs 2 -o /dev/null '$docs'" \
  -n wrap-all "'$gw' print --columns 3 --wrap --jobs $cores -o /dev/null '$docs'" \
  -n fmt "fmt -w 28 '$docs'" >/dev/null 2>&1
size_mib="$(stat -c %s "$docs" | awk '{ printf "%.1f", $1 / 1048576 }')"
jq -r --arg mib "$size_mib" --arg cores "$cores" '
  (.results[] | select(.command == "fmt") | .mean) as $fmt | .results[] |
  "  \({"wrap": "gridweaver print --columns 3 --wrap", "wrap-ragged": "... --no-justify",
       "wrap-1": "... --jobs 1", "wrap-2": "... --jobs 2", "wrap-all": "... --jobs \($cores)",
       "fmt": "fmt -w 28"}[.command]): " +
  "\(($mib | tonumber) / .mean * 10 | round / 10) MiB/s, " +
  "\(.mean / $fmt * 100 | round / 100) x the time of fmt -w 28"' "$dir/docs.json"
/usr/bin/time -f "  peak memory of --wrap on them: %M KB" \
  "$gw" print --columns 3 --wrap -o /dev/null "$docs" 2>&1 | grep KB

echo
echo "== Peak memory of --wrap on 20 MiB: words, and one run without a blank (goal: 64 MB)"
python3 - "$text" "$dir/words.txt" "$dir/run.txt" <<'EOF'
import sys
text = open(sys.argv[1]).read()
want = 20 << 20
open(sys.argv[2], "w").write((text * (want // len(text) + 1))[:want])
open(sys.argv[3], "w").write("".join(chr(97 + (i * 7) % 26) for i in range(want)))
EOF
for kind in words run; do
  /usr/bin/time -f "  $kind: %M KB" "$gw" print --wrap -o /dev/null "$dir/$kind.txt" 2>&1 | grep KB
done

echo
echo "== Start with --language de: the patterns compiled, then read back"
small="$dir/de.txt"
echo "Die Donaudampfschifffahrtsgesellschaft und die Stra$(printf '\xc3\x9f')enbahn." >"$small"
export XDG_CACHE_HOME="$dir/cache"
for run in "first run (compiles)" "later runs"; do
  start=$(date +%s.%N)
  "$gw" print --wrap --language de -o /dev/null "$small"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v r="$run" 'BEGIN { printf "  %s: %.2f s (goal: 0.3)\n", r, e - s }'
done
