#!/usr/bin/env bats
# Online installs from the local site: ranges and their boundary, the fallbacks (a server that
# ignores ranges, a web page instead of the zip, a package missing everywhere, no network), the
# unchanged test of the QPC packages with the package state, the cache that a stopped download
# resumes from, the published checksums, the room on the disk, silent sites and stops.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/../site/helpers.bash"

MAIN_URL=https://ilvex.example/fonts/Ornavel-fonts.zip
MIRROR_URL=https://mirror.ilvex.example/ilvex-site/fonts/Ornavel-fonts.zip
REL_BASE=https://downloads.ilvex.example/ilvex-fonts/releases/latest/download

setup_file() {
  PKG="$BATS_FILE_TMPDIR/pkg"
  export PKG
  small_packages "$PKG"
  stage_fresh
  site_start_private --web "$ILVEX_STAGE/web" --packages "$PKG"
}

teardown_file() {
  site_stop_private
}

setup() {
  mac_setup
  SUPPORT="$MAC_HOME/Library/Application Support/Ornavel"
  site_mode
  site_curlrc "$MAC_HOME"
  curl_log_on
}

teardown() {
  mac_teardown
  site_fill_back
}

# The tests replace or remove package files in the site's root; this puts the links back.
site_fill_back() {
  local f
  for f in Ornavel-fonts.zip Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    ln -sfn "$PKG/$f" "$SITE_WWW/primary/fonts/$f"
  done
  for f in Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    ln -sfn "$PKG/$f" "$SITE_WWW/rel/$f"
  done
  site_sums
}

# site_sums: the primary site's checksums made anew from the packages it now serves, as the
# build makes them for a release.
site_sums() {
  "$ILVEX_ROOT/tools/package-sums" "$SITE_WWW/primary/fonts" > "$SITE_WWW/primary/packages.sha256"
}

# page_fonts TAG N: ~/Library/Fonts holds exactly N files "QPC-<tag>-p*.ttf": the installed
# ones, then stand-ins that are no fonts (only their number matters to the unchanged test).
page_fonts() {
  local tag=$1 n=$2 i f
  for ((i = 1; i <= 700; i++)); do
    f="$MAC_FONTS/$(printf 'QPC-%s-p%03d.ttf' "$tag" "$i")"
    if [ "$i" -gt "$n" ]; then
      rm -f "$f"
    elif [ ! -e "$f" ]; then
      printf 'page\n' > "$f"
    fi
  done
}

@test "an online install takes each small package in one range and keeps sizes and ETags" {
  run_installer ILVEX_ONLY=fonts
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
  # The release location sends no ETag: its packages are judged by their size alone.
  site_mode rel/noetag
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert grep -qx 'qpc-V1.zip [0-9]* ' "$SUPPORT/packages.txt"
  page_fonts V1 604
  page_fonts V2 603
  page_fonts V4 605
  : > "$CURL_LOG"

  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_line "@@ok QPC V1 unchanged, already installed: not downloaded again"
  refute_line "@@ok QPC V2 unchanged, already installed: not downloaded again"
  refute_line "@@ok QPC V4 unchanged, already installed: not downloaded again"
  assert_line "@@ok 3 kept from the last installation"
  refute grep -q 'Ornavel-QPC-V1-fonts.zip$' <(grep -v -- '-fsIL' "$CURL_LOG")
  assert_equal "$(curl_ranges Ornavel-QPC-V2-fonts.zip)" "0-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" "0-16777215"
  assert [ -f "$MAC_FONTS/QPC-V1-p604.ttf" ]
  assert_equal "$(grep -c '^QPC-V1-' "$SUPPORT/fonts.txt")" 3
  assert grep -qx 'qpc-V1.zip [0-9]* ' "$SUPPORT/packages.txt"

  # After an offline install the stored lines read "local": nothing counts as unchanged.
  run_installer ILVEX_ONLY=fonts ILVEX_SRC="$PKG"
  assert_success
  page_fonts V1 604
  run_installer ILVEX_ONLY=fonts
  assert_success
  refute_line --partial "unchanged, already installed"
}

