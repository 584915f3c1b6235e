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
