#!/usr/bin/env bats
# Downloads without a network: every source refused or silent from the first answer on, with
# curl's own retries and its messages.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
}

@test "no network: both warnings, the error line, status 1, and nothing installed changed" {
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror --refuse rel
  mkdir -p "$MAC_FONTS" "$SUPPORT"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  printf 'Old.ttf\n' > "$SUPPORT/fonts.txt"
  printf 'qpc-V1.zip 1 "e"\n' > "$SUPPORT/packages.txt"
  curl_impatient_on "$MAIN_URL"

  run_installer ILVEX_ONLY=fonts
  assert_failure 1
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_line "@@warn could not get a valid zip from $MIRROR_URL"
  assert_line "@@error The fonts could not be downloaded. Nothing was changed."
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_line "  تعذّر تنزيل الخطوط ولم يتغيّر شيء. تحقّق من الاتصال بالإنترنت وأعد تشغيل الأمر."
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  # Every whole-file download asks for five tries, two seconds apart, on every error. This test
  # runs them as they are for the main package, the one download of all the suites that does
  # (the others' are made short).
  assert_equal "$(grep -c -- "--retry 4 --retry-delay 2 --retry-all-errors -D .* -o .* $MAIN_URL\$" "$CURL_LOG")" 1
  assert_equal "$(grep -c -- "--retry 4 --retry-delay 2 --retry-all-errors -D .* -o .* $MIRROR_URL\$" "$CURL_ASKED")" 1
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_equal "$(cat "$SUPPORT/fonts.txt")" Old.ttf
  assert_equal "$(cat "$SUPPORT/packages.txt")" 'qpc-V1.zip 1 "e"'
  assert_tmp_gone
}

@test "curl's own messages reach the output as whole lines while many downloads fail at once" {
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror --refuse rel
  curl_impatient_on --retry-once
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
