#!/usr/bin/env bats
# The uninstaller in a simulated Mac: what an install leaves, built by hand here, goes; what
# the user owns stays; it is silent and ends with status 0 whatever it finds.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"

setup() {
  stage_fresh
  mac_setup
  LABEL=${ILVEX_AGENT_LABEL:-$(sed -n 's/^ILVEX_AGENT_LABEL=//p' "$ILVEX_ROOT/tools/installers/product.conf")}
  APP="$MAC_HOME/Library/Application Support/Ornavel"
  WEF="$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents/wef"
  OLD="$MAC_HOME/Ornavel-old-fonts"
  AGENT="$MAC_HOME/Library/LaunchAgents/$LABEL.plist"
}

teardown() {
  mac_teardown
}

uninstall() {
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_output "Ilvex removed. Restart Word."
}

# Every path under the home folder with its kind, and the font manager's records.
account() {
  (cd "$MAC_HOME" && find . -printf '%y %p\n' | LC_ALL=C sort)
  mac_registered 2
  mac_registered 3
  mac_switched_off
}

# An agent of ours, loaded: a plist that runs nothing of note.
loaded_agent() {
  mkdir -p "${AGENT%/*}"
  cat > "$AGENT" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>$LABEL</string>
	<key>ProgramArguments</key>
	<array>
		<string>/bin/echo</string>
	</array>
</dict>
</plist>
EOF
  mac launchctl bootstrap "gui/$(id -u)" "$AGENT"
  mac_loaded "$LABEL"
}

@test "nothing installed: only the last line, nothing changed" {
  local before
  before=$(account)
  uninstall
  assert_equal "$(account)" "$before"
}

