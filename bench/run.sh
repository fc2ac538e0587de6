#!/usr/bin/env bash
# Throughput and memory of `gridweaver print`, side by side in the same run
# with pr and with the floor program (bench/floor.cpp: the least work a
# program can do for the same bytes, on one thread and on every core), so
# the figures are ratios (of medians) on this machine at this moment; then the interactive program in tmux, the preview
# and the blinking field. Ends with every figure in one table.
#
#   bash bench/run.sh            (make bench builds build/gridweaver first)
#
# Environment: GRIDWEAVER (the binary, default build/gridweaver), BENCH_DIR
# (a directory of ready inputs, text-MBm.txt as bench/gentext.cpp writes
# them, only ever read), BENCH_MB (throughput
# input, 100), BENCH_MEMORY_MB (memory input, 1024), BENCH_TTY_MB (input of
# the interactive job, 10), BENCH_RUNS (hyperfine runs, 5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="${GRIDWEAVER:-$root/build/gridweaver}"
mb="${BENCH_MB:-100}"
memory_mb="${BENCH_MEMORY_MB:-1024}"
tty_mb="${BENCH_TTY_MB:-10}"
runs="${BENCH_RUNS:-5}"

source "$here/common.sh"
bench_need hyperfine /usr/bin/time pr g++ jq tmux
bench_built "$gw"
gw="$(realpath "$gw")"

bench_workdir
# What the run writes (the programs, the figures, an input BENCH_DIR lacks)
# goes into a directory of its own under /tmp, a file system on disk for
# the file figures: BENCH_DIR is only read.
work="$(mktemp -d /tmp/gw-run-XXXXXX)"
trap 'rm -rf "$work"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT

g++ -O2 -std=c++20 -o "$work/gentext" "$here/gentext.cpp"
g++ -O2 -std=c++20 -pthread -o "$work/floor" "$here/floor.cpp"
cores="$(nproc)"
# The input of N MiB: BENCH_DIR's when it has one, else made in $work.
input_of() {
  if [ -s "$dir/text-$1m.txt" ]; then
    echo "$dir/text-$1m.txt"
  else
    "$work/gentext" "$1" >"$work/text-$1m.txt"
    echo "$work/text-$1m.txt"
  fi
}
input="$(input_of "$mb")"

# The same job on one thread (the one-thread road of the job engine), on
# two (a worker lays out, the main thread prints) and on every core, as
# many threads as the floor's (the default stops at 8).
jobs_cmd=(-n gridweaver-jobs1 "'$gw' print --columns 3 --jobs 1 -o /dev/null '$input'"
  -n gridweaver-jobs2 "'$gw' print --columns 3 --jobs 2 -o /dev/null '$input'"
  -n gridweaver-all "'$gw' print --columns 3 --jobs $cores -o /dev/null '$input'")

echo "== Throughput: $mb MiB of text in lines of at most 28 characters, CR LF endings"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n cat "cat '$input' > /dev/null" \
  -n pr "pr -3 -w 96 -l 66 '$input' > /dev/null" \
  -n floor-cells "'$work/floor' cells '$input' /dev/null" \
  -n floor-cells-threads "'$work/floor' cells-threads $cores '$input' /dev/null" \
  -n gridweaver "'$gw' print --columns 3 -o /dev/null '$input'" \
  -n gridweaver-no-justify "'$gw' print --columns 3 --no-justify -o /dev/null '$input'" \
  "${jobs_cmd[@]}"

