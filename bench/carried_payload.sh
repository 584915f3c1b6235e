#!/usr/bin/env bash
# How long it takes to build a program that carries an offline package of SIZE_MB (default 300)
# inside itself, by the same assembler mechanism as ilvex-setup with -DILVEX_CARRY_PAYLOAD:
# configure, first build (assemble + link), and the rebuild after the package changed. The
# carried bytes are then compared with their source.
#
#   bench/carried_payload.sh [SIZE_MB]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

seconds_of() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", ns / 1e9 }'
}

main() {
  local size=${1:-300}
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/ilvex-bench-payload.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  local work=$WORK
  mkdir -p "$work/payload"
  head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/payload/Ornavel-QPC-V4-fonts.zip"
  echo '<manifest/>' > "$work/payload/manifest.xml"

  local configure compile assemble link rebuild
  configure=$(seconds_of cmake -S "$ROOT/bench/carried_payload" -B "$work/build" -DPAYLOAD="$work/payload")
  # The C++ first, so that the next two figures are the package's own cost.
  compile=$(seconds_of cmake --build "$work/build" -j2 --target probe_code)
  assemble=$(seconds_of cmake --build "$work/build" -j2 --target carried)
  link=$(seconds_of cmake --build "$work/build" -j2)
  printf 'x' >> "$work/payload/manifest.xml"
  rebuild=$(seconds_of cmake --build "$work/build" -j2)

  local probe="$work/build/carried_probe" same=different
  if "$probe" payload/Ornavel-QPC-V4-fonts.zip | cmp -s - "$work/payload/Ornavel-QPC-V4-fonts.zip" &&
    "$probe" payload/manifest.xml | cmp -s - "$work/payload/manifest.xml"; then
    same=identical
  fi
  local mb
  mb=$(awk -v b="$(wc -c < "$probe")" 'BEGIN { printf "%.0f", b / 1048576 }')
  echo "carried offline package of ${size} MB: configure ${configure} s, assemble ${assemble} s," \
    "link ${link} s (the program's own C++: ${compile} s); rebuild after the package changed" \
    "${rebuild} s; program ${mb} MB; carried bytes ${same} to the source"
}

main "$@"
