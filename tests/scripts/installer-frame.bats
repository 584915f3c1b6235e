#!/usr/bin/env bats
# The installer's frame: the selection, the step numbering, both output modes, the stop when
# the main package is missing, and the temporary folder on every way out. Offline runs, from a
# small package folder.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"

setup_file() {
  PKG="$BATS_FILE_TMPDIR/pkg"
  export PKG
  small_packages "$PKG"
}

setup() {
  mac_setup
}

teardown() {
  mac_teardown
}

# wait_first_step OUT: until the run writing OUT in the background has begun its first step
# (ten seconds at the most).
wait_first_step() {
  local i
  for ((i = 0; i < 100; i++)); do
    if grep -q '^@@step 1 ' "$1" 2> /dev/null; then break; fi
    sleep 0.1
  done
}

@test "without ILVEX_ONLY both components run as six steps, in order" {
  run_installer ILVEX_SRC="$PKG"
  assert_success
  assert_equal "$(step_lines)" "@@step 1 6 download
@@step 2 6 scan
@@step 3 6 fonts
@@step 4 6 qpc
@@step 5 6 word
@@step 6 6 wordfonts"
  assert_equal "$(progress_lines | tail -n 1)" "@@done"
  assert_line "  Checking the font packages"
  assert_line "  Word's font list"
  assert_line --regexp '^━━━ 6/6 ━{34} [0-9]{2}:[0-9]{2}$'
  assert_line --regexp '^━━━ Done in 0 min [0-9]{2} s ━{27}$'
  assert [ -f "$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml" ]
  assert_tmp_gone
}

@test "ILVEX_ONLY=word runs the add-in alone and touches no font" {
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  assert_success
  assert_equal "$(step_lines)" "@@step 1 1 word"
  assert_equal "$(progress_lines | tail -n 1)" "@@done"
  assert_line --partial "Open Word: Home → Ilvex."
  assert [ ! -e "$MAC_FONTS" ]
  assert [ ! -e "$MAC_HOME/Library/Application Support/Ornavel" ]
  assert_tmp_gone
}

# selection ONLY: what the frame selects for ILVEX_ONLY=ONLY (the installer's functions,
# sourced, without a run): the step count, then the selected ids.
selection() {
  stage_fresh
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run mac env ILVEX_UI=1 ILVEX_ONLY="$1" /bin/bash -c '. "$1"; frame_start
    printf "%s" "$STEPS"
    for id in fonts word; do if want "$id"; then printf " %s" "$id"; fi; done
    echo' _ "$ILVEX_STAGE/embed/mac.sh"
}

@test "the selection takes ids whole and in their case; an unknown id selects nothing; a blank drops the id after it" {
  local only expected
  while IFS='|' read -r only expected; do
    selection "$only"
    assert_success
    assert_output "$expected"
  done <<'CASES'
|6 fonts word
fonts|5 fonts
word|1 word
word,fonts|6 fonts word
fonts, word|5 fonts
x|0
Fonts|0
font|0
CASES
  assert_tmp_gone

  # Nothing selected: the run only says it is done.
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=x
  assert_success
  assert_equal "$(progress_lines)" "@@done"
  assert_line --partial "━━━ Done in"
}

@test "ILVEX_UI other than 1 is the terminal: colours and not one progress line" {
  local esc
  esc=$(printf '\033')
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word ILVEX_UI=true
  assert_success
  refute_line --regexp '^@@'
  assert_output --partial "${esc}[36m${esc}[1m━━━ 1/1 "
  assert_output --partial "${esc}[32m✓ Home -> Ilvex${esc}[0m"
  assert_output --partial "${esc}[1mOpen Word: Home → Ilvex.${esc}[0m"
}

@test "UI mode prints no escape sequence; the script runs from standard input, as with curl | bash" {
  stage_fresh
  run mac env ILVEX_UI=1 ILVEX_SRC="$PKG" ILVEX_ONLY=word /bin/bash < "$ILVEX_STAGE/embed/mac.sh"
  assert_success
  assert_line "@@step 1 1 word"
  assert_line "@@done"
  refute_output --partial "$(printf '\033')"
}

@test "offline without a sound main package: one error line, the notice, status 1, nothing changed" {
  local src="$BATS_TEST_TMPDIR/src"
  mkdir -p "$src" "$MAC_FONTS" "$MAC_HOME/Library/Application Support/Ornavel"
  cp "$PKG"/Ornavel-QPC-V1-fonts.zip "$src/"
  printf '<html>not a zip</html>\n' > "$src/Ornavel-fonts.zip"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  printf 'Old.ttf\n' > "$MAC_HOME/Library/Application Support/Ornavel/fonts.txt"

  run_installer ILVEX_SRC="$src"
  assert_failure 1
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_line "@@error No valid Ornavel-fonts.zip in $src. Nothing was changed."
  assert_line "@@warn no valid Ornavel-fonts.zip in $src"
  assert_line "  The fonts could not be downloaded. Nothing was changed. Check the internet connection and run the command again."
  assert_line "  Шрифты не скачались, ничего не изменено. Проверьте интернет и запустите команду ещё раз."
  refute_line "@@done"
  refute_line --regexp '^@@step 2 '
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" "mine"
  assert_equal "$(fonts_list)" "Old.ttf"
  assert_tmp_gone
}