@test "16 MiB is one range, one byte more is two; a server that ignores ranges is fetched whole" {
  local f="$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  rm -f "$f"
  exact_zip "$PKG/Ornavel-fonts.zip" "$f" 16777216
  site_sums
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "0-16777215"
  assert_line --regexp '^@@pct [0-9]+ [0-9]+ / 16 MB'
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  rm -f "$f"
  exact_zip "$PKG/Ornavel-fonts.zip" "$f" 16777217
  site_sums
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort -n | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  # The server ignores ranges: noticed at the first answer, the package is fetched once, whole,
  # with its progress reported like that of the ranges, never past 100 %.
  site_mode primary/noranges:zip primary/rate=4m:zip
  : > "$CURL_LOG"
  local served
  served=$(wc -l < "$SITE_STATE/logs/access.log")
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_wholes "$MAIN_URL")" 1
  refute_line --partial "@@warn"
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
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
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@warn')" 1
  assert_equal "$(curl_wholes "$MIRROR_URL")" 1
  assert [ -f "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
}

@test "a QPC package missing everywhere: its fonts stay and its state line goes" {
  curl_impatient_on
  run_installer ILVEX_ONLY=fonts
  assert_success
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
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn could not get a valid zip from $REL_BASE/Ornavel-QPC-V4-fonts.zip"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" ""
  assert_equal "$(curl_wholes https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip)" 1
  assert grep -qx 'qpc-V4.zip 0 ' "$SUPPORT/packages.txt"

  # The same failed HEAD next time must not match the stored line.
  page_fonts V4 604
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  refute_line "@@ok QPC V4 unchanged, already installed: not downloaded again"
  assert_equal "$(curl_wholes https://ilvex.example/fonts/Ornavel-QPC-V4-fonts.zip)" 1
}

@test "no network: both warnings, the error line, status 1, and nothing installed changed" {
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror --refuse rel
  mkdir -p "$MAC_FONTS" "$SUPPORT"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  printf 'Old.ttf\n' > "$SUPPORT/fonts.txt"
  printf 'qpc-V1.zip 1 "e"\n' > "$SUPPORT/packages.txt"

  run_installer ILVEX_ONLY=fonts
  assert_failure 1
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_line "@@warn could not get a valid zip from $MIRROR_URL"
  assert_line "@@error The fonts could not be downloaded. Nothing was changed."
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_line "  تعذّر تنزيل الخطوط ولم يتغيّر شيء. تحقّق من الاتصال بالإنترنت وأعد تشغيل الأمر."
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  # This test runs curl's own retries as they are (the others make them short): every whole-file
  # download tries five times, two seconds apart, on every error.
  assert_equal "$(grep -c -- "--retry 4 --retry-delay 2 --retry-all-errors -o .* $MAIN_URL\$" "$CURL_LOG")" 1
  assert_equal "$(grep -c -- "--retry 4 --retry-delay 2 --retry-all-errors -o .* $MIRROR_URL\$" "$CURL_LOG")" 1
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_equal "$(cat "$SUPPORT/fonts.txt")" Old.ttf
  assert_equal "$(cat "$SUPPORT/packages.txt")" 'qpc-V1.zip 1 "e"'
  assert_tmp_gone
}

@test "curl's own messages reach the output as whole lines while many downloads fail at once" {
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror --refuse rel
  curl_impatient_on
  curl_trickle_on
  run_installer ILVEX_ONLY=fonts
  assert_failure 1
  assert_line "@@error The fonts could not be downloaded. Nothing was changed."
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_line "@@warn could not get a valid zip from $MIRROR_URL"
  # A progress line begins its line; curl's message is one line of its own, whole.
  refute_line --regexp '.@@'
  refute_line --regexp '.curl: '
  local curl_lines
  curl_lines=$(printf '%s\n' "$output" | grep -c '^curl: ' || true)
  assert [ "$curl_lines" -ge 2 ]
  assert_equal "$(printf '%s\n' "$output" | grep '^curl: ' | grep -cvE '^curl: \(7\) Failed to connect to .+$' || true)" 0
  assert_tmp_gone
}

@test "a server that accepts the connection and sends nothing: every transfer gives up, then the no-network message" {
  site_mode stall:zip
  curl_impatient_on
  local t0=$SECONDS
  run mac timeout 120 env ILVEX_UI=1 ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_failure 1
  assert [ $((SECONDS - t0)) -lt 60 ]
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_line "@@warn could not get a valid zip from $MIRROR_URL"
  assert_line "@@error The fonts could not be downloaded. Nothing was changed."
  assert [ -n "$(curl_ranges Ornavel-fonts.zip)" ]
  # Every transfer of the installer, the headers and the ranges too, carries the limits.
  assert [ "$(grep -c -- -fsIL "$CURL_ASKED")" -eq 4 ]
  refute grep -v -e '--connect-timeout [0-9]' -e ' -V$' "$CURL_ASKED"
  refute grep -v -e '--speed-limit [0-9]' -e ' -V$' "$CURL_ASKED"
  refute grep -v -e '--speed-time [0-9]' -e ' -V$' "$CURL_ASKED"
  assert_tmp_gone
  run pgrep -f "$MAC/"
  assert_failure
}