# Medians: the machine may be shared, and a run that waited for a core is
# an outlier, not the figure.
mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$2"; }
t_cat="$(mean cat "$work/times.json")"
t_pr="$(mean pr "$work/times.json")"
t_floor="$(mean floor-cells "$work/times.json")"
t_gw="$(mean gridweaver "$work/times.json")"
t_gwn="$(mean gridweaver-no-justify "$work/times.json")"
t_jobs="$(mean gridweaver-jobs1 "$work/times.json")"
t_jobs2="$(mean gridweaver-jobs2 "$work/times.json")"
t_floor_all="$(mean floor-cells-threads "$work/times.json")"
t_all="$(mean gridweaver-all "$work/times.json")"
awk -v mb="$mb" -v cat="$t_cat" -v pr="$t_pr" -v fl="$t_floor" -v gw="$t_gw" -v gwn="$t_gwn" -v jobs="$t_jobs" \
  -v jobs2="$t_jobs2" -v fla="$t_floor_all" -v cores="$cores" -v all="$t_all" 'BEGIN {
  printf "\n  gridweaver print --columns 3: %7.1f MiB/s  %5.2f x as fast as pr (goal: 50 x)\n", mb / gw, pr / gw
  printf "  the same, --jobs 1:           %7.1f MiB/s  %5.2f x as fast as pr (goal: 12 x)\n", mb / jobs, pr / jobs
  printf "  the same, --jobs 2:           %7.1f MiB/s  %5.2f x the time of --jobs 1\n", mb / jobs2, jobs2 / jobs
  printf "  the same, --jobs %2d:          %7.1f MiB/s  %5.2f x as fast as pr\n", cores, mb / all, pr / all
  printf "  the same, --no-justify:       %7.1f MiB/s  %5.2f x as fast as pr\n", mb / gwn, pr / gwn
  printf "  pr -3 -w 96 -l 66:            %7.1f MiB/s\n", mb / pr
  printf "  floor cells, one thread:      %7.1f MiB/s  --jobs 1 takes %.2f x its time\n", mb / fl, jobs / fl
  printf "  floor cells, %2d threads:      %7.1f MiB/s  gridweaver takes %.2f x its time (--jobs %d: %.2f x)\n", cores, mb / fla, gw / fla, cores, all / fla
  printf "  cat:                          %7.1f MiB/s\n", mb / cat
  printf "  goal 1 GiB/s for gridweaver:  %s\n", (mb / gw >= 1024 ? "met" : "not met")
}'

echo
echo "== All cores on $memory_mb MiB of the same text, against the floor on as many threads"
big="$(input_of "$memory_mb")"
hyperfine --warmup 1 --runs 3 --export-json "$work/big.json" \
  -n floor-cells-threads "'$work/floor' cells-threads $cores '$big' /dev/null" \
  -n gridweaver "'$gw' print --columns 3 -o /dev/null '$big'" \
  -n gridweaver-all "'$gw' print --columns 3 --jobs $cores -o /dev/null '$big'"
t_big="$(mean gridweaver "$work/big.json")"
t_big_all="$(mean gridweaver-all "$work/big.json")"
t_big_floor="$(mean floor-cells-threads "$work/big.json")"
awk -v gw="$t_big" -v all="$t_big_all" -v fl="$t_big_floor" -v cores="$cores" 'BEGIN {
  printf "\n  gridweaver takes %.2f x the floor'"'"'s time (goal: at most 2.5 x); --jobs %d %.2f x\n", gw / fl, cores, all / fl
}'

echo
echo "== Printing to a file on disk: the job's bytes, and the same bytes by floor copy"
# print -o appends, so every run starts without the file; both end with
# fdatasync, so both figures include getting the bytes to the disk.
"$gw" print --columns 3 --quiet -o "$work/job.prn" "$input"
printed_mb="$(awk -v b="$(stat -c %s "$work/job.prn")" 'BEGIN { printf "%.1f", b / 1048576 }')"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/disk.json" \
  --prepare "rm -f '$work/out.prn'" \
  -n gridweaver-file "'$gw' print --columns 3 --quiet -o '$work/out.prn' '$input'" \
  -n floor-copy "'$work/floor' copy '$work/job.prn' '$work/out.prn'"
rm -f "$work/out.prn" "$work/job.prn"
t_file="$(mean gridweaver-file "$work/disk.json")"
t_copy="$(mean floor-copy "$work/disk.json")"

echo
echo "== The interactive program in tmux: a job of $tty_mb MiB to a file, against print to the same file"
tty_input="$(input_of "$tty_mb")"
: >"$work/tty.txt"
for _ in 1 2 3; do GRIDWEAVER="$gw" bash "$here/interactive.sh" job "$tty_input" >>"$work/tty.txt"; done
median() { awk -v k="$1" '$1 == k { print $2 }' "$work/tty.txt" | sort -g | sed -n 2p; }
t_tty="$(median interactive_job_seconds)"
t_tty_print="$(median print_same_file_seconds)"
echo "  interactive job: $t_tty s; print to the same file: $t_tty_print s (medians of 3)"

echo
echo "== Peak memory: $memory_mb MiB of the same text"
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base_kb="$(peak "$gw" --version)"
job_kb="$(peak "$gw" print --columns 3 -o /dev/null "$big")"
job1_kb="$(peak "$gw" print --columns 3 --jobs 1 -o /dev/null "$big")"
joball_kb="$(peak "$gw" print --columns 3 --jobs "$cores" -o /dev/null "$big")"
# The largest: the goal holds for any --jobs.
[ "$job1_kb" -gt "$job_kb" ] && job_kb="$job1_kb"
[ "$joball_kb" -gt "$job_kb" ] && job_kb="$joball_kb"
awk -v job="$job_kb" -v base="$base_kb" 'BEGIN {
  printf "  peak resident set, the largest of --jobs 1, the default and every core: %6.1f MiB (goal: under 10 MiB) %s\n", job / 1024, (job < 10240 ? "met" : "not met")
  printf "  of it, the program and libraries:  %6.1f MiB (gridweaver --version)\n", base / 1024
  printf "  growth with the job:               %6.1f MiB\n", (job - base) / 1024
}'
rm -f "$work/text-${memory_mb}m.txt"

