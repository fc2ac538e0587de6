#!/usr/bin/env bash
# How --wrap sets text it was never weighed on, beside fmt and par: three
# kinds of text a Debian system ships, each at 28 and 34 characters.
#
#   bash bench/typeset.sh > bench/typeset.md   (make build first)
#
# The texts, chosen for what prose of our own lacks:
#   technical  bash(1) rendered as text: long words, options, paths and
#              code words, many of them not in the hyphenation patterns
#   legal      the GPL 3 and the Apache licence 2.0 (common-licenses):
#              long sentences of long Latinate words, numbered clauses
#   dialogue   the fortunes package's literature and Pratchett files:
#              quotations from novels and plays, short lines of speech
# Each is made plain ASCII, its lines' leading and trailing blanks dropped
# (fmt and par would take an indent for a new paragraph where --wrap takes
# it for a first line's), and a word longer than the column split into
# pieces of the column's width; all three tools then get the same text.
# par Nj cannot justify a paragraph where a line would hold one word: such
# a paragraph is set by par N and widened as fmt's lines are (parset.py).
#
# Figures over the widened lines (every line but a paragraph's last):
#   badness   the sum over the gaps of the squared blanks added to each
#             (ragged: over the lines, of the squared blanks short)
#   x par     that against par's (par Nj; ragged: par N)
#   widest    the widest gap, in blanks
#   hyphens   the share of the lines that end in a hyphen ("-" last)
#   run       the longest run of such lines one after another
# The row "hyphens free, unbounded" is the breaker with every hyphen the
# patterns allow at no cost: the least badness the patterns leave room for.
#
# Last, the speed of gridweaver print --columns 3 --wrap on each text
# (repeated to BENCH_MB MiB, default 8) beside fmt -w 28 on the same
# text, both timed in the same hyperfine run (BENCH_RUNS runs, default 3).
#
# Environment: FILLBENCH, GRIDWEAVER (default build/gridweaver-fillbench,
# build/gridweaver), BENCH_MB, BENCH_RUNS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
fb="${FILLBENCH:-$root/build/gridweaver-fillbench}"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
mb="${BENCH_MB:-8}"
runs="${BENCH_RUNS:-3}"

source "$here/common.sh"
bench_need fmt par jq man col iconv hyperfine python3
bench_built "$fb" "$gw"
for f in /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 \
  /usr/share/games/fortunes/literature /usr/share/games/fortunes/pratchett; do
  [ -r "$f" ] || { echo "bench: $f is missing (apt-get install fortunes base-files)" >&2; exit 1; }
done

bench_workdir

plain() {
  iconv -f utf-8 -t ascii//TRANSLIT | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | cat -s
}
MANWIDTH=2000 man -P cat bash 2>/dev/null | col -bx | sed '1d;$d' | plain >"$dir/technical.txt"
cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 | plain >"$dir/legal.txt"
cat /usr/share/games/fortunes/literature /usr/share/games/fortunes/pratchett |
  grep -v $'^\t\t*--' | sed 's/^%$//' | plain >"$dir/dialogue.txt"

# Words wider than the column split at its width.
split_long() {
  awk -v w="$1" '{
    long = 0
    for (i = 1; i <= NF; i++) if (length($i) > w) long = 1
    if (!long) { print; next }
    out = ""
    for (i = 1; i <= NF; i++) {
      word = $i
      while (length(word) > w) { out = out (out == "" ? "" : " ") substr(word, 1, w); word = substr(word, w + 1) }
      out = out (out == "" ? "" : " ") word
    }
    print out
  }'
}

row() {  # name json par's json field
  jq -r --arg name "$1" --argjson par "$3" --arg f "$4" '
    "| \($name) | \(.[$f]) | \((.[$f] / $par[$f] * 100 | round) / 100) | \(.widest_gap) | " +
    "\((.hyphen_ends / .lines * 1000 | round) / 10) % | \(.longest_hyphen_run) |"' <<<"$2"
}