@test "a failure ends the run with one error line that names what failed" {
  # The installed font list cannot be written where a folder stands in its place.
  mkdir -p "$MAC_HOME/Library/Application Support/Ornavel/fonts.txt"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_failure
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_line "@@error Failed during: replacing $MAC_HOME/Library/Application Support/Ornavel/fonts.txt: a folder stands in its place. The previous installation was put back."
  refute_line --partial "exit code"
  refute_line "@@done"
  assert_tmp_gone
}

@test "a failure text stays whole whatever its paths hold: a line feed in one is written as \\n" {
  local path="$MAC_HOME/odd
name/fonts.txt"
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run mac env ILVEX_UI=1 /bin/bash -c '. "$1"; frame_start; fail_during "writing $2"' _ \
    "$ILVEX_STAGE/embed/mac.sh" "$path"
  assert_failure 1
  local shown="$MAC_HOME/odd\\nname/fonts.txt"
  assert_equal "$(progress_lines)" "@@error Failed during: writing $shown. Nothing was changed."
  assert_equal "$(printf '%s\n' "$output" | tail -n 4 | sed -e 's/txt\..*/txt/')" "$(printf '  %s\n' "Failed during: writing $shown" \
    "Бажарилмади: writing $shown" "Сбой при выполнении: writing $shown" "فشل أثناء: writing $shown")"
  # The full disk's message too.
  local folder="$MAC_HOME/odd
name"
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run mac env ILVEX_UI=1 /bin/bash -c '. "$1"; frame_start; disk_full "$2"' _ \
    "$ILVEX_STAGE/embed/mac.sh" "$folder"
  assert_failure 1
  shown="$MAC_HOME/odd\\nname"
  assert_equal "$(printf '%s\n' "$output" | tail -n 4 | sed -e 's/\. .*//')" "$(printf '  %s\n' \
    "There is no room left on the disk of $shown" "$shown жойлашган дискда бўш жой қолмади" \
    "На диске папки $shown не осталось места" "لم تبقَ مساحة على قرص المجلد $shown")"
}

@test "the exit handler cannot fail a complete run: a temporary folder that resists its first removal still goes" {
  # As a read-only folder from a package makes rm fail for a user (not for root, who runs here).
  local shim="$BATS_TEST_TMPDIR/shim"
  mkdir -p "$shim"
  cat > "$shim/rm" <<SH
#!/bin/bash
for a in "\$@"; do
  case "\$a" in
    "$MAC/tmp/ilvex-setup."*/*) ;;
    "$MAC/tmp/ilvex-setup."*)
      if [ ! -e "$BATS_TEST_TMPDIR/refused" ]; then
        : > "$BATS_TEST_TMPDIR/refused"
        echo "rm: cannot remove '\$a/x-main/ro': Permission denied" >&2
        exit 1
      fi ;;
  esac
done
exec /bin/rm "\$@"
SH
  chmod +x "$shim/rm"
  run_installer PATH="$shim:$MACOS_DIR/bin:$PATH" ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@done"
  refute_line --partial "@@error"
  assert [ -e "$BATS_TEST_TMPDIR/refused" ]
  assert_tmp_gone
}

@test "a run ended by a signal cleans up and ends by that signal, without an error line" {
  echo 30 > "$MAC_STATE/switches/system_profiler-delay"
  local pidfile="$BATS_TEST_TMPDIR/pid" out="$BATS_TEST_TMPDIR/out"
  stage_fresh
  mac env ILVEX_UI=1 ILVEX_SRC="$PKG" /bin/bash -c \
    '/bin/bash "$1" > "$2" 2>&1 & echo $! > "$3"; wait $!; echo "status $?" >> "$2"' \
    _ "$ILVEX_STAGE/embed/mac.sh" "$out" "$pidfile" &
  local runner=$! i
  # Stopped while its font scan runs in the background (the scan's output file is there).
  for ((i = 0; i < 300; i++)); do
    if compgen -G "$MAC/tmp/ilvex-setup.*/fonts.json" > /dev/null; then break; fi
    sleep 0.1
  done
  compgen -G "$MAC/tmp/ilvex-setup.*/fonts.json" > /dev/null || fail "the font scan never started"
  kill -TERM "$(cat "$pidfile")"
  wait "$runner"
  run cat "$out"
  assert_line "status 143"
  refute_line --partial "@@error"
  assert_tmp_gone
  assert [ ! -e "$MAC_HOME/Library/Ornavel-setup.lock" ]
  run pgrep -f "$MAC/"
  assert_failure
}

