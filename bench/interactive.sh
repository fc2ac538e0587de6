#!/usr/bin/env bash
# The interactive program in a real terminal: a tmux server of its own (on a
# private socket, without the person's configuration) runs build/gridweaver,
# and this script types at it.
#
#   bash bench/interactive.sh job INPUT      seconds of a job from the menu to
#                                            a file on disk, then the seconds
#                                            of `gridweaver print` with the
#                                            same settings to the same file
#   bash bench/interactive.sh blink [SECS]   wake-ups a second while the
#                                            first title line's field blinks
#                                            and no key comes (default 5 s)
#
# The job runs without a title and without page numbers, two columns: menu
# keys 4 and 6, then 7 and the file name. Its bytes are compared with those
# of the print command. Environment: GRIDWEAVER (default build/gridweaver).
# Prints "name value" lines for bench/run.sh to read.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
gw="$(realpath "${GRIDWEAVER:-$root/build/gridweaver}")"
mode="${1:-}"

command -v tmux >/dev/null || { echo "interactive.sh: tmux is missing (make bench installs it)" >&2; exit 1; }
[ -x "$gw" ] || { echo "interactive.sh: $gw is missing; run make build" >&2; exit 1; }

work="$(mktemp -d /tmp/gw-bench-tty-XXXXXX)"
sock="gw-bench-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the pane shows `text`, up to `secs` seconds (default 20).
wait_for() {
  local text="$1" secs="${2:-20}" start=$SECONDS
  until tm capture-pane -p -t gw 2>/dev/null | grep -qF -- "$text"; do
    if ((SECONDS - start >= secs)); then
      echo "interactive.sh: the screen never showed '$text':" >&2
      tm capture-pane -p -t gw >&2 || true
      exit 1
    fi
    sleep 0.02
  done
}

# Starts the program on the menu; the printer bytes go to $work/out.prn.
start() {
  tm new-session -d -s gw -x 80 -y 30 -c "$work" \
    "exec env TERM=xterm-256color '$gw' --quiet --output '$work/out.prn'"
  wait_for "[Press Any Key To Continue]"
  tm send-keys -t gw x
  wait_for "EPSON RX80"
}

# Voluntary context switches of every thread of the process: its sleeps.
wakeups() {
  local pid="$1" sum=0 n
  for f in /proc/"$pid"/task/*/status; do
    n="$(awk '/^voluntary_ctxt_switches/ {print $2}' "$f" 2>/dev/null || echo 0)"
    sum=$((sum + ${n:-0}))
  done
  echo "$sum"
}

case "$mode" in
  blink)
    secs="${2:-5}"
    start
    tm send-keys -t gw 7
    wait_for "1st Title Line:"
    pid="$(tm display-message -p -t gw '#{pane_pid}')"
    sleep 1
    before="$(wakeups "$pid")"
    t0="$(date +%s.%N)"
    sleep "$secs"
    after="$(wakeups "$pid")"
    t1="$(date +%s.%N)"
    awk -v a="$before" -v b="$after" -v t0="$t0" -v t1="$t1" \
      'BEGIN { printf "blink_wakeups_per_second %.1f\n", (b - a) / (t1 - t0) }'
    ;;
  job)
    input="$(realpath "${2:?usage: interactive.sh job INPUT}")"
    ln -s "$input" "$work/in.txt"
    "$gw" print --no-page-numbers --quiet -o "$work/ref.prn" "$work/in.txt"
    size="$(stat -c %s "$work/ref.prn")"
    start
    # Keys wait in the program's buffer, so they may all go at once.
    tm send-keys -t gw 4 6 7
    wait_for "Drive\\Path\\Filename?"
    t0="$(date +%s.%N)"
    tm send-keys -t gw "in.txt" Enter
    # Done when every byte is in the file and the menu is back.
    until [ "$(stat -c %s "$work/out.prn" 2>/dev/null || echo 0)" -ge "$size" ]; do sleep 0.005; done
    t1="$(date +%s.%N)"
    wait_for "8] Exit Program" 60
    cmp -s "$work/out.prn" "$work/ref.prn" ||
      { echo "interactive.sh: the job's bytes differ from the print command's" >&2; exit 1; }
    tm send-keys -t gw 8
    # The print command to the same file, on the same disk, the same way.
    rm -f "$work/out.prn"
    t2="$(date +%s.%N)"
    "$gw" print --no-page-numbers --quiet -o "$work/out.prn" "$work/in.txt"
    t3="$(date +%s.%N)"
    awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" -v size="$size" 'BEGIN {
      printf "interactive_job_seconds %.3f\nprint_same_file_seconds %.3f\nprinted_bytes %d\n",
        t1 - t0, t3 - t2, size
    }'
    ;;
  *)
    echo "usage: bash bench/interactive.sh job INPUT | blink [SECONDS]" >&2
    exit 2
    ;;
esac