# start_stalled OUT: the installer against the stalled site, in the background, its output into
# the FIFO or file OUT and its end into OUT.status; RUN_PID is the installer's process id.
# Signals are as a program that starts it leaves them, not ignored as for a background job.
start_stalled() {
  local out=$1 pidfile="$BATS_TEST_TMPDIR/pid"
  stage_fresh
  rm -f "$pidfile" "$out.status"
  mac env ILVEX_UI=1 ILVEX_ONLY=fonts /bin/bash -c \
    'env --default-signal=INT,HUP,TERM,PIPE /bin/bash "$1" > "$2" 2>&1 & echo $! > "$3"
     wait $!; echo "$?" > "$2.status"' _ "$ILVEX_STAGE/embed/mac.sh" "$out" "$pidfile" 3>&- &
  RUNNER=$!
  # Every range is being asked for: the main package's and the page fonts' ones.
  wait_for "[ -s '$pidfile' ] && pgrep -f '$MAC/.*main.zip/000' > /dev/null &&
    [ \"\$(pgrep -f '$MAC/.*qpc-V[124].zip/000' | wc -l)\" -ge 3 ]"
  RUN_PID=$(cat "$pidfile")
}

@test "a stop in the middle of the download ends every download and tool at once, and the run ends by the signal" {
  site_mode stall:zip
  local row sig code
  for row in TERM:143 INT:130 HUP:129; do
    sig=${row%:*} code=${row#*:}
    start_stalled "$BATS_TEST_TMPDIR/out"
    assert [ -n "$(pgrep -f "$MAC/.*main.zip/000")" ]
    kill -s "$sig" "$RUN_PID"
    wait "$RUNNER"
    # By the time the installer has ended, nothing it started is left.
    run pgrep -f "$MAC/"
    assert_failure
    run cat "$BATS_TEST_TMPDIR/out.status"
    assert_output "$code"
    run cat "$BATS_TEST_TMPDIR/out"
    refute_line --partial "@@error"
    assert_tmp_gone
  done
}

@test "when the setup program is gone, the installer ends its downloads and itself at the next line" {
  # A main package of 2 MB: the progress shows "0 / 2 MB" every second while nothing comes.
  local f="$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  rm -f "$f"
  exact_zip "$PKG/Ornavel-fonts.zip" "$f" 2097152
  site_sums
  site_mode stall:zip
  local fifo="$BATS_TEST_TMPDIR/fifo" reader
  mkfifo "$fifo"
  cat "$fifo" > "$BATS_TEST_TMPDIR/seen" &
  reader=$!
  start_stalled "$fifo"
  kill -KILL "$reader"
  wait_for "[ -s '$fifo.status' ]"
  assert_equal "$(cat "$fifo.status")" 141
  wait "$RUNNER"
  run pgrep -f "$MAC/"
  assert_failure
  assert_tmp_gone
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
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_line "@@ok downloaded"
  refute_line --partial "@@warn"
  assert_equal "$(wc -l < "$SUPPORT/packages.txt")" 4
  assert_equal "$(cat "$BATS_TEST_TMPDIR/refused")" refused
}

# ---- Resume, checksums, room on the disk, silent sites, a run killed outright.

# in_order LINE...: each line is in the last run's output, once, after the one before it.
in_order() {
  local at=0 n
  while [ $# -gt 0 ]; do
    n=$(printf '%s\n' "$output" | grep -n -x -F -- "$1" | cut -d : -f 1)
    [ "$(printf '%s\n' "$n" | grep -c .)" -eq 1 ] || fail "not once in the output: $1"
    [ "$n" -gt "$at" ] || fail "too early in the output: $1"
    at=$n
    shift
  done
}

CACHE_DIR_REL="Library/Caches/Ornavel"

# start_install: the installer against the private site in the background, its output into
# $BATS_TEST_TMPDIR/out; RUN_PID is the installer's process id, RUNNER its starter's.
start_install() {
  local pidfile="$BATS_TEST_TMPDIR/pid"
  stage_fresh
  rm -f "$pidfile" "$BATS_TEST_TMPDIR/out.status"
  mac env ILVEX_UI=1 ILVEX_ONLY=fonts /bin/bash -c \
    'env --default-signal=INT,HUP,TERM,PIPE /bin/bash "$1" > "$2" 2>&1 & echo $! > "$3"
     wait $!; echo "$?" > "$2.status"' _ "$ILVEX_STAGE/embed/mac.sh" "$BATS_TEST_TMPDIR/out" \
    "$pidfile" 3>&- &
  RUNNER=$!
  wait_for "[ -s '$pidfile' ]"
  RUN_PID=$(cat "$pidfile")
}

# wait_for CONDITION: up to 60 s for the shell condition to hold.
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  fail "never came: $1"
}

# stop_after_tail: an install stopped (TERM) once the short last range of the main package is in
# the cache, while the first is still coming.
stop_after_tail() {
  start_install
  wait_for "[ -f '$MAC_HOME/$CACHE_DIR_REL/main.zip/001' ]"
  kill -TERM "$RUN_PID"
  wait "$RUNNER"
}

# main_of SIZE: the primary site's main package padded to SIZE bytes, its checksum published.
main_of() {
  local f="$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  rm -f "$f"
  exact_zip "$PKG/Ornavel-fonts.zip" "$f" "$1"
  site_sums
}

@test "a stopped download keeps its whole ranges: the next run fetches only the others; a changed package is fetched anew; the cache goes with a successful install" {
  local cache="$MAC_HOME/$CACHE_DIR_REL"
  # Two ranges: the short second one is whole long before the first, which the rate holds back.
  main_of $((16777216 + 1048576))
  site_mode primary/rate=1m:zip

  stop_after_tail
  assert_equal "$(cat "$BATS_TEST_TMPDIR/out.status")" 143
  assert [ -f "$cache/main.zip/key" ]
  assert [ ! -e "$cache/main.zip/000" ]
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  local kept
  kept=$(stat -c %s "$cache/main.zip/000.part")

  # The next run asks only for what is missing: the rest of the range the stop cut short, and
  # none of the QPC packages, whose ranges all came in.
  site_mode
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "$kept-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V1-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  refute_line --partial "@@warn"
  assert [ ! -e "$cache" ]

  # Stopped again, then the package changes on the site: nothing kept of it is used.
  site_mode primary/rate=1m:zip
  stop_after_tail
  touch -t 202501010000 "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  site_mode
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  assert [ ! -e "$cache" ]

  # Stopped in the middle of the join: the first range and a little of the second are joined,
  # and their pieces gone. The join goes on from the whole range it holds; nothing is fetched.
  site_mode primary/rate=1m:zip
  stop_after_tail
  site_mode
  rm -f "$cache/main.zip/000.part"
  head -c $((16777216 + 100)) "$SITE_WWW/primary/fonts/Ornavel-fonts.zip" > "$cache/main.zip/package.part"
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  refute_line --partial "@@warn"
}

@test "a package is joined and tested while the others still download" {
  local cache="$MAC_HOME/$CACHE_DIR_REL"
  # The release location takes the requests for the QPC packages and sends nothing.
  site_mode rel/stall:zip
  start_install
  wait_for "[ -f '$cache/main.zip/package' ] && ls '$MAC'/tmp/ilvex-setup.*/main.zip > /dev/null 2>&1"
  # Its range is gone from the store, which holds each package once.
  assert [ ! -e "$cache/main.zip/000" ]
  run pgrep -f "$cache/qpc-V1.zip/000"
  assert_success
  kill -TERM "$RUN_PID"
  wait "$RUNNER"
}

@test "bytes that differ from the published SHA-256 are refused, from the site, the mirror or a stale cache, and the next source is tried" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" other="$BATS_TEST_TMPDIR/other"
  # Another sound package of the same make: every test but the checksum passes it.
  "$ILVEX_ROOT/tests/fixtures/make-packages" "$other" --pages 4 > /dev/null
  local row where warns result
  for row in "primary:2:success" "both:3:failure"; do
    where=${row%%:*} warns=${row#*:} result=${warns#*:} warns=${warns%%:*}
    site_fill_back
    ln -sfn "$other/Ornavel-fonts.zip" "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
    if [ "$where" = both ]; then ln -sfn "$other/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"; fi
    run_installer ILVEX_ONLY=fonts
    "assert_$result"
    assert_line "@@warn Ornavel-fonts.zip from $MAIN_URL differs from its published SHA-256: refused"
    assert_equal "$(printf '%s\n' "$output" | grep -c 'differs from its published SHA-256')" "$warns"
    if [ "$where" = both ]; then
      assert_line "@@warn Ornavel-fonts.zip from $MIRROR_URL differs from its published SHA-256: refused"
      assert_line "@@error The fonts could not be downloaded. Nothing was changed."
    fi
  done
  ln -sfn "$PKG/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"

  # A stale cache: the key of the site's package, bytes of another. The joined package is
  # refused (here by the archive test, which comes first and says nothing), the cache entry
  # dropped, and the package fetched whole.
  site_fill_back
  main_of $((16777216 + 1048576))
  site_mode primary/rate=1m:zip
  stop_after_tail
  site_mode
  head -c 16777216 /dev/zero > "$cache/main.zip/000"
  : > "$CURL_LOG"
  run_installer ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 1
  assert [ ! -e "$cache" ]

  # No list on the primary site: said once, and the archives are tested as before. The mirror's
  # list is never asked for.
  site_fill_back
  mv "$SITE_WWW/primary/packages.sha256" "$BATS_TEST_TMPDIR/sums"
  run_installer ILVEX_ONLY=fonts
  mv "$BATS_TEST_TMPDIR/sums" "$SITE_WWW/primary/packages.sha256"
  assert_success
  assert_line "@@warn the packages' checksums could not be fetched from ilvex.example: the packages are tested as archives only"
  refute grep -q 'mirror.ilvex.example/ilvex-site/packages.sha256' "$CURL_LOG"

  # Offline: a folder that carries the list is checked against it.
  local off="$BATS_TEST_TMPDIR/offline"
  cp -R "$PKG" "$off"
  "$ILVEX_ROOT/tools/package-sums" "$other" > "$off/packages.sha256"
  run_installer ILVEX_ONLY=fonts ILVEX_SRC="$off"
  assert_failure 1
  assert_line "@@warn Ornavel-fonts.zip from $off differs from its published SHA-256: refused"
  assert_line "@@error No valid Ornavel-fonts.zip in $off. Nothing was changed."
  "$ILVEX_ROOT/tools/package-sums" "$off" > "$off/packages.sha256"
  run_installer ILVEX_ONLY=fonts ILVEX_SRC="$off"
  assert_success
}

# spoilt_main CASE OUT: the main package of $PKG spoilt, still a sound archive: "no-fonts" holds
# none of its fonts; "unpack-fails" has a font's name also as a folder, so unpacking it fails.
spoilt_main() {
  /usr/bin/python3 - "$PKG/Ornavel-fonts.zip" "$2" "$1" <<'PY'
import sys, zipfile
src, out, case = sys.argv[1:4]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, "w") as b:
    fonts = [i.filename for i in a.infolist() if i.filename.endswith(".ttf")]
    for info in a.infolist():
        if case != "no-fonts" or not info.filename.startswith("fonts/"):
            b.writestr(info, a.read(info))
    if case == "unpack-fails":
        b.writestr(fonts[0] + "/x.ttf", b"x")
PY
}

@test "a main package that came damaged is said to be so, found by its listing or by its unpacking; nothing changed" {
  local case f="$BATS_TEST_TMPDIR/spoilt.zip"
  mkdir -p "$MAC_FONTS"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  for case in no-fonts unpack-fails; do
    spoilt_main "$case" "$f"
    ln -sfn "$f" "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
    ln -sfn "$f" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
    site_sums
    run_installer ILVEX_ONLY=fonts
    assert_failure 1
    assert_line "@@error The font package Ornavel-fonts.zip from the site is damaged. Nothing was changed."
    assert_line "  Пакет шрифтов Ornavel-fonts.zip с сайта повреждён. Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам."
    refute_line --partial "could not be downloaded"
    # Nothing of it is kept for the next run.
    assert [ ! -e "$MAC_HOME/$CACHE_DIR_REL/main.zip" ]
    assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
    assert_tmp_gone
  done
  ln -sfn "$PKG/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
}

@test "a disk without room stops the run before the download, a disk that fills stops it as full, naming the folder; nothing changed" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" mnt="$MAC_HOME/Library/Caches"
  mkdir -p "$MAC_FONTS" "$mnt"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  main_of 3145728

  # Too little room, as df tells it: no range is asked for.
  printf '1024 %s\n' "$mnt" > "$MAC_STATE/switches/df-free"
  run_installer ILVEX_ONLY=fonts
  assert_failure 1
  assert_line --regexp "^@@error Not enough free space for the download in $cache: [0-9]+ MB are needed, 1 MB are free. Nothing was changed.\$"
  assert_line --regexp "Недостаточно места для загрузки в $cache"
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_tmp_gone

  # df says there is room, but the disk is a 1 MiB one: the writes fail, and that is what the
  # run says, not a network failure.
  printf '99999999 %s\n' "$mnt" > "$MAC_STATE/switches/df-free"
  curl_impatient_on
  mount -t tmpfs -o size=1m tmpfs "$mnt"
  run_installer ILVEX_ONLY=fonts
  umount "$mnt"
  assert_failure 1
  assert_line "@@error The disk of $cache became full during the download. Nothing was changed."
  assert_line "  Во время загрузки диск с папкой $cache заполнился. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз."
  refute_line --partial "Check the internet connection"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_tmp_gone
}

