#!/usr/bin/env bats
# Word's font list completion (word-fonts.js as the installer writes it), run by the stand-in's
# osascript against the fake Word's list in a simulated Mac.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/wordfonts-helpers.bash"

# The test fonts, made once for the file.
setup_file() {
  MADE="$BATS_FILE_TMPDIR/fonts"
  export MADE
  mac_fonts "$MADE" Alpha Beta Gamma Delta System Kept B Z Old Sub SysA Other A
  mac_collection "$MADE/Three.ttc" Three-A Three-B Three-C
}

# made_font OUT NAME: a copy of the font NAME made for this file.
made_font() {
  mkdir -p "${1%/*}"
  cp "$MADE/$2".tt? "$1"
}

setup() {
  mac_setup
  put_word_fonts
  mkdir -p "$MAC_FONTS"
}

teardown() {
  mac_teardown
}

# Word's list cut at CUT faces, over four user fonts and one system font.
word_with_cut_list() {
  local cut=$1
  made_font "$MAC_FONTS/Alpha.ttf" Alpha
  made_font "$MAC_FONTS/Beta.ttf" Beta
  made_font "$MAC_FONTS/Gamma.ttf" Gamma
  made_font "$MAC_FONTS/Delta.ttf" Delta
  made_font "$MAC_SYSFONTS/System.ttf" System
  mac_word_place
  mac_word_cut "$cut"
  mac_word_rebuild
}

@test "Word never started: nothing is written, not even the stamp" {
  complete
  assert_success
  assert_output "Word has not been started yet"
  [ ! -e "$(stamp_file)" ]
}

@test "first run stores the stamp and completes the cut list; the next run touches nothing" {
  word_with_cut_list 2
  run list_py 'len(d["fl"])'
  assert_output 2

  complete
  assert_output "Word font list: 5 faces (3 added, 0 removed)"
  assert_equal "$(cat "$(stamp_file)")" "$(printf '16.89\n24G84')"
  mac_flagged "$MAC_WORDLIST"
  run list_py 'sorted(r["p"] for r in d["fl"])'
  assert_output "[\"/Library/Fonts/System.ttf\",\"$MAC_FONTS/Alpha.ttf\",\"$MAC_FONTS/Beta.ttf\",\"$MAC_FONTS/Delta.ttf\",\"$MAC_FONTS/Gamma.ttf\"]"
  run list_py 'd["fc"] == sum(len(r["ft"]) for r in d["fl"])'
  assert_output true

  local before
  before=$(file_id "$MAC_WORDLIST")
  complete
  assert_output "nothing to do"
  assert_equal "$(file_id "$MAC_WORDLIST")" "$before"
  mac_flagged "$MAC_WORDLIST"
}

@test "an update of Word or macOS resets the list once, and the list after it is completed" {
  word_with_cut_list 2
  complete
  local change
  for change in "mac_word_place 16.90" "mac_set_build 24G90"; do
    $change
    complete
    assert_output "Word or macOS changed: Word rebuilds its font list on the next start"
    [ ! -e "$MAC_WORDLIST" ]
    complete
    assert_output "Word has not written its font list yet"
    mac_word_rebuild
    complete
    assert_output "Word font list: 5 faces (3 added, 0 removed)"
    mac_flagged "$MAC_WORDLIST"
  done
  assert_equal "$(cat "$(stamp_file)")" "$(printf '16.90\n24G90')"
}

@test "Word outside /Applications: the stamp is the macOS build alone" {
  made_font "$MAC_FONTS/Alpha.ttf" Alpha
  mac_word_place --user 16.89
  mac_word_rebuild
  complete
  assert_output "Word font list: 1 faces (0 added, 0 removed)"
  assert_equal "$(cat "$(stamp_file)")" "24G84"
}

@test "Word's container refused: a refused read or write is said so, left alone and recorded in the support folder until a run gets through" {
  word_with_cut_list 2
  local record="$MAC_HOME/Library/Application Support/Ornavel/word-refused.txt"
  cp "$MAC_WORDLIST" "$BATS_TEST_TMPDIR/before"
  : > "$MAC_STATE/switches/word-refused"
  complete
  assert_output "the font list could not be read, left alone"
  assert_equal "$(cat "$record")" "the font list could not be read, left alone"
  cmp "$MAC_WORDLIST" "$BATS_TEST_TMPDIR/before"
  # Word or macOS changed: the old list cannot be removed, so the stamp stays for the next run.
  printf '16.90\n24G84\n' > "$(stamp_file)"
  complete
  assert_output "the font list could not be written, left alone"
  assert_equal "$(cat "$record")" "the font list could not be written, left alone"
  assert_equal "$(cat "$(stamp_file)")" "$(printf '16.90\n24G84')"

  rm "$MAC_STATE/switches/word-refused"
  complete
  assert_output "Word or macOS changed: Word rebuilds its font list on the next start"
  [ ! -e "$record" ]
}

