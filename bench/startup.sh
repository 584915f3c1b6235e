#!/usr/bin/env bash
# Start-up: the time from exec to the end of a program whose page quits as soon as its first
# bound call (ilvexInfo) has been answered, for the program (ilvex-setup-benchpage: the real
# program and page plus that first script) and for a bare WebKitGTK window loading the same
# HTML. Both include the same teardown. Medians of RUNS alternating runs; goal: within 1.3 x.
#
#   bench/startup.sh [BUILD] [RUNS]     (opens a virtual display itself when DISPLAY is unset)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

now_ms() {
  date +%s%3N
}

# time_one PROGRAM [ARGS...]: prints the milliseconds from exec to exit.
time_one() {
  local t0 rc=0
  t0=$(now_ms)
  HOME="$BENCH_HOME" "$@" >/dev/null 2>&1 || rc=$?
  echo $(($(now_ms) - t0))
  [ "$rc" -eq 0 ] || echo "startup.sh: $(basename "$1") ended with status $rc" >&2
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

measure() {
  local build=$1 runs=$2 _
  local page="$build/bench/bench-page.html" icon="$build/stage/embed/icon.png"
  local ours="$BENCH_HOME/ours" bare="$BENCH_HOME/bare"
  : > "$ours"
  : > "$bare"
  # One unmeasured run each warms the file cache.
  time_one "$build/bench/ilvex-setup-benchpage" >/dev/null
  time_one "$build/bench/bare_webkit" "$page" "$icon" >/dev/null
  for _ in $(seq "$runs"); do
    time_one "$build/bench/ilvex-setup-benchpage" >> "$ours"
    time_one "$build/bench/bare_webkit" "$page" "$icon" >> "$bare"
  done
  local o b ratio short=""
  o=$(median < "$ours")
  b=$(median < "$bare")
  ratio=$(awk -v o="$o" -v b="$b" 'BEGIN { printf "%.2f", o / b }')
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.30) }' || short=" FALLS SHORT"
  echo "start-up to the first answered call (median of $runs): ilvex-setup ${o} ms, bare WebKitGTK window ${b} ms," \
    "ratio $ratio (goal <= 1.30)$short"
  # 2: a goal was missed (bench/run-all lists it).
  [ -z "$short" ] || return 2
}

main() {
  local build=${1:-$ROOT/build} runs=${2:-10}
  build=$(cd "$build" && pwd)
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$build" "$runs"
  fi
  BENCH_HOME=$(mktemp -d "${TMPDIR:-/tmp}/ilvex-bench-startup.XXXXXX")
  trap 'rm -rf "$BENCH_HOME"' EXIT
  measure "$build" "$runs"
}

main "$@"