@test "a site that takes the requests and never answers: the window says so, each source is given up after its silence, the download after twice that" {
  main_of 2097152
  site_mode stall:zip
  # The watches scaled down from 60 s: the warning after a quarter, each source given up after
  # the whole, the download (the primary site and the release location at once, then the
  # mirror) after twice that.
  run mac env ILVEX_UI=1 ILVEX_ONLY=fonts ILVEX_STALL_SECONDS=4 /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_failure 1
  # Each source: first the warning, then given up; the mirror only after the primary site.
  local note="is not answering; after 4 s without a byte the next source is tried"
  local gone="has sent nothing for 4 s: it is given up, the next source is tried"
  # The mirror ends by its own silence, or on a slow machine, whose rounds take longer than
  # their second, by that of the whole download, whichever comes first.
  local mirror_end="@@warn mirror.ilvex.example $gone"
  if ! printf '%s\n' "$output" | grep -qxF -- "$mirror_end"; then
    mirror_end="@@warn no source has sent a byte for 8 s: the download is given up"
  fi
  in_order "@@warn ilvex.example $note" "@@warn ilvex.example $gone" \
    "@@warn mirror.ilvex.example $note" "$mirror_end" \
    "@@error The fonts could not be downloaded. Nothing was changed."
  in_order "@@warn downloads.ilvex.example $note" "@@warn downloads.ilvex.example $gone"
  assert_line --regexp '^@@pct 0 0 / 2 MB .*ilvex.example is not answering'
  # The primary site, given up for its ranges, is not asked again for the whole package.
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  assert_tmp_gone
  run pgrep -f "$MAC/"
  assert_failure
}

