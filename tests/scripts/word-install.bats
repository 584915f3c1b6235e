#!/usr/bin/env bats
# Whole offline installs in a simulated Mac: the fonts, the add-in, Word's list completed and
# the login agent loaded; then the uninstaller takes it all back but the old-fonts folder.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/wordfonts-helpers.bash"

setup_file() {
  stage_fresh
  # The same arguments as the CTest fixture, so that its cache serves both.
  "$ILVEX_ROOT/tests/fixtures/make-packages" "$ILVEX_BUILD/fixtures/packages" --pages 12 \
    --manifest "$ILVEX_STAGE/web/manifest.xml" > /dev/null
}

setup() {
  mac_setup
  PKG="$ILVEX_BUILD/fixtures/packages"
  LABEL=${ILVEX_AGENT_LABEL:-$(sed -n 's/^ILVEX_AGENT_LABEL=//p' "$ILVEX_ROOT/tools/installers/product.conf")}
}

teardown() {
  mac_teardown
}

# install [ONLY]: an offline install in UI mode that must end well.
install() {
  run mac env ILVEX_UI=1 ILVEX_ONLY="${1:-fonts,word}" ILVEX_SRC="$PKG" \
    /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_success
  assert_line "@@done"
  refute_line --partial "@@error"
}

agent_file() {
  printf '%s\n' "$MAC_HOME/Library/LaunchAgents/$LABEL.plist"
}

# The agent's file as launchd reads it: every key and value, in the file's order.
agent_plist() {
  /usr/bin/python3 - "$(agent_file)" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    text = f.read()
assert text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN"')
for key, value in plistlib.loads(text, fmt=plistlib.FMT_XML).items():
    print(key, "=", value)
PY
}

# Regular files and links under the home folder, and the font manager's records.
account() {
  (cd "$MAC_HOME" && find . ! -type d | LC_ALL=C sort)
  mac_registered 2
  mac_registered 3
  mac_switched_off
}

@test "a whole install, then the uninstall leaves the account as it was but the old copies" {
  mac_font "$MAC_FONTS/Mine.ttf" Mine-Regular Mine
  mac_font "$MAC_FONTS/Old/Copy.ttf" ScheherazadeNew-Regular "Scheherazade New"
  mac_word_place
  mac_word_cut 3
  mac_word_rebuild
  local before
  before=$(account | grep -v -e '/Old/Copy.ttf$' -e '/systemfontmetadata.json$')

  install
  assert_line "@@ok Home -> Ilvex"
  assert_line --regexp '^@@ok Word font list: [0-9]+ faces \([1-9][0-9]* added, 0 removed\)$'
  # Every installed font is in Word's list, which is flagged against Word's next rebuild.
  mac_flagged "$MAC_WORDLIST"
  local listed
  listed=$(list_py '"\n".join(sorted(r["p"] for r in d["fl"]))')
  while IFS= read -r name; do
    [[ "$listed" == *"$MAC_FONTS/$name"* ]] || fail "not in Word's list: $name"
  done < "$MAC_HOME/Library/Application Support/Ornavel/fonts.txt"
  [[ "$listed" == *"$MAC_FONTS/Mine.ttf"* ]]

  # The agent: loaded, its file as launchd reads it, and its own run at load found the list done.
  mac_loaded "$LABEL"
  run agent_plist
  assert_output "$(cat <<EOF
Label = $LABEL
ProgramArguments = ['/usr/bin/osascript', '-l', 'JavaScript', '$MAC_HOME/Library/Application Support/Ornavel/word-fonts.js']
RunAtLoad = True
WatchPaths = ['$MAC_WORDLIST', '$MAC_FONTS', '/Library/Fonts']
EOF
)"
  run mac_agent_log "$LABEL"
  assert_output "nothing to do"

  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_output "Ilvex removed. Restart Word."
  ! mac_loaded "$LABEL"
  [ -f "$MAC_HOME/Ornavel-old-fonts/Copy.ttf" ]
  assert_equal "$(account | grep -v -e '/Ornavel-old-fonts/')" "$before"
}

@test "an agent launchd refuses is a warning in launchctl's own words; the install completes" {
  mac_word_place
  mac_word_rebuild
  printf 'Bootstrap failed: 125: Domain does not support specified action\n' \
    > "$MAC_STATE/switches/launchctl-bootstrap-fails"
  install
  assert_line "@@warn login agent not loaded: Bootstrap failed: 125: Domain does not support specified action"
  ! mac_loaded "$LABEL"
}

@test "installing twice leaves one agent; an add-in install leaves the agent alone" {
  mac_word_place
  mac_word_rebuild
  install
  install
  assert_line "@@ok nothing to do"
  mac_loaded "$LABEL"
  assert_equal "$(ls "$MAC_STATE"/launchd/*.plist)" "$MAC_STATE/launchd/$LABEL.plist"
  [ ! -s "$MAC_STATE/launchd/errors" ]

  local js="$MAC_HOME/Library/Application Support/Ornavel/word-fonts.js"
  cp "$(agent_file)" "$BATS_TEST_TMPDIR/agent"
  printf '// an earlier copy\n' >> "$js"
  cp "$js" "$BATS_TEST_TMPDIR/js"
  install word
  mac_loaded "$LABEL"
  cmp "$(agent_file)" "$BATS_TEST_TMPDIR/agent"
  cmp "$js" "$BATS_TEST_TMPDIR/js"
}

