#!/usr/bin/env bats
# The QPC packages online: the unchanged test with the package state, and a package missing at
# the release location or everywhere, whose installed fonts stay.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  # An installation to start from (offline, so its package state reads "local").
  INSTALLED="$BATS_FILE_TMPDIR/installed"
  export INSTALLED
  installed_sandbox "$INSTALLED" "$PKG"
}

teardown_file() {
  site_stop_private
  "$MACOS_DIR/sandbox" "$INSTALLED" --clean
}

# installed_copy: this test's Mac starts from the installation, reaching the site.
installed_copy() {
  mac_copy_of "$INSTALLED"
  site_curlrc "$MAC_HOME"
}

@test "unchanged QPC packages are skipped only with exactly 604 page fonts and a stored server line" {
  installed_copy
  # The release location sends no ETag: its packages are judged by their size alone. The state
  # is what a download of all three left.
  site_mode rel/noetag
  head_state V1 V2 V4 > "$SUPPORT/packages.txt"
  page_fonts V1 604
  page_fonts V2 603
  page_fonts V4 605

  run_download
  assert_success
  assert_line "@@ok QPC V1 unchanged, already installed: not downloaded again"
  refute_line "@@ok QPC V2 unchanged, already installed: not downloaded again"
  refute_line "@@ok QPC V4 unchanged, already installed: not downloaded again"
  # The install keeps the fonts of V1 (what keeping does is shown by the fonts suite).
  assert_line "kept: V1"
  refute grep -q 'Ornavel-QPC-V1-fonts.zip$' <(grep -v -- '-fsIL' "$CURL_LOG")
  assert_equal "$(curl_ranges Ornavel-QPC-V2-fonts.zip)" "0-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" "0-16777215"
  # The kept line stays; a package fetched without an ETag is stored by its size alone.
  assert grep -qx 'qpc-V1.zip [0-9]* ' "$SUPPORT/packages.txt"
  assert grep -qx 'qpc-V2.zip [0-9]* ' "$SUPPORT/packages.txt"

  # After an offline install the stored lines read "local": nothing counts as unchanged.
  cp "$INSTALLED/home/Library/Application Support/Ornavel/packages.txt" "$SUPPORT/packages.txt"
  page_fonts V1 604
  run_download
  assert_success
  refute_line --partial "unchanged, already installed"
  assert_line "kept:"
}

@test "a QPC package missing everywhere: its fonts stay and its state line goes" {
  installed_copy
  curl_impatient_on
  rm -f "$SITE_WWW/rel/Ornavel-QPC-V4-fonts.zip" "$SITE_WWW/primary/fonts/Ornavel-QPC-V4-fonts.zip"

  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn could not get a valid zip from $REL_BASE/Ornavel-QPC-V4-fonts.zip"
  assert_line "@@warn could not get a valid zip from https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip"
  assert_line "@@warn QPC V4 not downloaded now; the fonts installed before are kept"
  assert_line "@@ok 3 kept from the last installation"
  assert [ -f "$MAC_FONTS/QPC-V4-p001.ttf" ]
  assert_equal "$(grep -c '^QPC-V4-' "$SUPPORT/fonts.txt")" 3
  refute grep -q '^qpc-V4.zip ' "$SUPPORT/packages.txt"
  assert_equal "$(wc -l < "$SUPPORT/packages.txt")" 3
}

@test "a QPC package missing at the release location: its 404 page is no size, and it is never taken as unchanged" {
  curl_impatient_on
  rm -f "$SITE_WWW/rel/Ornavel-QPC-V4-fonts.zip"
  run_download
  assert_success
  assert_line "@@warn could not get a valid zip from $REL_BASE/Ornavel-QPC-V4-fonts.zip"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" ""
  assert_equal "$(curl_wholes https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip)" 1
  assert grep -qx 'qpc-V4.zip 0 ' "$SUPPORT/packages.txt"

  # The same failed HEAD next time must not match the stored line.
  page_fonts V4 604
  : > "$CURL_LOG"
  run_download
  assert_success
  refute_line "@@ok QPC V4 unchanged, already installed: not downloaded again"
  assert_equal "$(curl_wholes https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip)" 1
}
