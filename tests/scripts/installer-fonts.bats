#!/usr/bin/env bats
# Font installation in the macOS stand-in, from a small offline package folder: the clean
# reinstall, other copies of the product's fonts, the previous installation's leftovers, and a
# run that stops half-way.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"

setup_file() {
  PKG="$BATS_FILE_TMPDIR/pkg"
  export PKG
  small_packages "$PKG"
}

setup() {
  mac_setup
  SUPPORT="$MAC_HOME/Library/Application Support/Ornavel"
}

teardown() {
  mac_teardown
}

# The .ttf and .otf files directly in ~/Library/Fonts, sorted as the list is.
installed_files() {
  find "$MAC_FONTS" -maxdepth 1 -type f \( -name '*.ttf' -o -name '*.otf' \) -exec basename {} \; | LC_ALL=C sort
}

# package_member ZIP NAME: the bytes of a package's font.
package_font() {
  unzip -p "$PKG/$1" "fonts/$2"
}

@test "a first install lists exactly the fonts it put in place; .TTF and .ttc stay out" {
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@ok 0 fonts found"
  assert_line --regexp '^@@ok [0-9]+ installed$'
  assert_line "@@ok ready"
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
  refute_line --partial "@@warn"

  assert_equal "$(fonts_list)" "$(installed_files)"
  assert_equal "$(fonts_list | grep -c '^QPC-V4-p')" 3
  assert_equal "$(LC_ALL=C sort -u "$SUPPORT/fonts.txt" | grep -c .)" "$(grep -c '' "$SUPPORT/fonts.txt")"
  run find "$MAC_FONTS" \( -name '*.TTF' -o -name '*.ttc' \)
  assert_output ""
  run grep -E '\.(TTF|ttc)$' "$SUPPORT/fonts.txt"
  assert_failure
  run find "$MAC_FONTS" -maxdepth 1 -type f ! -perm 644
  assert_output ""
  assert_equal "$(cut -d ' ' -f 1,3 "$SUPPORT/packages.txt" | LC_ALL=C sort | tr '\n' '|')" \
    "main.zip local|qpc-V1.zip local|qpc-V2.zip local|qpc-V4.zip local|"
  assert_tmp_gone
}

@test "Scheherazade New for all users: the system copy is used, and the check still passes" {
  local sys="$MAC_SYSFONTS/ScheherazadeNew-Regular.ttf"
  mac_font "$sys" ScheherazadeNew-Regular "Scheherazade New" Regular
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn ScheherazadeNew-Regular.ttf: already installed for all users ($sys), using that copy"
  assert_line --regexp '^@@ok [0-9]+ installed, 1 system copies kept$'
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
  assert [ ! -e "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
  refute grep -qx 'ScheherazadeNew-Regular.ttf' "$SUPPORT/fonts.txt"
  assert [ -f "$sys" ]
}

@test "copies in the home folder: another name is moved aside without replacing, the same name is overwritten" {
  local old="$MAC_HOME/Ornavel-old-fonts"
  mkdir -p "$MAC_FONTS" "$old"
  mac_font "$MAC_FONTS/MyScheherazade.ttf" ScheherazadeNew-Regular "Scheherazade New" Regular
  printf 'moved here by an earlier run\n' > "$old/MyScheherazade.ttf"
  mac_font "$MAC_FONTS/ScheherazadeNew-Bold.ttf" ScheherazadeNew-Bold "Scheherazade New" Bold
  mac_font "$MAC_FONTS/Unrelated.ttf" Unrelated-Regular

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn old copy moved to ~/Ornavel-old-fonts: $MAC_FONTS/MyScheherazade.ttf"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@warn')" 1
  assert_line "  Old font copies: $old"
  assert [ ! -e "$MAC_FONTS/MyScheherazade.ttf" ]
  assert_equal "$(cat "$old/MyScheherazade.ttf")" "moved here by an earlier run"
  assert [ -f "$old/MyScheherazade-2.ttf" ]
  cmp -s "$MAC_FONTS/ScheherazadeNew-Bold.ttf" <(package_font Ornavel-fonts.zip ScheherazadeNew-Bold.ttf)
  assert [ -f "$MAC_FONTS/Unrelated.ttf" ]
  refute grep -qx 'Unrelated.ttf' "$SUPPORT/fonts.txt"
}

@test "the previous installation's leftovers: legacy folder, session registrations, a stale registration" {
  local legacy="$MAC_FONTS/Ornavel"
  mkdir -p "$legacy"
  mac_font "$legacy/ScheherazadeNew-Regular.ttf" ScheherazadeNew-Regular "Scheherazade New" Regular
  mac_register 3 "$legacy/ScheherazadeNew-Regular.ttf"
  mac_register 2 "$MAC_FONTS/DeletedByHand.ttf"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert [ ! -e "$legacy" ]
  assert [ ! -e "$MAC_HOME/Ornavel-old-fonts" ]
  refute_line --partial "old copy moved"
  refute_line --partial "Old font copies"
  assert_line "  removed 1 registrations of missing font files"
  run mac_registered 3
  refute_output --partial "$legacy"
  run mac_registered 2
  refute_output --partial "DeletedByHand.ttf"
  assert [ -f "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
}

@test "a running Word is asked to quit first" {
  mac_word_place
  mac_word_start
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn Word is closed for the installation"
  assert_line "    Word будет закрыт"
  run mac_word_running
  assert_failure
}

@test "a reinstall removes what the list names, and never anything outside the fonts folder" {
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  local first
  first=$(fonts_list)
  printf 'victim\n' > "$MAC_HOME/victim.txt"
  mkdir -p "$MAC_FONTS/sub"
  printf 'kept\n' > "$MAC_FONTS/sub/x.ttf"
  printf 'gone\n' > "$MAC_FONTS/Retired.ttf"
  printf '%s\n' ../../victim.txt "$MAC_HOME/victim.txt" . .. sub/x.ttf sub Retired.ttf >> "$SUPPORT/fonts.txt"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(cat "$MAC_HOME/victim.txt")" victim
  assert_equal "$(cat "$MAC_FONTS/sub/x.ttf")" kept
  assert [ ! -e "$MAC_FONTS/Retired.ttf" ]
  assert_equal "$(fonts_list)" "$first"
  assert [ ! -e "$MAC_HOME/Ornavel-old-fonts" ]
}

@test "offline with only the main package: the QPC fonts of the last install stay" {
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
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

@test "an install that stops half-way is mended by the next one" {
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  local first
  first=$(fonts_list)
  # A folder in the way of one page font makes the copy of the V2 package fail.
  rm "$MAC_FONTS/QPC-V2-p002.ttf"
  mkdir "$MAC_FONTS/QPC-V2-p002.ttf"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_failure
  assert_line --regexp '^@@error exit code [1-9][0-9]*$'
  assert_line "@@step 4 5 qpc"
  refute_line "@@done"
  assert_tmp_gone

  rmdir "$MAC_FONTS/QPC-V2-p002.ttf"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(installed_files)" "$first"
}