@test "records of deleted files are dropped; new ones follow with the newest kept ts" {
  made_font "$MAC_FONTS/kept.ttf" Kept
  made_font "$MAC_FONTS/b.ttf" B
  made_font "$MAC_FONTS/Z.TTF" Z
  made_font "$MAC_FONTS/three.ttc" Three
  made_font "$MAC_FONTS/old.dfont" Old
  mkdir -p "$MAC_FONTS/Ornavel"
  made_font "$MAC_FONTS/Ornavel/sub.ttf" Sub
  made_font "$MAC_SYSFONTS/a.otf" SysA
  printf 'not a font' > "$MAC_FONTS/broken.ttf"
  local kept gone1 gone2
  kept=$(word_record "$MAC_FONTS/kept.ttf" 700)
  gone1=$(word_record "$MAC_FONTS/gone1.ttf" 900)
  gone2=$(word_record "/Library/Fonts/gone2.ttf" 100)
  write_list "{\"a\":[1,{\"b\":2}],\"vm\":1,\"vi\":3,\"fl\":[$gone1,$kept,$gone2],\"z\":\"é\\u00e9\"}"

  complete
  assert_output "Word font list: 7 faces (4 added, 2 removed)"
  mac_flagged "$MAC_WORDLIST"
  # Untouched members stay in their places; fc, absent before, comes last.
  run list_py 'list(d.keys())'
  assert_output '["a","vm","vi","fl","z","fc"]'
  run list_py '[d["a"], d["z"], d["fc"]]'
  assert_output '[[1,{"b":2}],"éé",7]'
  # The kept record is Word's own, unchanged; the new ones follow in name order, then the
  # computer's folder, each with the kept record's ts.
  run list_py 'd["fl"][0]'
  assert_output "$kept"
  run list_py '[(r["i"], r["ts"], len(r["ft"])) for r in d["fl"][1:]]'
  assert_output '[["Z.TTF",700,1],["b.ttf",700,1],["three.ttc",700,3],["a.otf",700,1]]'
  run list_py 'list(d["fl"][1].keys()) + [d["fl"][1]["p"], d["fl"][1]["l"], d["fl"][1]["s"]]'
  assert_output "[\"i\",\"p\",\"s\",\"ts\",\"l\",\"ft\",\"$MAC_FONTS/Z.TTF\",1,$(wc -c < "$MAC_FONTS/Z.TTF")]"
  run list_py '[f["fi"] for f in d["fl"][3]["ft"]] + [d["fl"][3]["ft"][1]["ps"]]'
  assert_output '[0,1,2,["en-US","Three-B"]]'
  run list_py 'd["fl"][4]["p"]'
  assert_output "/Library/Fonts/a.otf"

  # The file of a listed record changes: its record stays as it was.
  made_font "$MAC_FONTS/kept.ttf" Other
  complete
  assert_output "nothing to do"
}

@test "ts starts at 0 when no record stays; a complete list without the flag is flagged" {
  made_font "$MAC_FONTS/a.ttf" A
  write_list "{\"vm\":1,\"vi\":3,\"fc\":1,\"fl\":[$(word_record "$MAC_FONTS/gone.ttf" 50)]}"
  complete
  assert_output "Word font list: 1 faces (1 added, 1 removed)"
  run list_py '[d["fl"][0]["ts"], list(d.keys())]'
  assert_output '[0,["vm","vi","fc","fl"]]'

  mac chflags nouchg "$MAC_WORDLIST"
  complete
  assert_output "Word font list: 1 faces (0 added, 0 removed)"
  mac_flagged "$MAC_WORDLIST"
}

@test "reset run removes a flagged list and the stamp" {
  word_with_cut_list 2
  complete
  mac_flagged "$MAC_WORDLIST"
  complete remove
  assert_output "Word font list reset"
  [ ! -e "$MAC_WORDLIST" ]
  [ ! -e "$(stamp_file)" ]
  complete remove
  assert_output "Word font list reset"
}

@test "a home folder whose path holds a quote and a space" {
  mac_teardown
  mkdir -p "$BATS_TEST_TMPDIR/it's a"
  BATS_TEST_TMPDIR="$BATS_TEST_TMPDIR/it's a" mac_setup
  [[ "$MAC_HOME" == *"/it's a/mac/home" ]]
  put_word_fonts
  mkdir -p "$MAC_FONTS"
  word_with_cut_list 2
  complete
  assert_output "Word font list: 5 faces (3 added, 0 removed)"
  mac_flagged "$MAC_WORDLIST"
  complete
  assert_output "nothing to do"
  complete remove
  assert_output "Word font list reset"
  [ ! -e "$MAC_WORDLIST" ]
}