@test "Word never started, home path with a quote, a blank and &: the agent completes the list later" {
  mac_teardown
  mkdir -p "$BATS_TEST_TMPDIR/it's a & b"
  BATS_TEST_TMPDIR="$BATS_TEST_TMPDIR/it's a & b" mac_setup
  install fonts
  assert_line "@@ok Word has not been started yet"
  mac_loaded "$LABEL"
  run agent_plist
  assert_line --index 1 --partial "/it's a & b/mac/home/Library/Application Support/Ornavel/word-fonts.js"

  # Word's first start writes its cut list, a watched path: the agent runs and completes it.
  mac_word_place
  mac_word_cut 3
  mac_word_rebuild
  mac_kickstart "$LABEL"
  mac_flagged "$MAC_WORDLIST"
  run list_py 'd["fc"] > 3 and len(d["fl"]) > 3'
  assert_output true
  run mac_agent_log "$LABEL"
  assert_line --regexp '^Word font list: [0-9]+ faces \([1-9][0-9]* added, 0 removed\)$'
}

@test "Word's folders refused: a warning in four languages, the run goes on, the summary says what is missing" {
  mac_word_place
  mac_word_rebuild
  # The add-in's folder cannot be made; the completion script may not change Word's container.
  local docs="$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents"
  printf 'in the way\n' > "$docs"
  : > "$MAC_STATE/switches/word-refused"
  cp "$MAC_WORDLIST" "$BATS_TEST_TMPDIR/list"

  install
  assert_line "@@warn The Word add-in could not be placed in Word's folder. If macOS asked whether this program may access Word's data, allow it in System Settings → Privacy & Security, then run the installer again."
  assert_line --partial "    Не удалось поместить надстройку в папку Word. Если macOS спрашивала о доступе"
  assert_line "@@warn Word's font list could not be completed. If macOS asked whether this program may access Word's data, allow it in System Settings → Privacy & Security, then run the installer again."
  assert_line --partial "    تعذّر استكمال قائمة الخطوط في Word. إذا سألك macOS"
  refute_line "@@ok Home -> Ilvex"
  # Every step after them ran: the agent is loaded and the check is done.
  assert_line "@@step 6 6 wordfonts"
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
  mac_loaded "$LABEL"
  assert_equal "$(printf '%s\n' "$output" | sed -n '/━━━ Done in/,$p' | grep -e '^  Not' -e '^  Не ')" \
    "  Not installed: the Word add-in.
  Не установлено: надстройка для Word.
  Not done: Word's font list was not completed.
  Не выполнено: список шрифтов Word не дополнен."
  cmp "$MAC_WORDLIST" "$BATS_TEST_TMPDIR/list"
  assert_equal "$(cat "$docs")" "in the way"
  # The login agent's runs have no window: the refusal stays recorded for the setup program.
  mac_kickstart "$LABEL"
  assert_equal "$(cat "$MAC_HOME/Library/Application Support/Ornavel/word-refused.txt")" \
    "the font list could not be read, left alone"
}

@test "a first run of the completion script that failed is a warning, and the install still ends" {
  # An unreadable list, through the real completion script.
  mac_word_place
  mac_word_rebuild
  printf '{"vm":1,"fl":[' > "$MAC_WORDLIST"
  install fonts
  assert_line "@@warn unreadable font list, left alone"
  refute_line --partial "@@ok unreadable"

  # The results of runs that cannot be made here, from a completion script that answers them,
  # through the installer's own run and report of it.
  local shim="$BATS_TEST_TMPDIR/shim" row code text kind
  mkdir -p "$shim"
  while IFS='|' read -r code text kind; do
    printf '#!/bin/bash\ncase "${*: -1}" in\n  *word-fonts.js) printf "%%s\\n" %q; exit %s ;;\nesac\nexec %q "$@"\n' \
      "$text" "$code" "$MACOS_DIR/bin/osascript" > "$shim/osascript"
    chmod +x "$shim/osascript"
    run mac env PATH="$shim:$MACOS_DIR/bin:$PATH" /bin/bash -c '. "$1"; UI=1 status=0
      result=$(run_word_fonts) || status=$?
      report_word_fonts "$result" "$status"' _ "$ILVEX_STAGE/embed/mac.sh"
    assert_success
    assert_output "@@$kind $text"
  done <<'ROWS'
1|osascript: execution error: Error: TypeError: null is not an object (-2700)|warn
0|unknown font list format 2.5, left alone|warn
0|Word font list: 9 faces (2 added, 0 removed)|ok
ROWS
}