@test "one run at a time: a second installer and an uninstaller change nothing while one installs" {
  # The first run holds the lock while its font scan is held, until the others have been refused.
  local hold="$MAC_STATE/switches/system_profiler-delay"
  echo hold > "$hold"
  local out="$BATS_TEST_TMPDIR/out" lock="$MAC_HOME/Library/Ornavel-setup.lock"
  stage_fresh
  mac env ILVEX_UI=1 ILVEX_SRC="$PKG" ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh" > "$out" 2>&1 3>&- &
  local first=$!
  wait_first_step "$out"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  assert_failure 1
  assert_equal "$(progress_lines)" "@@error Another Ilvex installation or removal is running for this user. Nothing was changed."
  assert_line "  Для этого пользователя уже идёт другая установка или удаление Ilvex. Ничего не изменено. Дождитесь её окончания и попробуйте снова."
  assert_line "  Lock: $lock"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_failure 1
  assert_line --index 0 "@@error Another Ilvex installation or removal is running for this user. Nothing was removed."
  refute_line "Ilvex removed. Restart Word."

  rm "$hold"
  wait "$first"
  run cat "$out"
  assert_line "@@done"
  assert [ ! -e "$lock" ]
  assert [ ! -e "$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml" ]
  assert_equal "$(fonts_list | grep -c .)" "$(find "$MAC_FONTS" -maxdepth 1 -type f | grep -c .)"
}

@test "a run from Finder respects the lock of a run from a German Terminal" {
  # The Mac's ps writes a start time in the caller's locale: the lock compares it in one locale.
  local loc="$BATS_TEST_TMPDIR/locales" hold="$MAC_STATE/switches/system_profiler-delay"
  local out="$BATS_TEST_TMPDIR/out"
  mkdir -p "$loc"
  localedef -i de_DE -f UTF-8 "$loc/de_DE.UTF-8" 2> /dev/null || true
  [ "$(LOCPATH="$loc" LC_ALL=de_DE.UTF-8 date -d @0 +%a)" = Do ] || skip "no German locale here"
  echo hold > "$hold"
  stage_fresh
  mac env -u LC_ALL -u LC_TIME LOCPATH="$loc" LANG=de_DE.UTF-8 ILVEX_UI=1 ILVEX_SRC="$PKG" \
    ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh" > "$out" 2>&1 3>&- &
  local first=$!
  wait_first_step "$out"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  rm "$hold"
  wait "$first"
  assert_failure 1
  assert_equal "$(progress_lines)" "@@error Another Ilvex installation or removal is running for this user. Nothing was changed."
}

@test "a lock whose owner is gone is taken over" {
  local lock="$MAC_HOME/Library/Ornavel-setup.lock" dead
  /bin/true &
  dead=$!
  wait "$dead"
  mkdir -p "$lock"
  printf '%s\n' "$dead" > "$lock/pid"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  assert_success
  assert [ ! -e "$lock" ]
  mkdir -p "$lock"
  printf '%s\n' "$dead" > "$lock/pid"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_output "Ilvex removed. Restart Word."
  assert [ ! -e "$lock" ]
}

@test "a lock whose pid now belongs to another process is taken over; so are its temporary folders" {
  local lock="$MAC_HOME/Library/Ornavel-setup.lock" other tmp="$MAC/tmp"
  sleep 600 &
  other=$!
  mkdir -p "$lock"
  printf '%s\n' "$other" > "$lock/pid"
  printf 'Thu Jan  1 00:00:00 1970\n' > "$lock/started"
  # Temporary folders: a killed run's (its pid reused), a live run's, and another program's.
  mkdir -p "$tmp/ilvex-setup.dead" "$tmp/ilvex-setup.live" "$tmp/other.keep"
  printf '%s\nThu Jan  1 00:00:00 1970\n' "$other" > "$tmp/ilvex-setup.dead/.owner"
  printf '%s\n%s\n' "$other" "$(ps -o lstart= -p "$other" | sed -e 's/  */ /g' -e 's/^ //' -e 's/ $//')" \
    > "$tmp/ilvex-setup.live/.owner"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  kill "$other"
  assert_success
  assert [ ! -e "$lock" ]
  assert [ ! -e "$tmp/ilvex-setup.dead" ]
  assert [ -d "$tmp/ilvex-setup.live" ]
  assert [ -d "$tmp/other.keep" ]
}
