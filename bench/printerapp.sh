#!/usr/bin/env bash
# The printer application under load: 100 text jobs from 8 clients at once
# through IPP (the app's own submit, one process a job) to a printer on a
# file device. Every job's bytes are held against `gridweaver print` for the
# same file; the figures are jobs a second, the server's peak memory, and
# the time from Print-Job to the job's last byte on the device beside
# `gridweaver print` alone for the same file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
build="${BUILD:-$here/../build}"
app="$build/bin/gridweaver-printer-app"
gw="$build/bin/gridweaver"
bench_built "$app" "$gw"
bench_workdir
jobs="${JOBS:-100}"
clients="${CLIENTS:-8}"

mkdir -p "$dir"/{home,config,tmp,snap,spool,dev,in,want}
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" TMPDIR="$dir/tmp" SNAP_COMMON="$dir/snap"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$app" server -o server-port="$port" -o listen-hostname=localhost -o spool-directory="$dir/spool" \
  -o log-file="$dir/server.log" -o log-level=info -o file-device-directory="$dir/dev" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT
# A sub-command that finds no server listening starts a private one of its
# own: none is run before the server has said it is up.
for _ in $(seq 1 200); do
  grep -q 'Starting system' "$dir/server.log" 2>/dev/null && break
  sleep 0.05
done
"$app" add -d rx80 -m epson-rx80 -v "file://$dir/dev/" >/dev/null

# Inputs: a few pages of prose each, every job its own name.
for i in $(seq 1 "$jobs"); do
  { sed -n "$(( (i * 37) % 90 + 1 )),\$p" "$here/prose.txt"; cat "$here/prose.txt"; } | head -c 20000 |
    fold -s -w 30 | cut -c1-34 > "$dir/in/job$i.txt"
done

start=$(date +%s.%N)
seq 1 "$jobs" | xargs -P "$clients" -I{} "$app" submit -d rx80 "$dir/in/job{}.txt" >/dev/null
# Done when the log has every job ended and no device file has grown for a
# moment (or, should that never come, after two minutes): watching the log
# asks the server nothing while it is being measured.
deadline=$(( $(date +%s) + 120 ))
last=""
while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$server" 2>/dev/null; do
  now=$(ls -l "$dir/dev" | md5sum)
  ended=$(grep -oE '\[Job [0-9]+\] (Completed|Aborted|Canceled),' "$dir/server.log" | sort -u | wc -l)
  if [ "$ended" -ge "$jobs" ] && [ "$now" = "$last" ]; then break; fi
  last="$now"
  sleep 0.05
done
end=$(date +%s.%N)

alive=yes
kill -0 "$server" 2>/dev/null || alive="NO (it ended during the run)"
peak=$(awk '/VmHWM/ {print $2}' "/proc/$server/status" 2>/dev/null || echo 0)
bad=0
missing=0
for i in $(seq 1 "$jobs"); do
  "$gw" print -q -o "$dir/want/job$i.prn" "$dir/in/job$i.txt"
  if [ ! -f "$dir/dev/job$i.txt.prn" ]; then
    missing=$((missing + 1))
  elif ! cmp -s "$dir/want/job$i.prn" "$dir/dev/job$i.txt.prn"; then
    bad=$((bad + 1))
  fi
done
printf 'server alive after the run: %s\n' "$alive"
rate=$(echo "$jobs / ($end - $start)" | bc -l)
printf 'jobs: %d from %d clients; %d with bytes other than gridweaver print, %d with no file\n' \
  "$jobs" "$clients" "$bad" "$missing"
# libpappl 1.3 by itself starts some jobs twice under load; the program
# lets only one start of a job through.
twice=$(grep -oE '\[Job [0-9]+\] Starting print job' "$dir/server.log" | sort | uniq -d | wc -l)
printf 'jobs the server started more than once: %d\n' "$twice"
printf 'throughput: %.1f jobs a second (%.2f s in all)\n' "$rate" "$(echo "$end - $start" | bc -l)"
printf 'server peak memory: %.1f MB (VmHWM)\n' "$(echo "$peak / 1024" | bc -l)"

# One job alone: Print-Job to the last byte on the device, and the print
# command for the same file.
if kill -0 "$server" 2>/dev/null; then
  big="$dir/in/alone.txt"
  for _ in $(seq 1 20); do cat "$here/prose.txt"; done | fold -s -w 30 | cut -c1-34 > "$big"
  t0=$(date +%s.%N)
  "$app" submit -d rx80 "$big" >/dev/null
  until [ -f "$dir/dev/alone.txt.prn" ] && ! "$app" jobs -d rx80 | grep -q -E 'pending|processing'; do
    sleep 0.01
  done
  t1=$(date +%s.%N)
  "$gw" print -q -o "$dir/want/alone.prn" "$big"
  t2=$(date +%s.%N)
  cmp -s "$dir/want/alone.prn" "$dir/dev/alone.txt.prn" && same=same || same=DIFFERENT
  printf 'one job of %d KiB: Print-Job to last byte %.3f s, gridweaver print alone %.3f s (bytes %s)\n' \
    "$(( $(stat -c %s "$big") / 1024 ))" "$(echo "$t1 - $t0" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" "$same"
fi
[ "$bad" -eq 0 ] && [ "$missing" -eq 0 ]
