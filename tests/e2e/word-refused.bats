#!/usr/bin/env bats
# macOS 14 and later ask the user before a program may touch Word's data, and the user may say
# no: then the shell's tools are refused as much as the bridge. The whole path through the real
# program: the add-in is not placed, the installer ends all the same, and the page's end says
# what was not installed; allowed again, the next install places it and the page says done.

load helpers

setup_file() { e2e_setup_file; }
teardown_file() { e2e_teardown_file; }
teardown() { e2e_teardown; }

WARN_BACKGROUND='#EBE6D8' # the warning message's amber wash over the page's background

# message_pixels SHOT: how many pixels of the picture have the warning message's background.
message_pixels() {
  convert "${ARTIFACTS}/$1.png" -fuzz 1% -fill black +opaque "${WARN_BACKGROUND}" \
    -fill white -opaque "${WARN_BACKGROUND}" -format '%[fx:round(mean*w*h)]' info:
}

@test "Word's data refused: the add-in is not placed and the page's end says so" {
  # Word has run once (its container and list exist); then the user refused this program.
  mac_word_rebuild
  : > "${MAC_STATE}/switches/word-refused"
  install_offline
  # The installer went on past the refusal to its end.
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run grep -F '"text":"The Word add-in could not be placed in Word' "${EVENTS}"
  assert_success
  run grep -F '"text":"Home -\u003e Ilvex","type":"ok"' "${EVENTS}"
  assert_failure
  shot word-refused
  program_close
  assert [ ! -e "${MAC_HOME}/${WEF_REL}/Ornavel.xml" ]
  assert [ -f "${MAC_HOME}/${SUPPORT_REL}/fonts.txt" ]
  # The end is the warning that the fonts are installed and the add-in is not.
  [ "$(message_pixels word-refused)" -ge 8000 ]
}

@test "allowed again, the next install places the add-in and the page's end is done" {
  rm "${MAC_STATE}/switches/word-refused"
  install_offline
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run grep -F '"text":"Home -\u003e Ilvex","type":"ok"' "${EVENTS}"
  assert_success
  shot word-allowed
  program_close
  assert_installed
  [ "$(message_pixels word-allowed)" -lt 100 ]
}
