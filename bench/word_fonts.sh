#!/usr/bin/env bash
# Prints how long the completion of Word's font list (word-fonts.js as the installer writes it)
# takes in the macOS stand-in, through its Node bridge for JavaScript for Automation:
#   1. a Word list of 2,200 faces, with the 1,812 QPC page fonts and 50 other fonts unlisted;
#   2. the run after it, which finds nothing to do;
#   3. Word lists of 2, 4 and 8 thousand faces with the same fonts unlisted, and the same number
#      of unlisted font files, to show how the cost grows;
#   4. one collection made to cost the most (4,096 faces that all point at one face with 65,535
#      tables and 65,535 name records), which the reader must drop after little work.
# Beside the times: the bytes of the unlisted files that reached the script (through base64),
# per file and as a share of the files' bytes; the font files are as large as QPC page fonts.
# JXA on a Mac runs the same script more slowly than Node does here; the ratios carry over.
#
#   bench/word_fonts.sh [BUILD]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PAD=${PAD:-150000}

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
    /<<.ILVEX_WORD_FONTS_END.( |$)/ { on = 1; next }
    /^ILVEX_WORD_FONTS_END$/ { on = 0 }
    on { print }
  ' "$build/stage/embed/mac.sh"
}

# The same script with clocks around it: the whole run inside the script and the part of it
# spent in shell commands, which the stand-in serves with small programs of its own (on a Mac
# defaults, sw_vers, ls and chflags take a few milliseconds), and the bytes of font files it
# decoded. Prints "<ms> <shell ms> <bytes decoded> <result>".
clocked() {
  printf 'const benchStart = Date.now();\n'
  sed '$d' "$WORK/word-fonts.js"
  cat <<'JS'
let benchShell = 0;
const benchSh = sh;
sh = function (command) {
  const start = Date.now();
  const out = benchSh(command);
  benchShell += Date.now() - start;
  return out;
};
let benchDecoded = 0;
const benchDecode = decodeBase64;
decodeBase64 = function (text) {
  const bytes = benchDecode(text);
  if (bytes !== null) benchDecoded += bytes.length;
  return bytes;
};
const benchResult = main();
(Date.now() - benchStart) + ' ' + benchShell + ' ' + benchDecoded + ' ' + benchResult;
JS
}

# fresh_mac DIR: a simulated Mac with Word placed and the completion script in place.
fresh_mac() {
  local dir=$1
  if [ -e "$dir" ]; then "$ROOT/tests/macos/sandbox" "$dir" --clean; fi
  "$ROOT/tests/macos/sandbox" "$dir" --prepare
  "$ROOT/tests/macos/fake-word" "$dir" place > /dev/null
  mkdir -p "$dir/home/Library/Application Support/Ornavel" "$dir/home/Library/Fonts"
  clocked > "$dir/home/Library/Application Support/Ornavel/word-fonts.js"
}

# word_list DIR FACES: Word's list with FACES one-face records of the computer's fonts, as
# Word lists them first. Only their existence counts for the completion, so they are empty.
word_list() {
  local dir=$1 faces=$2
  local sys="$dir/root/System/Library/Fonts"
  local list
  list=$(list_in "$dir")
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
  cp "$list" "$WORK/list.json"
}

