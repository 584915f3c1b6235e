#!/usr/bin/env bats
# openbox as the suites start it (openbox.bash), on a display of the test's own on which no key
# has been pressed yet: the display's first key press does not make openbox drop and take again
# its key bindings, and a close key pressed first closes the window.

load "${BATS_TEST_DIRNAME}/../assertions"
load openbox

setup() {
  # -noreset as under xvfb-run: a server that resets when its last client leaves could be
  # resetting just as openbox connects.
  Xvfb -displayfd 3 -noreset -screen 0 800x600x24 3> "${BATS_TEST_TMPDIR}/display" 2> /dev/null &
  XVFB_PID=$!
  local _
  for _ in $(seq 300); do
    grep -q '^[0-9][0-9]*$' "${BATS_TEST_TMPDIR}/display" 2> /dev/null && break
    sleep 0.1
  done
  DISPLAY=":$(cat "${BATS_TEST_TMPDIR}/display")"
  export DISPLAY
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTED > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

teardown() {
  openbox_stop "${BATS_TEST_TMPDIR}"
  kill "${XVFB_PID}" 2> /dev/null || true
  wait "${XVFB_PID}" 2> /dev/null || true
}

@test "a key pressed after openbox_start leaves openbox's key bindings in place" {
  local log="${BATS_TEST_TMPDIR}/openbox.log" before
  openbox_start "${BATS_TEST_TMPDIR}"
  # openbox's own words when it drops and takes again its key bindings.
  before="$(grep -c 'Keyboard map changed' "${log}")"
  xdotool key shift
  openbox_barrier
  assert_equal "$(grep -c 'Keyboard map changed' "${log}")" "${before}"
}

@test "a close key pressed first closes the window, even with openbox slow to take its bindings again" {
  # Some hundreds of bindings make openbox's taking them again last long enough for the close
  # key to fall inside it, were it to happen: Alt is held 30 ms before F4.
  local mods=('' C- S- W- C-S- C-W- S-W- C-S-W-) m key wid _
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard>'
    for m in "${mods[@]}"; do
      for key in {a..z} F5 F6 F7 F8 F9 F10 F11 F12; do
        echo "<keybind key=\"${m}A-${key}\"><action name=\"Execute\"><command>true</command></action></keybind>"
      done
    done
    echo '<keybind key="A-F4"><action name="Close"/></keybind>'
    echo '</keyboard></openbox_config>'
  } > "${BATS_TEST_TMPDIR}/rc.xml"
  OPENBOX_CONFIG="${BATS_TEST_TMPDIR}/rc.xml" openbox_start "${BATS_TEST_TMPDIR}"
  xmessage -name closeme 'close me' &
  local message=$!
  wid="$(timeout 20 xdotool search --sync --onlyvisible --classname '^closeme$' | head -n 1)"
  xdotool windowactivate --sync "${wid}"
  xdotool keydown Alt_L sleep 0.03 keydown F4 keyup F4 keyup Alt_L
  for _ in $(seq 200); do
    kill -0 "${message}" 2> /dev/null || return 0
    sleep 0.1
  done
  kill "${message}"
  echo "the window is still open after the close key" >&2
  return 1
}
