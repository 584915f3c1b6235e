#!/usr/bin/env bats
# Font installations that cannot take everything from the package folder, in the macOS
# stand-in: a package missing, damaged or hostile, a run that fails half-way, a disk without
# room. What was installed before stays, or is put back.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/fonts-helpers.bash"
load "${BATS_TEST_DIRNAME}/hostile-packages.bash"

@test "offline with only the main package: the QPC fonts of the last install stay" {
  mac_copy_of "$INSTALLED"
  local first tag src="$BATS_TEST_TMPDIR/only-main"
  first=$(fonts_list)
  mkdir -p "$src"
  cp "$PKG/Ornavel-fonts.zip" "$PKG/manifest.xml" "$src/"

  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  for tag in V1 V2 V4; do
    assert_line "@@warn no valid Ornavel-QPC-$tag-fonts.zip in $src"
    assert_line "@@warn QPC $tag not downloaded now; the fonts installed before are kept"
    assert [ -f "$MAC_FONTS/QPC-$tag-p003.ttf" ]
  done
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@ok 3 kept from the last installation$')" 3
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt")" "main.zip"
}

@test "an install that fails half-way puts the previous one back, and says what failed" {
  mac_copy_of "$INSTALLED"
  local first before
  first=$(fonts_list)
  # A folder in the way of one page font makes the move of the V2 package fail.
  rm "$MAC_FONTS/QPC-V2-p002.ttf"
  mkdir "$MAC_FONTS/QPC-V2-p002.ttf"
  before=$(installed_state)

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_failure
  assert_equal "$(progress_lines | grep '^@@error')" \
    "@@error Failed during: moving the new fonts into $MAC_FONTS. The previous installation was put back."
  assert_line "  Сбой при выполнении: moving the new fonts into $MAC_FONTS. Прежняя установка восстановлена."
  assert_line "@@step 4 5 qpc"
  refute_line "@@done"
  assert_tmp_gone
  assert_equal "$(installed_state)" "$before"

  rmdir "$MAC_FONTS/QPC-V2-p002.ttf"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(installed_files)" "$first"
}

# The state a refused run must leave exactly as it was.
installed_state() {
  (cd "$MAC_HOME" && find . -printf '%y %s %p\n' | LC_ALL=C sort)
  cat "$SUPPORT/fonts.txt" "$SUPPORT/packages.txt"
}

@test "a main package that is no fit package stops the run before anything installed is touched" {
  mac_copy_of "$INSTALLED"
  local before src="$BATS_TEST_TMPDIR/src" case reason
  before=$(installed_state)
  mkdir -p "$src"
  while IFS='|' read -r case reason; do
    hostile Ornavel-fonts.zip "$case" "$src/Ornavel-fonts.zip" "$MAC_FONTS"
    run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
    assert_failure 1
    assert_line "@@warn $reason"
    assert_line "@@error No valid Ornavel-fonts.zip in $src. Nothing was changed."
    refute_line "@@step 2 5 scan"
    assert_equal "$(installed_state)" "$before"
    assert_tmp_gone
  done <<'CASES'
link-folder|Ornavel-fonts.zip: it holds fonts, which is no plain file or folder
link-font|Ornavel-fonts.zip: it holds fonts/Evil.ttf, which is no plain file or folder
no-fonts|Ornavel-fonts.zip: it holds none of its fonts
big-font|Ornavel-fonts.zip: fonts/Huge.ttf is larger than 64 MiB
unpack-fails|Ornavel-fonts.zip could not be unpacked
escape|Ornavel-fonts.zip: fonts/Evil.ttf is not in its listing
liar|Ornavel-fonts.zip: fonts/Liar.ttf unpacked to 2097152 bytes, its listing says 1000
CASES
}

@test "a package without its index, holding more than its fonts, still installs its fonts" {
  local src="$BATS_TEST_TMPDIR/src" f
  mkdir -p "$src"
  cp "$PKG"/Ornavel-QPC-*-fonts.zip "$src"/
  hostile Ornavel-fonts.zip no-index "$src/Ornavel-fonts.zip"
  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  refute_line --partial "@@warn"
  refute_line --partial "not matched"
  for f in $(unzip -Z1 "$src/Ornavel-fonts.zip" 'fonts/*.ttf'); do
    cmp "$MAC_FONTS/${f#fonts/}" <(unzip -p "$src/Ornavel-fonts.zip" "$f")
  done
}

@test "a QPC package without its page fonts, or one that cannot be unpacked, keeps its version's installed fonts" {
  mac_copy_of "$INSTALLED"
  local first src="$BATS_TEST_TMPDIR/src"
  first=$(fonts_list)
  mkdir -p "$src"
  cp "$PKG"/* "$src/"
  hostile Ornavel-QPC-V1-fonts.zip no-fonts "$src/Ornavel-QPC-V1-fonts.zip"
  hostile Ornavel-QPC-V2-fonts.zip unpack-fails "$src/Ornavel-QPC-V2-fonts.zip"
  printf 'old\n' > "$MAC_FONTS/QPC-V1-p002.ttf"
  printf 'old\n' > "$MAC_FONTS/QPC-V2-p002.ttf"

  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn Ornavel-QPC-V1-fonts.zip: it holds none of its fonts"
  assert_line "@@warn QPC V1 not downloaded now; the fonts installed before are kept"
  assert_line "@@warn QPC V2 could not be unpacked; the fonts installed before are kept"
  assert_equal "$(cat "$MAC_FONTS/QPC-V1-p002.ttf" "$MAC_FONTS/QPC-V2-p002.ttf")" "old
old"
  cmp "$MAC_FONTS/QPC-V4-p002.ttf" <(package_font Ornavel-QPC-V4-fonts.zip QPC-V4-p002.ttf)
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt" | LC_ALL=C sort | tr '\n' ' ')" "main.zip qpc-V4.zip "
}

@test "without room on the disk of the fonts the run stops with nothing changed" {
  mac_copy_of "$INSTALLED"
  local before folder
  before=$(installed_state)
  for folder in "$MAC_HOME" "$MAC_HOME/Library"; do
    printf '2048 %s\n' "$folder" > "$MAC_STATE/switches/df-free"
    run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
    assert_failure 1
    assert_line --regexp '^@@error Not enough free space on the disk: the fonts need 6[0-9] MB, 2 MB are free. Nothing was changed.$'
    assert_line --regexp '^  Недостаточно места на диске: шрифтам нужно 6[0-9] МБ, свободно 2 МБ. Ничего не изменено.'
    refute_line "@@step 2 5 scan"
    assert_equal "$(installed_state)" "$before"
    assert_tmp_gone
  done
}

