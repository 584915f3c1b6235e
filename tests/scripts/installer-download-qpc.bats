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
  assert grep -qx 'qpc-V1.zip [0-9]*  sha256:[0-9a-f]*' "$SUPPORT/packages.txt"
  assert grep -qx 'qpc-V2.zip [0-9]*  sha256:[0-9a-f]*' "$SUPPORT/packages.txt"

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
  # The state is that of the bytes the primary site gave, not of the 404.
  assert grep -qxF "$(primary_line V4) sha256:$(published V4)" "$SUPPORT/packages.txt"

  # The same failed HEAD next time must not match the stored line.
  page_fonts V4 604
  : > "$CURL_LOG"
  run_download
  assert_success
  refute_line "@@ok QPC V4 unchanged, already installed: not downloaded again"
  assert_equal "$(curl_wholes https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip)" 1
}

# primary_line TAG: the package state's line of a QPC version as the primary site serves it.
primary_line() {
  local headers
  headers=$(HOME="$MAC_HOME" curl -fsIL "https://ilvex.example/fonts/Ornavel-QPC-$1-fonts.zip" | tr -d '\r')
  printf 'qpc-%s.zip %s %s\n' "$1" \
    "$(printf '%s\n' "$headers" | awk 'tolower($1) == "content-length:" { s = $2 } END { print s }')" \
    "$(printf '%s\n' "$headers" | awk 'tolower($1) == "etag:" { e = $2 } END { print e }')"
}

# published TAG: the SHA-256 the primary site publishes for the QPC version.
published() {
  awk -v f="Ornavel-QPC-$1-fonts.zip" '$2 == f { print $1 }' "$SITE_WWW/primary/packages.sha256"
}

@test "the package state is the bytes installed: another version at the release location, fetched from the primary site, is stored as that site's" {
  installed_copy
  # The release location serves another V1 than the one published; the primary site the right one.
  exact_zip "$PKG/Ornavel-QPC-V1-fonts.zip" "$BATS_TEST_TMPDIR/other-V1.zip" $(($(wc -c < "$PKG/Ornavel-QPC-V1-fonts.zip") + 50000))
  ln -sfn "$BATS_TEST_TMPDIR/other-V1.zip" "$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip"
  run_download
  assert_success
  assert_line "@@warn could not get a valid zip from $REL_BASE/Ornavel-QPC-V1-fonts.zip"
  assert grep -qxF "$(primary_line V1) sha256:$(published V1)" "$SUPPORT/packages.txt"
}

@test "a QPC package is unchanged only when the state names its published SHA-256 too, where one is published" {
  installed_copy
  local row sum unchanged
  for row in "published:yes" "other:no" "none:no" "unpublished:yes"; do
    IFS=: read -r sum unchanged <<< "$row"
    site_fill_back
    # The line with the checksum, as a download stores it; other variants without it.
    case "$sum" in
      published) head_state V1 ;;
      other) printf '%s sha256:%064d\n' "$(head_state V1 | sed 's/ sha256:.*//')" 7 ;;
      none) head_state V1 | sed 's/ sha256:.*//' ;;
      unpublished)
        head_state V1
        rm -f "$SITE_WWW/primary/packages.sha256"
        ;;
    esac > "$SUPPORT/packages.txt"
    page_fonts V1 604
    run_download
    assert_success
    if [ "$unchanged" = yes ]; then
      assert_line "@@ok QPC V1 unchanged, already installed: not downloaded again"
    else
      refute_line "@@ok QPC V1 unchanged, already installed: not downloaded again"
    fi
  done
}