# user_fonts DIR COUNT: COUNT unlisted font files in ~/Library/Fonts: the QPC page fonts and
# 50 others first (one cp for them all), then copies of the page fonts under other names, made
# by one python3 as sparse as their sources (a cp for each of thousands of files took minutes).
user_fonts() {
  local dir=$1 count=$2
  local fonts="$dir/home/Library/Fonts"
  local -a first
  first=("$WORK"/pages/*.ttf "$WORK"/others/*.ttf)
  if [ "$count" -lt "${#first[@]}" ]; then first=("${first[@]:0:count}"); fi
  if [ "${#first[@]}" -gt 0 ]; then cp -- "${first[@]}" "$fonts/"; fi
  [ "$count" -gt "${#first[@]}" ] || return 0
  /usr/bin/python3 - "$WORK/pages" "$fonts" "${#first[@]}" "$count" <<'PY'
import os, sys
pages, fonts, k, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sources = sorted(os.path.join(pages, n) for n in os.listdir(pages) if n.endswith(".ttf"))
# Each source is its tables and then zeros up to its length: the copy gets the same bytes,
# the zeros as a hole.
kept = []
for src in sources:
    with open(src, "rb") as f:
        data = f.read()
    kept.append((data.rstrip(b"\0"), len(data)))
while k < count:
    data, size = kept[k % len(kept)]
    out = os.path.join(fonts, "Copy%05d.ttf" % k)
    with open(out, "wb") as f:
        f.write(data)
        f.truncate(size)
    k += 1
PY
}

# run_ms DIR SCRIPT: one run; prints "<ms> <ms inside> <ms of shell commands> <bytes decoded>
# <result line>".
run_ms() {
  local dir=$1 script=$2 start end out
  start=$(now_ms)
  out=$("$ROOT/tests/macos/sandbox" "$dir" osascript -l JavaScript "$script")
  end=$(now_ms)
  printf '%s %s\n' $((end - start)) "$out"
}

# median3 CMD...: runs CMD three times (the machine is shared and its load varies); prints
# the run with the median time inside the script.
median3() {
  local k
  for k in 1 2 3; do "$@"; done | sort -n -k2,2 | sed -n 2p
}

# merge DIR: the full merge, with Word's cut list put back first.
merge() {
  local dir=$1
  mac_list_restore "$dir"
  run_ms "$dir" "$(script_in "$dir")"
}

nothing() {
  local dir=$1
  run_ms "$dir" "$(script_in "$dir")"
}

script_in() {
  printf '%s\n' "$1/home/Library/Application Support/Ornavel/word-fonts.js"
}

list_in() {
  printf '%s\n' "$1/home/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"
}

# Word's list as word_list wrote it, unflagged.
mac_list_restore() {
  local dir=$1 list
  list=$(list_in "$dir")
  "$ROOT/tests/macos/sandbox" "$dir" chflags nouchg "$list" 2> /dev/null || true
  cp "$WORK/list.json" "$list"
}

# fonts_for_bench: the 1,812 page fonts of the fixture packages and 50 other fonts, each made
# as long as a real page font (PAD bytes) by zeros after its tables (sparse files: the disk
# holds only the tables).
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
  truncate -s "$PAD" "$WORK"/pages/*.ttf "$WORK"/others/*.ttf
}

# report LABEL MS INSIDE SHELL RESULT: the columns, and the time inside without the shell.
report() {
  local label=$1 ms=$2 inside=$3 shell=$4 result=$5
  printf '  %-36s %6s %6s %6s %6s   %s\n' "$label" "$ms" "$inside" "$shell" $((inside - shell)) "$result"
}

# decoded_report DECODED FILES FOLDER: bytes decoded per unlisted file, and their share of the
# bytes of the files in FOLDER.
decoded_report() {
  local decoded=$1 files=$2 folder=$3 total
  total=$(find "$folder" -maxdepth 1 -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  printf '  bytes decoded: %s in all, %s per unlisted file, %s %% of the files'"'"' %s bytes\n' \
    "$decoded" $((decoded / files)) "$(awk -v a="$decoded" -v b="$total" 'BEGIN { printf "%.2f", 100 * a / b }')" "$total"
}

# hostile_collection FILE: 4,096 faces that all point at one face of 65,535 table records, each
# naming one name table of 65,535 records of name 1; read in full, every face gives a record.
hostile_collection() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
faces, tables, names = 4096, 65535, 65535
face = 12 + 4 * faces
name_at = face + 12 + 16 * tables
out = bytearray(struct.pack(">4sII", b"ttcf", 0x10000, faces) + struct.pack(">I", face) * faces)
out += struct.pack(">IHHHH", 0x10000, tables, 0, 0, 0)
out += struct.pack(">4sIII", b"name", 0, name_at, 6 + 12 * names) * tables
out += struct.pack(">HHH", 0, names, 0) + struct.pack(">6H", 3, 1, 0x409, 1, 2, 0) * names
open(sys.argv[1], "wb").write(out)
PY
}

# setup_mac DIR FACES FILES: Word's list of FACES faces and FILES unlisted fonts.
setup_mac() {
  fresh_mac "$1"
  word_list "$1" "$2"
  user_fonts "$1" "$3"
}

pct() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", 100 * a / b }'
}

main() {
  local build=${1:-$ROOT/build}
  build=$(cd "$build" && pwd)
  WORK=$(mktemp -d)
  local mac="$WORK/mac"
  trap cleanup EXIT
  word_fonts_text "$build" > "$WORK/word-fonts.js"
  fonts_for_bench "$build"
  local unlisted=$(($(find "$WORK/pages" -name '*.ttf' | wc -l) + 50))
  local full full_in full_sh none none_in none_sh ms inside shell result n

  echo "Word font list completion in the macOS stand-in: median of 3 runs, font files of $PAD bytes."
  echo "JavaScript runs in Node through the stand-in's bridge; JXA on a Mac is slower."
  echo "Columns (ms): whole run, inside the script, of that in shell commands, inside without them."
  setup_mac "$mac" 2200 "$unlisted"
  read -r full full_in full_sh decoded result < <(median3 merge "$mac")
  report "2200 faces, $unlisted files unlisted" "$full" "$full_in" "$full_sh" "$result"
  decoded_report "$decoded" "$unlisted" "$mac/home/Library/Fonts"
  read -r none none_in none_sh decoded result < <(median3 nothing "$mac")
  report "the run after it" "$none" "$none_in" "$none_sh" "$result"
  printf '  nothing to do / full merge: %s %% inside the script, %s %% without shell commands\n' \
    "$(pct "$none_in" "$full_in")" "$(pct $((none_in - none_sh)) $((full_in - full_sh)))"

  echo "Word lists of 2, 4 and 8 thousand faces, $unlisted files unlisted:"
  for n in 2000 4000 8000; do
    setup_mac "$mac" "$n" "$unlisted"
    read -r ms inside shell decoded result < <(median3 merge "$mac")
    report "$n faces: full merge" "$ms" "$inside" "$shell" "$result"
    read -r ms inside shell decoded result < <(median3 nothing "$mac")
    report "$n faces: nothing to do" "$ms" "$inside" "$shell" "$result"
  done

  echo "Unlisted font files, Word list of 2200 faces:"
  for n in 2000 4000 8000; do
    setup_mac "$mac" 2200 "$n"
    read -r ms inside shell decoded result < <(median3 merge "$mac")
    report "$n files unlisted" "$ms" "$inside" "$shell" "$result"
    printf '  %-36s %27s ms\n' "  per unlisted file, without shell" \
      "$(awk -v a=$((inside - shell)) -v n="$n" 'BEGIN { printf "%.3f", a / n }')"
  done

  echo "A collection made to cost the most, alone unlisted, Word list of 2200 faces:"
  setup_mac "$mac" 2200 0
  hostile_collection "$mac/home/Library/Fonts/Hostile.ttc"
  read -r ms inside shell decoded result < <(median3 merge "$mac")
  report "4096 faces of 65,535 tables and names" "$ms" "$inside" "$shell" "$result"
  printf '  bytes decoded: %s of %s\n' "$decoded" "$(wc -c < "$mac/home/Library/Fonts/Hostile.ttc")"
}

# On every way out: the simulated Mac (its flags cleared by the sandbox) and the work folder.
# shellcheck disable=SC2329 # reached through the exit trap
cleanup() {
  if [ -e "$WORK/mac" ]; then "$ROOT/tests/macos/sandbox" "$WORK/mac" --clean || true; fi
  rm -rf "$WORK"
}

main "$@"
