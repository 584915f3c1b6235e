#!/usr/bin/env bats
# Online downloads from the local site: ranges and their boundary, the fallbacks (a server that
# ignores ranges, a web page instead of the zip, a package missing everywhere), the unchanged
# test of the QPC packages with the package state, and a curl without --retry-all-errors.
# The stops, silent sites and a lost network are in installer-download-faults.bats; the cache,
# the checksums, damaged packages and the room on the disk in installer-download-cache.bats.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  # An installation to start from (offline, so its package state reads "local"), and main
  # packages of exactly one range and of one byte more.
  INSTALLED="$BATS_FILE_TMPDIR/installed"
  MAIN_16M="$BATS_FILE_TMPDIR/main-16m.zip"
  MAIN_16M1="$BATS_FILE_TMPDIR/main-16m1.zip"
  export INSTALLED MAIN_16M MAIN_16M1
  installed_sandbox "$INSTALLED" "$PKG"
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M" 16777216
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M1" 16777217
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

@test "an online download takes each small package in one range and keeps sizes and ETags" {
  run_download
  assert_success
  assert_line "@@step 1 5 download"
  assert_line "  Downloading the fonts (8 connections)"
  assert_line "@@ok downloaded"
  refute_line --partial "@@warn"
  # The packages are far below a megabyte: the total is 0 MB, so no progress line.
  refute_line --regexp '^@@pct'
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "0-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" "0-16777215"
  assert_equal "$(grep -c -- '-fsIL' "$CURL_LOG")" 4

  local name size etag f
  while read -r name size etag; do
    case "$name" in
      main.zip) f=Ornavel-fonts.zip ;;
      *) f="Ornavel-QPC-${name#qpc-}"; f="${f%.zip}-fonts.zip" ;;
    esac
    assert_equal "$size" "$(wc -c < "$PKG/$f")"
    assert_regex "$etag" '^"[^"]+"$'
  done < "$SUPPORT/packages.txt"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt" | tr '\n' ' ')" "main.zip qpc-V1.zip qpc-V2.zip qpc-V4.zip "
  assert_tmp_gone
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

@test "16 MiB is one range, one byte more is two; a server that ignores ranges is fetched whole" {
  serve_main "$MAIN_16M"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "0-16777215"
  assert_line --regexp '^@@pct [0-9]+ [0-9]+ / 16 MB'
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  serve_main "$MAIN_16M1"
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort -n | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  # The server ignores ranges: noticed at the first answer, the package is fetched once, whole,
  # with its progress reported like that of the ranges, never past 100 %; the package it gives
  # passes every test and unpacks.
  site_mode primary/noranges:zip primary/rate=4m:zip
  : > "$CURL_LOG"
  local served
  served=$(wc -l < "$SITE_STATE/logs/access.log")
  run_download
  assert_success
  assert_equal "$(curl_wholes "$MAIN_URL")" 1
  refute_line --partial "@@warn"
  assert_line "@@ok downloaded"
  refute_line --regexp '^@@pct ([0-9]{4,}|[2-9][0-9][0-9]|1[0-9][1-9]|1[1-9][0-9])( |$)'
  assert_line --regexp '^@@pct ([1-9]|[1-9][0-9]) [0-9]+ / 16 MB'
  assert_line --regexp '^@@pct 100 16 / 16 MB'
  # What the server sent of the package: the whole file once, and what the socket took of the
  # refused answers before they were closed; never the file again for each range.
  assert [ "$(tail -n +"$((served + 1))" "$SITE_STATE/logs/access.log" |
    awk '/"GET \/fonts\/Ornavel-fonts.zip / { s += $10 } END { print s + 0 }')" -lt 33554434 ]
  assert_equal "$(curl_ranges Ornavel-fonts.zip | wc -l)" "$(curl_ranges Ornavel-fonts.zip | sort -u | wc -l)"
}

@test "a web page in place of the main package: one warning, then the mirror's zip" {
  site_mode primary/html:zip
  run_download
  assert_success
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@warn')" 1
  assert_equal "$(curl_wholes "$MIRROR_URL")" 1
  assert_line "@@ok downloaded"
  assert grep -q '^main.zip [0-9]' "$SUPPORT/packages.txt"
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

@test "a curl that lacks --retry-all-errors (macOS 11) still downloads everything" {
  local old="$BATS_TEST_TMPDIR/old-curl" real
  real=$(command -v curl)
  mkdir -p "$old"
  cat > "$old/curl" <<SH
#!/bin/bash
for a in "\$@"; do
  if [ "\$a" = --retry-all-errors ]; then
    echo "curl: option --retry-all-errors: is unknown" >&2
    echo refused >> "$BATS_TEST_TMPDIR/refused"
    exit 2
  fi
done
exec "$real" "\$@"
SH
  chmod +x "$old/curl"
  PATH="$old:$PATH"
  run_download
  assert_success
  assert_line "@@ok downloaded"
  refute_line --partial "@@warn"
  assert_equal "$(wc -l < "$SUPPORT/packages.txt")" 4
  assert_equal "$(cat "$BATS_TEST_TMPDIR/refused")" refused
}