echo "# Typesetting on texts the breaker was not weighed on"
echo
echo "Made by bench/typeset.sh; badness is the sum of squared added blanks per gap"
echo "(ragged: squared blanks short per line), hyphens the share of lines ending in \"-\"."
for kind in technical legal dialogue; do
  words="$(wc -w <"$dir/$kind.txt")"
  for width in 28 34; do
    text="$dir/$kind-$width.txt"
    split_long "$width" <"$dir/$kind.txt" >"$text"
    par_j="$(python3 "$here/parset.py" "$width" --justify <"$text" 2>"$dir/fallen" |
      "$fb" measure "$width" --justify)"
    par_r="$(python3 "$here/parset.py" "$width" <"$text" 2>/dev/null | "$fb" measure "$width")"
    fmt_j="$(fmt -w "$width" "$text" | "$fb" measure "$width" --justify)"
    fmt_r="$(fmt -w "$width" "$text" | "$fb" measure "$width")"
    wrap_j="$("$fb" set "$width" <"$text" | "$fb" measure "$width")"
    wrap_r="$("$fb" set "$width" --ragged <"$text" | "$fb" measure "$width")"
    free_j="$("$fb" set "$width" --hyphen-penalty 0 --lines-per-hyphen 0 --longest-run 99 <"$text" |
      "$fb" measure "$width")"
    echo
    echo "## $kind ($words words), $width characters"
    echo
    echo "| set by | badness | x par | widest | hyphens | run |"
    echo "|---|---|---|---|---|---|"
    fallen="$(cat "$dir/fallen")"
    row "par ${width}j ($fallen paragraphs by par $width)" "$par_j" "$par_j" squares
    row "fmt -w $width, justified" "$fmt_j" "$par_j" squares
    row "--wrap" "$wrap_j" "$par_j" squares
    row "(hyphens free, unbounded)" "$free_j" "$par_j" squares
    row "par $width (ragged)" "$par_r" "$par_r" ragged_squares
    row "fmt -w $width (ragged)" "$fmt_r" "$par_r" ragged_squares
    row "--wrap --no-justify" "$wrap_r" "$par_r" ragged_squares
  done
done

echo
echo "## Speed beside fmt -w 28, measured in the same run"
echo
echo "Each text repeated to $mb MiB; \`gridweaver print --columns 3 --wrap -o /dev/null\`"
echo "on $(nproc) cores and with \`--jobs 1\`, and \`fmt -w 28\`, timed together by hyperfine"
echo "($runs runs)."
echo
echo "| text | --wrap | --wrap --jobs 1 | fmt -w 28 | --wrap, x the time of fmt |"
echo "|---|---|---|---|---|"
for kind in technical legal dialogue; do
  big="$dir/$kind-big.txt"
  python3 - "$dir/$kind.txt" "$big" "$mb" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read()
want = int(sys.argv[3]) << 20
open(sys.argv[2], "wb").write((text * (want // max(len(text), 1) + 1))[:want])
EOF
  hyperfine --warmup 1 --runs "$runs" --export-json "$dir/$kind-times.json" \
    -n wrap "'$gw' print --columns 3 --wrap -o /dev/null '$big'" \
    -n wrap-1 "'$gw' print --columns 3 --wrap --jobs 1 -o /dev/null '$big'" \
    -n fmt "fmt -w 28 '$big'" >/dev/null 2>&1
  jq -r --arg kind "$kind" --arg mib "$mb" '
    def mean($c): .results[] | select(.command == $c) | .mean;
    def rate($c): ($mib | tonumber) / mean($c) * 10 | round / 10;
    "| \($kind) | \(rate("wrap")) MiB/s | \(rate("wrap-1")) MiB/s | \(rate("fmt")) MiB/s | " +
    "\(mean("wrap") / mean("fmt") * 100 | round / 100) |"' "$dir/$kind-times.json"
done