echo
echo "== Preview of a 100-page job"
bash "$here/preview.sh" "$gw" | tee "$work/preview.txt"
t_pdf="$(awk '$1 == "PDF" { print $2 }' "$work/preview.txt")"
t_png="$(awk '$1 == "PNG" { print $4 }' "$work/preview.txt")"

echo
echo "== A blinking field with no key coming"
GRIDWEAVER="$gw" bash "$here/interactive.sh" blink 5 | tee "$work/blink.txt"
wakeups="$(awk '{ print $2 }' "$work/blink.txt")"

echo
echo "== Figures ($(uptime | sed 's/.*load average/load average/'))"
awk -v mb="$mb" -v pr="$t_pr" -v fl="$t_floor" -v gw="$t_gw" -v jobs="$t_jobs" -v jobs2="$t_jobs2" \
  -v fla="$t_floor_all" -v cores="$cores" -v big="$t_big" -v bigfl="$t_big_floor" \
  -v all="$t_all" -v bigall="$t_big_all" \
  -v file="$t_file" -v copy="$t_copy" -v pmb="$printed_mb" -v tty="$t_tty" -v ttyp="$t_tty_print" \
  -v tmb="$tty_mb" -v job="$job_kb" -v mmb="$memory_mb" -v png="$t_png" -v pdf="$t_pdf" \
  -v wake="$wakeups" 'BEGIN {
  row = "  %-44s %12s  %-30s %8s  %s\n"
  printf row, "figure", "value", "against", "ratio", "goal"
  printf row, "print --columns 3 -o /dev/null, " mb " MiB", sprintf("%.3f s", gw), \
    sprintf("pr -3: %.3f s", pr), sprintf("%.2f x", pr / gw), "50 x as fast as pr"
  printf row, "  the same, against the floor", "", sprintf("floor, %d threads: %.3f s", cores, fla), \
    sprintf("%.2f x", gw / fla), "its time / the floor time"
  printf row, "  the same, " mmb " MiB", sprintf("%.3f s", big), sprintf("floor, %d threads: %.3f s", cores, bigfl), \
    sprintf("%.2f x", big / bigfl), "at most 2.5 x"
  printf row, "  the same with --jobs " cores ", " mb " MiB", sprintf("%.3f s", all), \
    sprintf("pr -3: %.3f s", pr), sprintf("%.2f x", pr / all), "as fast as pr"
  printf row, "    " mmb " MiB, against the floor", sprintf("%.3f s", bigall), \
    sprintf("floor, %d threads: %.3f s", cores, bigfl), sprintf("%.2f x", bigall / bigfl), "at most 2.5 x"
  printf row, "  the same with --jobs 1", sprintf("%.3f s", jobs), sprintf("pr -3: %.3f s", pr), \
    sprintf("%.2f x", pr / jobs), "12 x as fast as pr"
  printf row, "    against the floor", "", sprintf("floor, 1 thread: %.3f s", fl), \
    sprintf("%.2f x", jobs / fl), "its time / the floor time"
  printf row, "  the same with --jobs 2", sprintf("%.3f s", jobs2), sprintf("--jobs 1: %.3f s", jobs), \
    sprintf("%.2f x", jobs2 / jobs), "its time / --jobs 1"
  printf row, "print to a file on disk, " pmb " MiB out", sprintf("%.3f s", file), \
    sprintf("floor copy: %.3f s", copy), sprintf("%.2f x", file / copy), "at most 1.3 x"
  printf row, "interactive job to a file, " tmb " MiB in", sprintf("%.3f s", tty), \
    sprintf("print, same file: %.3f s", ttyp), sprintf("%.2f x", tty / ttyp), "at most 1.2 x"
  printf row, "peak memory, " mmb " MiB input", sprintf("%.1f MiB", job / 1024), "", "", "under 10 MiB"
  printf row, "PNG preview, 100 pages", sprintf("%.2f s", png), sprintf("PDF: %.2f s", pdf), \
    sprintf("%.1f x", png / pdf), "at most 1.5 s"
  printf row, "blinking field, wake-ups a second", sprintf("%.1f", wake), "", "", "at most 10"
}'
