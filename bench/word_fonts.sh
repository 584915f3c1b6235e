#!/usr/bin/env bash
# Prints how long the completion of Word's font list (word-fonts.js as the installer writes it)
# takes in the macOS stand-in, through its Node bridge for JavaScript for Automation:
#   1. a Word list of 2,200 faces, with the 1,812 QPC page fonts and 50 other fonts unlisted;
#   2. the run after it, which finds nothing to do;
#   3. Word lists of 2, 4 and 8 thousand faces with the same fonts unlisted, and the same number
#      of unlisted font files, to show how the cost grows.
# JXA on a Mac runs the same script more slowly than Node does here; the ratios carry over.
#
#   bench/word_fonts.sh [BUILD]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

now_ms() {
  local ns
  ns=$(date +%s%N)
  printf '%s\n' $((ns / 1000000))
}

# The completion script exactly as the staged installer writes it.
word_fonts_text() {
  local build=$1
  "$ROOT/tools/build_installers" "$build/stage" > /dev/null
  awk '
    /<<.ILVEX_WORD_FONTS_END.$/ { on = 1; next }
    /^ILVEX_WORD_FONTS_END$/ { on = 0 }
    on { print }
  ' "$build/stage/embed/mac.sh"
}

# fresh_mac DIR: a simulated Mac with Word placed and the completion script in place.
fresh_mac() {
  local dir=$1
  if [ -e "$dir" ]; then "$ROOT/tests/macos/sandbox" "$dir" --clean; fi
  "$ROOT/tests/macos/sandbox" "$dir" --prepare
  "$ROOT/tests/macos/fake-word" "$dir" place > /dev/null
  mkdir -p "$dir/home/Library/Application Support/Ornavel" "$dir/home/Library/Fonts"
  cp "$WORK/word-fonts.js" "$dir/home/Library/Application Support/Ornavel/word-fonts.js"
}

# word_list DIR FACES: Word's list with FACES one-face records of the computer's fonts, as
# Word lists them first. Only their existence counts for the completion, so they are empty.
word_list() {
  local dir=$1 faces=$2
  local sys="$dir/root/System/Library/Fonts"
  local list="$dir/home/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"
  mkdir -p "$sys" "${list%/*}"
  /usr/bin/python3 - "$sys" "$list" "$faces" <<'PY'
import json, os, sys
folder, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
records = []
for k in range(n):
    name = "System%05d.ttf" % k
    open(os.path.join(folder, name), "wb").close()
    en = lambda t: ["en-US", t]
    face = {"fi": 0, "fa": en("System %d" % k), "pf": en("System %d" % k), "f": en("Regular"),
            "pa": en("Regular"), "fu": en("System %d" % k), "g": en("System %d" % k),
            "ps": en("System%05d" % k), "t": en("Regular"), "w": 400, "st": 5, "sy": 0}
    records.append({"i": name, "p": "/System/Library/Fonts/" + name, "s": 1000,
                    "ts": 1760000000, "l": 1, "ft": [face]})
with open(out, "w") as f:
    json.dump({"vm": 1, "vi": 3, "fc": n, "fl": records}, f, separators=(",", ":"))
PY
}

# user_fonts DIR COUNT: COUNT unlisted font files in ~/Library/Fonts: the QPC page fonts and
# 50 others first, then copies of the page fonts under other names.
user_fonts() {
  local dir=$1 count=$2 k=0 src name
  local fonts="$dir/home/Library/Fonts"
  local -a pages
  pages=("$WORK"/pages/*.ttf)
  for src in "${pages[@]}" "$WORK"/others/*.ttf; do
    [ "$k" -lt "$count" ] || return 0
    cp "$src" "$fonts/"
    k=$((k + 1))
  done
  while [ "$k" -lt "$count" ]; do
    name=$(printf 'Copy%05d.ttf' "$k")
    cp "${pages[$((k % ${#pages[@]}))]}" "$fonts/$name"
    k=$((k + 1))
  done
}

# timed DIR: one run; prints "<ms> <result line>".
timed() {
  local dir=$1 start end out
  start=$(now_ms)
  out=$("$ROOT/tests/macos/sandbox" "$dir" osascript -l JavaScript \
    "$dir/home/Library/Application Support/Ornavel/word-fonts.js")
  end=$(now_ms)
  printf '%s %s\n' $((end - start)) "$out"
}

# fonts_for_bench: the 1,812 page fonts of the fixture packages and 50 other fonts.
fonts_for_bench() {
  local build=$1 tag k
  local pkg="$build/bench/packages-604"
  "$ROOT/tests/fixtures/make-packages" "$pkg" > /dev/null
  mkdir -p "$WORK/pages" "$WORK/others" "$WORK/main"
  for tag in V1 V2 V4; do
    unzip -q -o -j "$pkg/Ornavel-QPC-$tag-fonts.zip" 'fonts/*.ttf' -d "$WORK/pages"
  done
  unzip -q -o -j "$pkg/Ornavel-fonts.zip" 'fonts/*.ttf' -d "$WORK/main"
  local -a main=("$WORK"/main/*.ttf)
  for k in $(seq 1 50); do
    cp "${main[$((k % ${#main[@]}))]}" "$WORK/others/$(printf 'Other%02d.ttf' "$k")"
  done
}

report() {
  local label=$1 ms=$2 result=$3
  printf '  %-44s %7s ms   %s\n' "$label" "$ms" "$result"
}

main() {
  local build=${1:-$ROOT/build}
  build=$(cd "$build" && pwd)
  WORK=$(mktemp -d)
  local mac="$WORK/mac"
  trap 'cleanup "$mac"' EXIT
  word_fonts_text "$build" > "$WORK/word-fonts.js"
  fonts_for_bench "$build"
  local unlisted=$(($(find "$WORK/pages" -name '*.ttf' | wc -l) + 50))

  echo "Word font list completion (Node bridge of the macOS stand-in; JXA on a Mac is slower)"
  local full nothing ms result faces
  fresh_mac "$mac"
  word_list "$mac" 2200
  user_fonts "$mac" "$unlisted"
  read -r full result < <(timed "$mac")
  report "list of 2200 faces, $unlisted files unlisted" "$full" "$result"
  read -r nothing result < <(timed "$mac")
  report "the run after it" "$nothing" "$result"
  printf '  nothing to do / full merge: %s %%\n' "$(awk -v a="$nothing" -v b="$full" 'BEGIN { printf "%.1f", 100 * a / b }')"

  echo "Word lists of 2, 4 and 8 thousand faces, $unlisted files unlisted:"
  for faces in 2000 4000 8000; do
    fresh_mac "$mac"
    word_list "$mac" "$faces"
    user_fonts "$mac" "$unlisted"
    read -r ms result < <(timed "$mac")
    report "list of $faces faces: full merge" "$ms" "$result"
    read -r ms result < <(timed "$mac")
    report "list of $faces faces: nothing to do" "$ms" "$result"
  done

  echo "Unlisted font files (list of 2200 faces):"
  for faces in 2000 4000 8000; do
    fresh_mac "$mac"
    word_list "$mac" 2200
    user_fonts "$mac" "$faces"
    read -r ms result < <(timed "$mac")
    report "$faces files unlisted" "$ms" "$result"
    printf '  %-44s %7s ms\n' "  per unlisted file" "$(awk -v a="$ms" -v n="$faces" 'BEGIN { printf "%.3f", a / n }')"
  done
}

cleanup() {
  local mac=$1
  if [ -e "$mac" ]; then "$ROOT/tests/macos/sandbox" "$mac" --clean || true; fi
  rm -rf "$WORK"
}

main "$@"
