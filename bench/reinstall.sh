#!/usr/bin/env bash
# Prints what a plain reinstall of the fonts costs in the macOS stand-in, with the real number
# of fonts (6 of the main package and 3 × 604 page fonts: 1,818): the seconds of the run and the
# number of processes it starts (subshells and programs, the stand-in's own tools included,
# counted by strace). The first install is not measured. Goal: well under 10 s. Then the same
# reinstall and an uninstall with a list grown to 50,000 lines.
#
#   bench/reinstall.sh [BUILD]      (BUILD defaults to build; its macos-bash is used when built)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GOAL_S=10

now_ms() {
  local ns
  ns=$(date +%s%N)
  printf '%s\n' $((ns / 1000000))
}

# install DIR PKG: one offline fonts install in the sandbox DIR; fails when the run does.
install() {
  "$ROOT/tests/macos/sandbox" "$1" env ILVEX_UI=1 ILVEX_SRC="$2" ILVEX_ONLY=fonts \
    /bin/bash "$ROOT_STAGE/embed/mac.sh" > "$WORK_DIR/out" 2>&1 ||
    { tail -5 "$WORK_DIR/out" >&2; return 1; }
}

main() {
  local build=${1:-build} dir pkg procs programs jxa
  build=$(cd "$build" && pwd)
  if [ -x "$build/macos-bash/bash" ]; then export MACOS_BASH="$build/macos-bash/bash"; fi
  ROOT_STAGE="$build/stage"
  "$ROOT/tools/build_installers" "$ROOT_STAGE" > /dev/null
  WORK_DIR=$(mktemp -d)
  dir="$WORK_DIR/mac"
  pkg="$WORK_DIR/pkg"
  # shellcheck disable=SC2064 # the folders are fixed now
  trap "'$ROOT/tests/macos/sandbox' '$dir' --clean; rm -rf '$WORK_DIR'" EXIT
  "$ROOT/tests/fixtures/make-packages" "$pkg" --pages 604 > /dev/null
  "$ROOT/tests/macos/sandbox" "$dir" --prepare
  install "$dir" "$pkg"
  printf 'fonts installed: %s\n' "$(grep -c . "$dir/home/Library/Application Support/Ornavel/fonts.txt")"

  timed_run "reinstall of the fonts, wall time" "$GOAL_S" install "$dir" "$pkg"
  cpu_run "reinstall of the fonts, CPU time (user + system)" install "$dir" "$pkg"
  # Successful calls only (-z): a command looked up along PATH tries several places. A process is
  # a fork (a subshell too; a thread is none); a program run is an execve.
  strace -f -qq -z --seccomp-bpf -e trace=execve,fork,vfork,clone,clone3 -o "$WORK_DIR/trace" \
    "$ROOT/tests/macos/sandbox" "$dir" env ILVEX_UI=1 ILVEX_SRC="$pkg" ILVEX_ONLY=fonts \
    /bin/bash "$ROOT_STAGE/embed/mac.sh" > /dev/null 2>&1
  procs=$(grep -E '^[0-9]+ +(v?fork|clone3?)\(' "$WORK_DIR/trace" | grep -vc CLONE_THREAD || true)
  programs=$(grep -c '^[0-9]* *execve(' "$WORK_DIR/trace" || true)
  # osascript (JavaScript for Automation) is the costliest program the scripts start, a Mac's too.
  jxa=$(grep -c '^[0-9]* *execve("[^"]*/osascript"' "$WORK_DIR/trace" || true)

  printf '%-52s %6d\n' "processes started by the reinstall" "$procs"
  printf '%-52s %6d\n' "  programs run (exec)" "$programs"
  printf '%-52s %6d\n' "  of them osascript" "$jxa"

  # A list grown to 50,000 lines (names of fonts long gone): a reinstall, then the uninstaller.
  long_list "$dir"
  timed_run "reinstall with a 50,000-line fonts.txt" "$LONG_GOAL_S" install "$dir" "$pkg"
  long_list "$dir"
  timed_run "uninstall with a 50,000-line fonts.txt" "$LONG_GOAL_S" \
    "$ROOT/tests/macos/sandbox" "$dir" /bin/bash "$ROOT_STAGE/embed/mac-uninstall.sh"
}

LONG_GOAL_S=60

# long_list DIR: 50,000 more lines in the installed font list of the sandbox DIR.
long_list() {
  local list="$1/home/Library/Application Support/Ornavel/fonts.txt"
  mkdir -p "${list%/*}"
  seq 1 50000 | sed -e 's/^/Gone-/' -e 's/$/.ttf/' >> "$list"
}

# cpu_run LABEL CMD...: runs CMD, output discarded, and prints the processor time it and its
# processes took, with the load average beside it: on a busy machine the wall time says more
# about the others than about the run.
cpu_run() {
  local label=$1 TIMEFORMAT='%U %S' times
  shift
  times=$({ time "$@" > /dev/null; } 2>&1 | tail -n 1)
  printf '%-52s %8s s   (load average: %s)\n' "$label" \
    "$(printf '%s\n' "$times" | awk '{ printf "%.1f", $1 + $2 }')" "$(cut -d ' ' -f 1-3 /proc/loadavg)"
}

# timed_run LABEL GOAL CMD...: runs CMD, output discarded, and prints its wall time and goal.
timed_run() {
  local label=$1 goal=$2 t0 t1 ms
  shift 2
  t0=$(now_ms)
  "$@" > /dev/null
  t1=$(now_ms)
  ms=$((t1 - t0))
  printf '%-52s %6d.%01d s   (goal: under %d s)%s\n' "$label" $((ms / 1000)) $((ms % 1000 / 100)) \
    "$goal" "$([ "$ms" -lt $((goal * 1000)) ] || printf '   FALLS SHORT')"
}

main "$@"
