#!/usr/bin/env bash
# Prints what the macOS stand-in's font work costs with the installer's numbers of fonts:
# 1,812 page fonts plus a few others in ~/Library/Fonts, as the installer leaves them.
#   1. system_profiler over them, first with an empty fontTools cache, then cached;
#   2. registering every one at the persistent scope (the installer's re-registration);
#   3. the final check's NSFont lookup, cached;
#   4. the fake Word building its list (cut at 2,200 faces).
#
#   bench/macos_standin.sh [COUNT]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

now_ms() {
  local ns
  ns=$(date +%s%N)
  printf '%s\n' $((ns / 1000000))
}

# timed LABEL CMD...: runs CMD, output discarded, and prints its wall time.
timed() {
  local label=$1 t0 t1
  shift
  t0=$(now_ms)
  "$@" > /dev/null
  t1=$(now_ms)
  printf '%-52s %6d ms\n' "$label" $((t1 - t0))
}

register_all() {
  local dir=$1
  "$ROOT/tests/macos/sandbox" "$dir" osascript -l JavaScript -e '
    ObjC.import("CoreText");
    function run(argv) {
      var names = $.NSFileManager.defaultManager.contentsOfDirectoryAtPathError(argv[0], null).js;
      var a = $.NSMutableArray.array;
      names.forEach(function (n) { a.addObject($.NSURL.fileURLWithPath(argv[0] + "/" + n.js)); });
      return $.CTFontManagerRegisterFontsForURLs(a, 2, null);
    }' "$dir/home/Library/Fonts"
}

font_check() {
  local dir=$1
  "$ROOT/tests/macos/sandbox" "$dir" osascript -l JavaScript -e '
    ObjC.import("AppKit");
    $.NSFont.fontWithNameSize("ScheherazadeNew-Regular", 12).fontName.js'
}

main() {
  local count=${1:-1812}
  local work dir i
  work=$(mktemp -d)
  dir="$work/mac"
  # shellcheck disable=SC2064 # the folders are fixed now; the trap runs after main's locals are gone
  trap "'$ROOT/tests/macos/sandbox' '$dir' --clean; rm -rf '$work'" EXIT
  "$ROOT/tests/macos/sandbox" "$dir" --prepare
  mkdir -p "$dir/home/Library/Fonts"
  /usr/bin/python3 "$ROOT/tests/macos/lib/make-font.py" "$work/page.ttf" QPC-Page
  /usr/bin/python3 "$ROOT/tests/macos/lib/make-font.py" "$dir/home/Library/Fonts/ScheherazadeNew-Regular.ttf" \
    ScheherazadeNew-Regular "Scheherazade New"
  for ((i = 1; i <= count; i++)); do
    cp "$work/page.ttf" "$dir/home/Library/Fonts/QPC-V1-p$(printf '%04d' "$i").ttf"
  done
  "$ROOT/tests/macos/fake-word" "$dir" place > /dev/null
  printf 'macOS stand-in, %d font files in ~/Library/Fonts\n' $((count + 1))
  timed "system_profiler, empty fontTools cache" "$ROOT/tests/macos/sandbox" "$dir" system_profiler SPFontsDataType -json
  timed "system_profiler, cached" "$ROOT/tests/macos/sandbox" "$dir" system_profiler SPFontsDataType -json
  timed "register all at scope 2 (all already active)" register_all "$dir"
  timed "NSFont lookup (final check), cached" font_check "$dir"
  timed "osascript start-up (empty script)" "$ROOT/tests/macos/sandbox" "$dir" osascript -l JavaScript -e '1'
  timed "fake Word builds its list" "$ROOT/tests/macos/fake-word" "$dir" rebuild
}

main "$@"