@test "a whole installation goes; the user's fonts, other add-ins and old copies stay" {
  mkdir -p "$MAC_FONTS/Ornavel" "$APP" "$WEF" "$OLD" "$MAC_FONTS/sub" "${MAC_WORDLIST%/*}"
  loaded_agent
  mac_font "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ScheherazadeNew-Regular
  mac_font "$MAC_FONTS/QPC-V1-p001.ttf" QPC-V1-p001
  mac_font "$MAC_FONTS/Mine.ttf" Mine-Regular
  mac_font "$MAC_FONTS/sub/x.ttf" Sub-X
  mac_font "$MAC_FONTS/Ornavel/Legacy.ttf" Legacy-Regular
  mac_font "$MAC_HOME/Library/Victim.ttf" Victim-Regular
  # A hand-deleted font of the list, still registered; the session registrations of 3.x.
  printf 'ScheherazadeNew-Regular.ttf\n\nQPC-V1-p001.ttf\nGone.ttf\n' > "$APP/fonts.txt"
  mac_register 2 "$MAC_HOME/Library/Fonts/Gone.ttf"
  mac_register 3 "$MAC_HOME/Library/Fonts/QPC-V1-p001.ttf"
  mac_register 3 "$MAC_HOME/Library/Fonts/Ornavel/Legacy.ttf"
  printf 'x' > "$APP/packages.txt"
  printf 'x' > "$APP/word-fonts.js"
  printf 'x' > "$APP/word-fonts.stamp"
  printf 'x' > "$APP/register-fonts.js"
  printf '<OfficeApp/>' > "$WEF/Ornavel.xml"
  printf '<OfficeApp/>' > "$WEF/other.xml"
  printf 'old' > "$OLD/old-addin-manifest.xml"
  printf '{"vm":1,"fl":[]}' > "$MAC_WORDLIST"
  mac chflags uchg "$MAC_WORDLIST"
  mac_word_place
  mac_word_start

  uninstall
  ! mac_loaded "$LABEL"
  [ ! -e "$AGENT" ] && [ -d "${AGENT%/*}" ]
  [ ! -e "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ] && [ ! -e "$MAC_FONTS/QPC-V1-p001.ttf" ]
  [ -e "$MAC_FONTS/Mine.ttf" ] && [ -e "$MAC_FONTS/sub/x.ttf" ] && [ -e "$MAC_HOME/Library/Victim.ttf" ]
  [ ! -e "$MAC_FONTS/Ornavel" ] && [ ! -e "$APP" ]
  [ ! -e "$WEF/Ornavel.xml" ] && [ -e "$WEF/other.xml" ]
  [ ! -e "$MAC_WORDLIST" ]
  assert_equal "$(cat "$OLD/old-addin-manifest.xml")" "old"
  # Word keeps running: the last line asks the user to restart it.
  mac_word_running
  run mac_registered 2
  refute_output --partial "$MAC_HOME"
  run mac_registered 3
  refute_output --partial "$MAC_HOME"

  # A second run finds nothing and changes nothing.
  mac_word_stop
  local before
  before=$(account)
  uninstall
  assert_equal "$(account)" "$before"
}

@test "damaged lists: lines that are no file names are skipped with one notice, the others' fonts all go" {
  local long case lines skipped
  long=$(head -c 300 /dev/zero | tr '\0' a)
  while IFS='|' read -r case lines skipped; do
    mkdir -p "$APP" "$MAC_FONTS/sub"
    mac_font "$MAC_FONTS/sub/x.ttf" Sub-X
    mac_font "$MAC_HOME/Library/Victim.ttf" Victim-Regular
    mac_font "$MAC_FONTS/Listed.ttf" Listed-Regular
    mac_font "$MAC_FONTS/Other.ttf" Other-Regular
    mac_register 3 "$MAC_FONTS/Other.ttf"
    # shellcheck disable=SC2059 # the table's lines are printf formats
    printf "$lines" "$MAC_HOME" "$long" > "$APP/fonts.txt"
    run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
    assert_success
    if [ "$skipped" = 0 ]; then
      assert_output "Ilvex removed. Restart Word."
    else
      assert_output "fonts.txt: $skipped lines that are no file names were skipped
Ilvex removed. Restart Word."
    fi
    [ ! -e "$MAC_FONTS/Listed.ttf" ] && [ ! -e "$MAC_FONTS/Other.ttf" ] || fail "$case: a listed font stays"
    [ -e "$MAC_FONTS/sub/x.ttf" ] && [ -e "$MAC_HOME/Library/Victim.ttf" ] || fail "$case: deleted outside"
    run mac_registered 3
    refute_output --partial Other.ttf
  done <<'CASES'
paths|Listed.ttf\n../Victim.ttf\nsub/x.ttf\n.\n..\n/\n%s/Library/Victim.ttf\nOther.ttf\n%.0s|6
CR LF line ends|Listed.ttf\r\n\r\nOther.ttf\r\n%.0s%.0s|0
longer than a file name|Listed.ttf\n%.0s%s.ttf\nOther.ttf|1
a NUL or a control byte|Listed.ttf\nsub\000x.ttf\nVictim\001.ttf\nOther.ttf\n%.0s%.0s|2
CASES
}

@test "a font that cannot be deleted stays listed: the list keeps naming exactly what is left" {
  mkdir -p "$APP"
  local name
  for name in A.ttf B.ttf Stuck.ttf; do mac_font "$MAC_FONTS/$name" "${name%.ttf}-Regular"; done
  printf 'A.ttf\nStuck.ttf\nB.ttf\n' > "$APP/fonts.txt"
  printf 'state\n' > "$APP/packages.txt"
  # A read-only bind mount of the one file, in a mount namespace of the run's own.
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run unshare --mount --propagation private -- /bin/bash -c \
    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' _ \
    "$MAC_FONTS/Stuck.ttf" "$MACOS_DIR/sandbox" "$MAC" /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_line "Failed during: deleting fonts in $MAC_HOME/Library/Fonts; not deleted, and still listed in $APP/fonts.txt:"
  # The same in the installer's other languages.
  assert_line "Бажарилмади: $MAC_HOME/Library/Fonts папкасидаги шрифтларни ўчириш; улар ўчирилмади ва $APP/fonts.txt рўйхатида қолди:"
  assert_line "Сбой при выполнении: удаление шрифтов в $MAC_HOME/Library/Fonts; они не удалены и остаются в списке $APP/fonts.txt:"
  assert_line "فشل أثناء: حذف الخطوط في $MAC_HOME/Library/Fonts؛ لم تُحذف وما زالت مدرجة في $APP/fonts.txt:"
  assert_line "  Stuck.ttf"
  assert_line --index $((${#lines[@]} - 1)) "Ilvex removed. Restart Word."
  assert [ ! -e "$MAC_FONTS/A.ttf" ]
  assert [ ! -e "$MAC_FONTS/B.ttf" ]
  assert [ -f "$MAC_FONTS/Stuck.ttf" ]
  assert_equal "$(cat "$APP/fonts.txt")" "Stuck.ttf"
  assert_equal "$(ls -A "$APP")" "fonts.txt"

  # Once it can be deleted, the next removal takes it and the folder.
  uninstall
  assert [ ! -e "$MAC_FONTS/Stuck.ttf" ]
  assert [ ! -e "$APP" ]
}

@test "a support folder without a font list: no font is deleted, the folder goes" {
  mkdir -p "$APP"
  mac_font "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ScheherazadeNew-Regular
  printf 'x' > "$APP/packages.txt"
  uninstall
  [ -e "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
  [ ! -e "$APP" ]
}

# stop_shims SIGNAL POINT: stand-in tools that stop the uninstaller (its pid is in the account's
# lock) with SIGNAL once, at POINT: "manager" while its first font manager script runs (the
# script then waits until the uninstaller has gone, and notes in "held" if it outlived that
# wait), or "deletion" half-way through the batch of deletions (the first half of the fonts
# deleted, then the signal, and the rest left as a killed rm leaves them). SHIM_PATH is the
# PATH that puts them first.
stop_shims() {
  local shim="$BATS_TEST_TMPDIR/shim" real_rm
  real_rm=$(command -v rm)
  mkdir -p "$shim"
  rm -rf "$BATS_TEST_TMPDIR/stopped" "$BATS_TEST_TMPDIR/held"
  cat > "$shim/osascript" <<SH
#!/bin/bash
case " \$* " in
  *" urls 3 "*)
    if [ $2 = manager ] && mkdir $(printf '%q' "$BATS_TEST_TMPDIR/stopped") 2> /dev/null; then
      pid=\$(cat "\$HOME/Library/Ornavel-setup.lock/pid")
      kill -$1 "\$pid"
      n=0
      while kill -0 "\$pid" 2> /dev/null && [ "\$n" -lt 200 ]; do sleep 0.1; n=\$((n + 1)); done
      if [ "\$n" -ge 200 ]; then : > $(printf '%q' "$BATS_TEST_TMPDIR/held"); fi
      exit 0
    fi ;;
esac
exec $(printf '%q' "$MACOS_DIR/bin/osascript") "\$@"
SH
  cat > "$shim/rm" <<SH
#!/bin/bash
fonts=()
for a in "\$@"; do
  case "\$a" in $(printf '%q' "$MAC_FONTS")/*) fonts+=("\$a") ;; esac
done
if [ $2 = deletion ] && [ \${#fonts[@]} -gt 1 ] && mkdir $(printf '%q' "$BATS_TEST_TMPDIR/stopped") 2> /dev/null; then
  $(printf '%q' "$real_rm") -f "\${fonts[@]:0:\$((\${#fonts[@]} / 2))}"
  kill -$1 "\$(cat "\$HOME/Library/Ornavel-setup.lock/pid")"
  exit 1
fi
exec $(printf '%q' "$real_rm") "\$@"
SH
  chmod +x "$shim/osascript" "$shim/rm"
  SHIM_PATH="$shim:$MACOS_DIR/bin:$PATH"
}

# An installation of six fonts, one of its list's entries already gone.
six_fonts() {
  local name
  mkdir -p "$APP" "$WEF"
  : > "$APP/fonts.txt"
  for name in A B C D E F; do
    mac_font "$MAC_FONTS/$name.ttf" "$name-Regular"
    printf '%s.ttf\n' "$name" >> "$APP/fonts.txt"
  done
  printf 'Gone.ttf\n' >> "$APP/fonts.txt"
  printf 'state\n' > "$APP/packages.txt"
  printf '<OfficeApp/>' > "$WEF/Ornavel.xml"
}

# on_disk: the fonts in ~/Library/Fonts, one name a line.
on_disk() {
  (cd "$MAC_FONTS" && ls -1 | LC_ALL=C sort)
}

@test "a stop ends the removal at once at a safe point; the list names exactly the fonts left, and the next run finishes" {
  local row sig code point
  for row in TERM:143:manager INT:130:manager HUP:129:manager TERM:143:deletion INT:130:deletion; do
    IFS=: read -r sig code point <<< "$row"
    six_fonts
    stop_shims "$sig" "$point"
    # Into a file: bats' run loses what a command that ended by INT printed.
    status=0
    mac env PATH="$SHIM_PATH" /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh" \
      > "$BATS_TEST_TMPDIR/out" 2>&1 || status=$?
    assert_equal "$status" "$code"
    run cat "$BATS_TEST_TMPDIR/out"
    assert [ ! -e "$BATS_TEST_TMPDIR/held" ]
    assert_line "@@error The removal was stopped before it was complete. Run it again to remove the rest."
    assert_line "Удаление остановлено, не завершившись. Запустите его ещё раз, чтобы удалить остальное."
    refute_line "Ilvex removed. Restart Word."
    if [ "$point" = manager ]; then
      assert_equal "$(on_disk | tr '\n' ' ')" "A.ttf B.ttf C.ttf D.ttf E.ttf F.ttf "
    else
      assert_equal "$(on_disk | tr '\n' ' ')" "D.ttf E.ttf F.ttf "
    fi
    # No deletion after the stop: what the list names is exactly what is on disk.
    assert_equal "$(LC_ALL=C sort "$APP/fonts.txt")" "$(on_disk)"
    assert [ -f "$APP/packages.txt" ]
    assert [ -f "$WEF/Ornavel.xml" ]
    assert [ ! -e "$APP/removing" ]
    assert [ ! -e "$MAC_HOME/Library/Ornavel-setup.lock" ]
    run find "$MAC/tmp" -mindepth 1 -maxdepth 1 -name 'ilvex-*'
    assert_output ""

    uninstall
    assert_equal "$(on_disk)" ""
    assert [ ! -e "$APP" ]
    assert [ ! -e "$WEF/Ornavel.xml" ]
  done
}

@test "a removal killed outright half-way: the next install brings its list up to date, and its folder goes" {
  six_fonts
  stop_shims KILL deletion
  run mac env PATH="$SHIM_PATH" /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_equal "$status" 137
  assert [ -d "$APP/removing" ]
  run find "$MAC/tmp" -mindepth 1 -maxdepth 1 -name 'ilvex-uninstall.*'
  refute_output ""

  small_packages "$BATS_TEST_TMPDIR/pkg"
  run_installer ILVEX_SRC="$BATS_TEST_TMPDIR/pkg" ILVEX_ONLY=word
  assert_success
  assert_line "@@warn The removal stopped last time was not complete: the list of installed fonts now names only those still installed"
  assert_equal "$(cat "$APP/fonts.txt")" "$(printf 'D.ttf\nE.ttf\nF.ttf')"
  assert [ ! -e "$APP/removing" ]
  assert_tmp_gone
}

@test "leftovers: a killed run's temporary folder goes, one in use or not this user's stays" {
  local dead live
  mkdir -p "$MAC/tmp"
  sh -c 'exit 0' &
  dead=$!
  wait "$dead"
  # Without bats' descriptor 3, which would hold bats for its 300 s after a failure.
  sleep 300 3>&- &
  live=$!
  mkdir "$MAC/tmp/ilvex-setup.dead1" "$MAC/tmp/ilvex-uninstall.dead2" "$MAC/tmp/ilvex-setup.live" \
    "$MAC/tmp/ilvex-setup.young" "$MAC/tmp/ilvex-setup.other" "$MAC/tmp/ilvex-setup-native"
  printf '%s\n' "$dead" > "$MAC/tmp/ilvex-setup.dead1/.owner"
  printf '%s\n' "$dead" > "$MAC/tmp/ilvex-uninstall.dead2/.owner"
  printf '%s\n' "$dead" > "$MAC/tmp/ilvex-setup-native/.owner"
  printf '%s\n' "$live" > "$MAC/tmp/ilvex-setup.live/.owner"
  printf '%s\n' "$dead" > "$MAC/tmp/ilvex-setup.other/.owner"
  chown -R 65534 "$MAC/tmp/ilvex-setup.other"
  uninstall
  kill "$live"
  run ls "$MAC/tmp"
  assert_output "$(printf '%s\n' ilvex-setup-native ilvex-setup.live ilvex-setup.other ilvex-setup.young)"
}

@test "without a temporary folder no font is deleted, and the list stays naming them" {
  six_fonts
  run mac env TMPDIR="$MAC/none" /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_line "Failed during: making a temporary folder in $MAC/none; not deleted, and still listed in $APP/fonts.txt:"
  assert_line "Сбой при выполнении: создание временной папки в $MAC/none; они не удалены и остаются в списке $APP/fonts.txt:"
  assert_line "  A.ttf"
  assert_equal "$(on_disk | tr '\n' ' ')" "A.ttf B.ttf C.ttf D.ttf E.ttf F.ttf "
  assert_equal "$(cat "$APP/fonts.txt")" "$(on_disk)"
}
