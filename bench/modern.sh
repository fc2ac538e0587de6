#!/usr/bin/env bash
# What reading a modern text file costs: the same text as a DOS file (ASCII,
# CR LF), as a Unix file (LF), in UTF-8 with LF and with CR LF, in Latin-1
# (through iconv) and in UTF-16, printed by `gridweaver print` in one
# hyperfine run. The UTF-8 text carries an accent on every "the" and "page"
# ("thé", "pâge"), which transliterate back to the ASCII words, so all of
# them print the very same bytes (checked first). Then the figures of
# modern text as times of `pr -3` on the same file, in the same run: Unix
# ASCII lines, UTF-8 Latin lines, UTF-8 with CR LF, and the text in
# Cyrillic letters (each word through ICU).
#
# The commands are timed in rounds, each round every command twice in
# turn, so that a change in the machine's load falls on all of them alike;
# the figures are medians over the rounds.
#
#   bash bench/modern.sh        (after make build; make bench runs it)
#
# Environment: GRIDWEAVER (default build/gridweaver), GRIDWEAVER_BEFORE (a
# second binary, say the one before a change, timed on every input beside
# it), BENCH_DIR (ready inputs, only ever read: dos-MBm.txt, unix-MBm.txt,
# utf8-MBm.txt, utf8dos-MBm.txt, cyrillic-MBm.txt, latin1-MBm.txt,
# utf16-MBm.txt; what it lacks is made under /tmp), BENCH_MB (default 100),
# BENCH_RUNS (rounds, default 5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
before="${GRIDWEAVER_BEFORE:-}"
mb="${BENCH_MB:-100}"
runs="${BENCH_RUNS:-5}"

source "$here/common.sh"
bench_need hyperfine g++ jq cmp pr sed iconv
bench_built "$gw"

bench_workdir
# What the run writes (the generator, the inputs BENCH_DIR lacks, the
# figures) goes into a directory of its own: BENCH_DIR is only read.
work="$(mktemp -d /tmp/gw-modern-XXXXXX)"
trap 'rm -rf "$work"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT


g++ -O2 -std=c++20 -o "$work/gentext" "$here/gentext.cpp"
dos="$(bench_input "dos-${mb}m.txt" "$work/gentext" "$mb")"
unix="$(bench_input "unix-${mb}m.txt" tr -d '\r' <"$dos")"
utf8="$(bench_input "utf8-${mb}m.txt" sed -e 's/\bthe\b/thé/g' -e 's/\bpage\b/pâge/g' "$unix")"
utf8dos="$(bench_input "utf8dos-${mb}m.txt" sed -e 's/\bthe\b/thé/g' -e 's/\bpage\b/pâge/g' "$dos")"
latin1="$(bench_input "latin1-${mb}m.txt" iconv -f UTF-8 -t LATIN1 "$utf8")"
# iconv writes UTF-16 with its byte order mark.
utf16="$(bench_input "utf16-${mb}m.txt" iconv -f UTF-8 -t UTF-16 "$utf8")"
# Each Latin letter for a Cyrillic one that ICU writes as one letter again.
cyrillic="$(bench_input "cyrillic-${mb}m.txt" env LC_ALL=C.UTF-8 \
  sed 'y/abcdefghijklmnopqrstuvwxyz/абцдефгхийклмнопкрстувшхыз/' "$unix")"

echo "== The inputs print the same bytes"
"$gw" print --columns 3 -o - "$dos" >"$work/dos.prn"
for f in "$unix" "$utf8" "$utf8dos" "$utf16"; do
  "$gw" print --columns 3 -o - "$f" | cmp - "$work/dos.prn"
done
"$gw" print --columns 3 --encoding latin1 -o - "$latin1" | cmp - "$work/dos.prn"
echo "  yes ($(du -m "$work/dos.prn" | cut -f1) MiB of printer bytes each)"

# name, then the arguments after `print --columns 3 -o /dev/null`
inputs=(
  "dos '$dos'"
  "unix '$unix'"
  "utf8 '$utf8'"
  "utf8-crlf '$utf8dos'"
  "latin1 --encoding latin1 '$latin1'"
  "utf16 '$utf16'"
  "cyrillic '$cyrillic'"
)
commands=()
for entry in "${inputs[@]}"; do
  name="${entry%% *}"
  args="${entry#* }"
  commands+=(-n "$name" "'$gw' print --columns 3 -o /dev/null $args")
  [ -n "$before" ] && commands+=(-n "$name-before" "'$before' print --columns 3 -o /dev/null $args")
done
commands+=(
  -n pr-unix "pr -3 '$unix' >/dev/null"
  -n pr-utf8 "pr -3 '$utf8' >/dev/null"
  -n pr-utf8-crlf "pr -3 '$utf8dos' >/dev/null"
  -n pr-cyrillic "pr -3 '$cyrillic' >/dev/null"
)

echo
echo "== Reading $mb MiB of text in lines of at most 28 characters: $runs rounds"
echo "   (load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
for ((r = 1; r <= runs; ++r)); do
  warmup=0
  [ "$r" -eq 1 ] && warmup=1
  hyperfine --style none --warmup "$warmup" --runs 2 --export-json "$work/round-$r.json" \
    "${commands[@]}" >/dev/null
done
echo "   (load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
# Every command's times over the rounds, and their median.
jq -s '[.[].results[]] | group_by(.command)
  | map({key: .[0].command, value: ([.[].times[]] | sort | .[length / 2 | floor])})
  | from_entries' "$work"/round-*.json >"$work/medians.json"
median() { jq -r --arg n "$1" '.[$n] // 0' "$work/medians.json"; }

echo
printf "  %-12s %9s  %s\n" input "MiB/s" "time / the DOS file's (goal: at most 1.5 for Unix and UTF-8)"
t_dos="$(median dos)"
for entry in "${inputs[@]}"; do
  name="${entry%% *}"
  awk -v n="$name" -v mb="$mb" -v t="$(median "$name")" -v dos="$t_dos" \
    -v b="$( [ -n "$before" ] && median "$name-before" || echo 0)" 'BEGIN {
    printf "  %-12s %9.1f  %.2f", n, mb / t, t / dos
    if (b > 0) printf "   before: %7.1f MiB/s, now %.2f x the time", mb / b, t / b
    printf "\n"
  }'
done

echo
echo "  As times of pr -3 on the same file, in the same run (goals with 8 cores or more):"
for pair in "unix:Unix LF lines:20" "utf8:UTF-8 Latin lines:15" "utf8-crlf:UTF-8 CR LF lines:15" \
  "cyrillic:Cyrillic (ICU):5"; do
  IFS=: read -r name label goal <<<"$pair"
  awk -v l="$label" -v g="$goal" -v t="$(median "$name")" -v p="$(median "pr-$name")" 'BEGIN {
    printf "  %-20s %.3f  (%.1f x pr -3; goal: %s x)\n", l ":", t / p, p / t, g
  }'
done
