#!/usr/bin/env bash
# Throughput and memory of `gridweaver print`, side by side with cat and pr in
# the same run, so the figures are ratios on this machine at this moment.
#
#   bash bench/run.sh            (make bench builds build/gridweaver first)
#
# Environment: GRIDWEAVER (the binary, default build/gridweaver), BENCH_DIR
# (where the inputs are written, default a fresh directory under /tmp),
# BENCH_MB (throughput input, 100), BENCH_MEMORY_MB (memory input, 1024),
# BENCH_RUNS (hyperfine runs, 5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
mb="${BENCH_MB:-100}"
memory_mb="${BENCH_MEMORY_MB:-1024}"
runs="${BENCH_RUNS:-5}"

for tool in hyperfine /usr/bin/time pr g++ jq; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make setup installs it)" >&2; exit 1; }
done
[ -x "$gw" ] || { echo "bench: $gw is missing; run make bench or make build" >&2; exit 1; }

if [ -n "${BENCH_DIR:-}" ]; then
  dir="$BENCH_DIR"
  mkdir -p "$dir"
else
  dir="$(mktemp -d /tmp/gw-bench-XXXXXX)"
  trap 'rm -rf "$dir"' EXIT
fi

g++ -O2 -std=c++20 -o "$dir/gentext" "$here/gentext.cpp"
input="$dir/text-${mb}m.txt"
[ -s "$input" ] || "$dir/gentext" "$mb" >"$input"

echo "== Throughput: $mb MiB of text in lines of at most 28 characters, CR LF endings"
hyperfine --warmup 1 --runs "$runs" --export-json "$dir/times.json" \
  -n cat "cat '$input' > /dev/null" \
  -n pr "pr -3 -w 96 -l 66 '$input' > /dev/null" \
  -n gridweaver "'$gw' print --columns 3 -o /dev/null '$input'" \
  -n gridweaver-no-justify "'$gw' print --columns 3 --no-justify -o /dev/null '$input'"

mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .mean' "$dir/times.json"; }
t_cat="$(mean cat)"
t_pr="$(mean pr)"
t_gw="$(mean gridweaver)"
t_gwn="$(mean gridweaver-no-justify)"
awk -v mb="$mb" -v cat="$t_cat" -v pr="$t_pr" -v gw="$t_gw" -v gwn="$t_gwn" 'BEGIN {
  printf "\n  gridweaver print --columns 3: %7.1f MiB/s  %5.2f x as fast as pr (goal: 10 x)\n", mb / gw, pr / gw
  printf "  the same, --no-justify:       %7.1f MiB/s  %5.2f x as fast as pr\n", mb / gwn, pr / gwn
  printf "  pr -3 -w 96 -l 66:            %7.1f MiB/s\n", mb / pr
  printf "  cat:                          %7.1f MiB/s\n", mb / cat
  printf "  goal 1 GiB/s for gridweaver:  %s\n", (mb / gw >= 1024 ? "met" : "not met")
}'

echo
echo "== Peak memory: $memory_mb MiB of the same text"
big="$dir/text-${memory_mb}m.txt"
[ -s "$big" ] || "$dir/gentext" "$memory_mb" >"$big"
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base_kb="$(peak "$gw" --version)"
job_kb="$(peak "$gw" print --columns 3 -o /dev/null "$big")"
awk -v job="$job_kb" -v base="$base_kb" 'BEGIN {
  printf "  peak resident set of the job:      %6.1f MiB (goal: under 10 MiB) %s\n", job / 1024, (job < 10240 ? "met" : "not met")
  printf "  of it, the program and libraries:  %6.1f MiB (gridweaver --version)\n", base / 1024
  printf "  growth with the job:               %6.1f MiB\n", (job - base) / 1024
}'
