# Shared by the bench scripts: source it after setting `here`.

# Stops with a word when a tool the bench needs is not installed.
bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make bench installs it)" >&2; exit 1; }
  done
}

# Stops with a word when a built program is missing.
bench_built() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { echo "bench: $program is missing; run make build" >&2; exit 1; }
  done
}

# Sets `dir` to BENCH_DIR (kept, inputs reused) or to a fresh directory
# under /tmp removed when the script ends.
bench_workdir() {
  if [ -n "${BENCH_DIR:-}" ]; then
    dir="$BENCH_DIR"
    mkdir -p "$dir"
  else
    dir="$(mktemp -d /tmp/gw-bench-XXXXXX)"
    trap 'rm -rf "$dir"' EXIT
  fi
}

# The input NAME: the one in `dir` (BENCH_DIR's, only read) when it has it,
# else made in `work` by the command given (its standard output).
bench_input() {
  local name="$1"
  shift
  if [ -s "$dir/$name" ]; then
    echo "$dir/$name"
  else
    "$@" >"$work/$name"
    echo "$work/$name"
  fi
}
