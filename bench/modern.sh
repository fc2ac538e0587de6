#!/usr/bin/env bash
# What reading a modern text file costs: the same text as a DOS file (ASCII,
# CR LF), as a Unix file (LF), and in UTF-8 with LF and with CR LF, printed
# by `gridweaver print` in one hyperfine run. The UTF-8 text carries an
# accent on every "the" and "page" ("thé", "pâge"), which transliterate back
# to the ASCII words, so all four print the very same bytes (checked first).
# Then the three figures of modern text as times of `pr -3` on the same
# file, in the same run: Unix ASCII lines, UTF-8 Latin lines, and the text
# in Cyrillic letters (each word through ICU).
#
#   bash bench/modern.sh        (after make build)
#
# Environment: GRIDWEAVER (default build/gridweaver), GRIDWEAVER_BEFORE (a
# second binary, say one built before the conditioning, timed on the DOS
# file beside it), BENCH_DIR, BENCH_MB (default 100), BENCH_RUNS (5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
before="${GRIDWEAVER_BEFORE:-}"
mb="${BENCH_MB:-100}"
runs="${BENCH_RUNS:-5}"

source "$here/common.sh"
bench_need hyperfine g++ jq cmp pr sed
bench_built "$gw"

bench_workdir

g++ -O2 -std=c++20 -o "$dir/gentext" "$here/gentext.cpp"
dos="$dir/dos-${mb}m.txt"
[ -s "$dos" ] || "$dir/gentext" "$mb" >"$dos"
unix="$dir/unix-${mb}m.txt"
utf8="$dir/utf8-${mb}m.txt"
utf8dos="$dir/utf8dos-${mb}m.txt"
[ -s "$unix" ] || tr -d '\r' <"$dos" >"$unix"
[ -s "$utf8" ] || sed -e 's/\bthe\b/thé/g' -e 's/\bpage\b/pâge/g' "$unix" >"$utf8"
[ -s "$utf8dos" ] || sed -e 's/\bthe\b/thé/g' -e 's/\bpage\b/pâge/g' "$dos" >"$utf8dos"
cyrillic="$dir/cyrillic-${mb}m.txt"
# Each Latin letter for a Cyrillic one that ICU writes as one letter again.
[ -s "$cyrillic" ] || LC_ALL=C.UTF-8 sed 'y/abcdefghijklmnopqrstuvwxyz/абцдефгхийклмнопкрстувшхыз/' \
  "$unix" >"$cyrillic"

echo "== The four inputs print the same bytes"
"$gw" print --columns 3 -o - "$dos" >"$dir/dos.prn"
for f in "$unix" "$utf8" "$utf8dos"; do
  "$gw" print --columns 3 -o - "$f" | cmp - "$dir/dos.prn"
done
echo "  yes ($(du -m "$dir/dos.prn" | cut -f1) MiB of printer bytes each)"

echo
echo "== Reading $mb MiB of text in lines of at most 28 characters"
extra=()
[ -n "$before" ] && extra=(-n dos-before "'$before' print --columns 3 -o /dev/null '$dos'")
hyperfine --warmup 1 --runs "$runs" --export-json "$dir/times.json" \
  -n dos "'$gw' print --columns 3 -o /dev/null '$dos'" \
  -n unix "'$gw' print --columns 3 -o /dev/null '$unix'" \
  -n utf8 "'$gw' print --columns 3 -o /dev/null '$utf8'" \
  -n utf8-crlf "'$gw' print --columns 3 -o /dev/null '$utf8dos'" \
  -n cyrillic "'$gw' print --columns 3 -o /dev/null '$cyrillic'" \
  -n pr-unix "pr -3 '$unix' >/dev/null" \
  -n pr-utf8 "pr -3 '$utf8' >/dev/null" \
  -n pr-cyrillic "pr -3 '$cyrillic' >/dev/null" \
  "${extra[@]}"

mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .mean' "$dir/times.json"; }
t_dos="$(mean dos)"
t_unix="$(mean unix)"
t_utf8="$(mean utf8)"
t_utf8dos="$(mean utf8-crlf)"
t_before="$( [ -n "$before" ] && mean dos-before || echo 0)"
t_cyrillic="$(mean cyrillic)"
t_pr_unix="$(mean pr-unix)"
t_pr_utf8="$(mean pr-utf8)"
t_pr_cyrillic="$(mean pr-cyrillic)"
awk -v mb="$mb" -v dos="$t_dos" -v unix="$t_unix" -v utf8="$t_utf8" -v utf8dos="$t_utf8dos" \
  -v before="$t_before" 'BEGIN {
  printf "\n  DOS ASCII (CR LF):   %7.1f MiB/s\n", mb / dos
  if (before > 0) printf "  the same, before:    %7.1f MiB/s  (now %.3f x the time)\n", mb / before, dos / before
  printf "  Unix ASCII (LF):     %7.1f MiB/s  %.2f x the DOS time (goal: at most 1.5)\n", mb / unix, unix / dos
  printf "  UTF-8, LF:           %7.1f MiB/s  %.2f x the DOS time (goal: at most 1.5)\n", mb / utf8, utf8 / dos
  printf "  UTF-8, CR LF:        %7.1f MiB/s  %.2f x the DOS time (goal: at most 1.5)\n", mb / utf8dos, utf8dos / dos
}'
awk -v unix="$t_unix" -v utf8="$t_utf8" -v cyr="$t_cyrillic" -v pu="$t_pr_unix" \
  -v p8="$t_pr_utf8" -v pc="$t_pr_cyrillic" 'BEGIN {
  printf "\n  As times of pr -3 on the same file (goals with 8 cores or more):\n"
  printf "  Unix LF lines:       %.3f  (%.1f x pr -3; goal: 20 x)\n", unix / pu, pu / unix
  printf "  UTF-8 Latin lines:   %.3f  (%.1f x pr -3; goal: 15 x)\n", utf8 / p8, p8 / utf8
  printf "  Cyrillic (ICU):      %.3f  (%.1f x pr -3; goal: 5 x)\n", cyr / pc, pc / cyr
}'