@test "the watches' setting takes only a whole number of seconds from 4 to 3600" {
  # Every package missing, curl impatient: each run ends soon after the setting is read.
  site_mode 404:zip
  curl_impatient_on
  local row value said
  for row in "3:yes" "4x:yes" "99999999999999999999:yes" "0060:no"; do
    value=${row%:*} said=${row#*:}
    run_installer ILVEX_ONLY=fonts ILVEX_STALL_SECONDS="$value"
    assert_failure 1
    if [ "$said" = yes ]; then
      assert_line "@@warn ILVEX_STALL_SECONDS is no whole number of seconds from 4 to 3600: 60 s are used"
    else
      refute_line --partial "ILVEX_STALL_SECONDS"
    fi
  done
}

@test "a run killed outright (kill -9) leaves no download running" {
  site_mode stall:zip
  start_install
  wait_for "pgrep -f '$MAC/.*main.zip/000' > /dev/null"
  kill -KILL "$RUN_PID"
  wait "$RUNNER"
  wait_for "! pgrep -f '$MAC/' > /dev/null"
}

@test "the uninstaller removes the cache's own folders, never a link or what it did not make" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" elsewhere="$BATS_TEST_TMPDIR/elsewhere"
  mkdir -p "$cache/main.zip" "$cache/qpc-V1.zip" "$elsewhere"
  printf 'x\n' > "$cache/main.zip/000"
  printf 'keep\n' > "$elsewhere/000"
  ln -s "$elsewhere" "$cache/qpc-V2.zip"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert [ ! -e "$cache/main.zip" ]
  assert [ ! -e "$cache/qpc-V1.zip" ]
  assert [ -L "$cache/qpc-V2.zip" ]
  assert_equal "$(cat "$elsewhere/000")" keep

  # Only the cache's own folders were in it: the folder goes too. A link in its place stays.
  rm "$cache/qpc-V2.zip"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert [ ! -e "$cache" ]
  ln -s "$elsewhere" "$cache"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert [ -L "$cache" ]
  assert_equal "$(cat "$elsewhere/000")" keep
}
