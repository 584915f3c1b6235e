#!/usr/bin/env bats
# Online downloads from the local site: ranges and their boundary, the fallbacks (a server that
# ignores ranges, a web page instead of the zip), and a curl without --retry-all-errors. The
# QPC packages' own cases are in installer-download-qpc.bats; the stops, silent sites and a lost
# network in installer-download-{stops,silence,network}.bats; the cache, the checksums, damaged
# packages and the room on the disk in installer-download-cache.bats.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  # Main packages of exactly one range and of one byte more.
  MAIN_16M="$BATS_FILE_TMPDIR/main-16m.zip"
  MAIN_16M1="$BATS_FILE_TMPDIR/main-16m1.zip"
  export MAIN_16M MAIN_16M1
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M" 16777216
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M1" 16777217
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
