# shellcheck shell=bash
# The real program on the simulated Mac under a virtual display (see README.md beside this file).
# A bats file calls e2e_setup_file / e2e_teardown_file; every test then has a sandbox in $MAC
# (shared by the file), openbox for the window's frame, and these helpers. Environment from
# CMake: ILVEX_PROGRAM, ILVEX_PACKAGES, ILVEX_AGENT_LABEL and ILVEX_ARTIFACTS (and for
# site.bats those of site-net.bash).

load "${BATS_TEST_DIRNAME}/../assertions"
load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/../window/picture"
load "${BATS_TEST_DIRNAME}/../window/openbox"

E2E_TIMEOUT=${E2E_TIMEOUT:-300}

e2e_setup_file() {
  openbox_start "${BATS_FILE_TMPDIR}"
  BATS_TEST_TMPDIR="${BATS_FILE_TMPDIR}" mac_setup
  # Word in ~/Applications: the program itself looks there (it does not see the stand-in's
  # /Applications), and the scripts find it the same way.
  mac_word_place --user
  # A copy of its own, so that a rebuild of the fixtures cannot change the packages under a run.
  cp -RL "${ILVEX_PACKAGES}" "${BATS_FILE_TMPDIR}/packages"
  ILVEX_PACKAGES="${BATS_FILE_TMPDIR}/packages"
  export ILVEX_PACKAGES
  ARTIFACTS="${ILVEX_ARTIFACTS:-${BATS_FILE_TMPDIR}/artifacts}"
  mkdir -p "${ARTIFACTS}"
  export ARTIFACTS
}

e2e_teardown_file() {
  mac_teardown
  openbox_stop "${BATS_FILE_TMPDIR}"
}

e2e_teardown() {
  # A failed test keeps its events among the artifacts and shows their end.
  if [ -z "${BATS_TEST_COMPLETED:-}" ] && [ -s "${EVENTS:-}" ]; then
    cp "${EVENTS}" "${ARTIFACTS}/events-${BATS_TEST_NUMBER}.txt"
    echo "the last events (all in ${ARTIFACTS}/events-${BATS_TEST_NUMBER}.txt):" >&2
    tail -n 25 "${EVENTS}" | cut -c 1-300 >&2
  fi
  if [ -n "${PROGRAM_PID:-}" ]; then
    kill "${PROGRAM_PID}" 2> /dev/null || true
    wait "${PROGRAM_PID}" 2> /dev/null || true
    PROGRAM_PID=
  fi
}

# program_start [NAME=VALUE...]: the program in the sandbox, its events echoed into $EVENTS.
# Compositing is off so that the web view draws into the window, where a screenshot sees it.
program_start() {
  EVENTS="${BATS_TEST_TMPDIR}/events"
  : > "${EVENTS}"
  "${MACOS_DIR}/sandbox" "${MAC}" env ILVEX_DEBUG=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 "$@" \
    "${ILVEX_PROGRAM}" 2> "${EVENTS}" &
  PROGRAM_PID=$!
}

# wait_event TEXT [SECONDS]: waits until an event line holds TEXT.
wait_event() {
  local text="$1" limit="${2:-${E2E_TIMEOUT}}" _
  for _ in $(seq $((limit * 5))); do
    grep -qF -- "${text}" "${EVENTS}" 2> /dev/null && return 0
    kill -0 "${PROGRAM_PID}" 2> /dev/null || break
    sleep 0.2
  done
  echo "no event with ${text}; the events were:" >&2
  cut -c 1-300 "${EVENTS}" >&2
  return 1
}

wait_end() {
  wait_event '"type":"end"'
}

# The job's end event.
end_event() {
  grep '"type":"end"' "${EVENTS}" | tail -n 1
}

window_id() {
  timeout 20 xdotool search --sync --onlyvisible --name '^Ilvex$' | head -n 1
}

window_shown() {
  xdotool search --onlyvisible --name '^Ilvex$' > /dev/null 2>&1
}

# shot NAME: the window as NAME.png among the artifacts, once the page has settled.
shot() {
  local wid
  wid="$(window_id)"
  [ -n "${wid}" ] || return 1
  settled_picture "${wid}" "${ARTIFACTS}/$1.png"
}

# click X Y: a mouse click at X, Y inside the window.
click() {
  local wid
  wid="$(window_id)"
  xdotool windowactivate --sync "${wid}" mousemove --window "${wid}" "$1" "$2" click 1
}

keys() {
  local wid
  wid="$(window_id)"
  xdotool windowactivate --sync "${wid}" key --clearmodifiers "$@"
}

# uninstall_by_page SHOT: a click on the footer's Uninstall link and then on Remove, as a user
# does it. The click is repeated until the question shows (its red Remove button), as the page
# may still be loading; SHOT is the picture of the question.
uninstall_by_page() {
  local _ wid
  wid="$(window_id)"
  for _ in $(seq 60); do
    click 47 698
    sleep 0.5
    if [ "$(count_color "${wid}" "" '#B3261E')" -ge 500 ]; then
      shot "$1"
      # The question puts the focus on Cancel; Remove stands just before it.
      keys shift+Tab Return
      return 0
    fi
  done
  echo "the uninstall question did not show" >&2
  return 1
}

# close_window: the close key, pressed once, as a user presses it; the window must go within
# 20 s (seconds on a loaded machine). A first press once closed nothing now and then: the
# display's first key press changed the keyboard's map while openbox listened, and openbox drops
# and takes again its key bindings on that; openbox_start now makes that press itself and waits
# for openbox (tests/window/openbox.bats). A window still shown fails the caller with what tells
# the window manager's part from the program's (close_trace).
close_window() {
  local _
  keys alt+F4 || true
  for _ in $(seq 200); do
    window_shown || return 0
    sleep 0.1
  done
  echo "the window is still shown 20 s after the close key" >&2
  close_trace >&2
  return 1
}

# close_trace: whether the close key could reach the window (the window openbox has active
# and the one holding the keyboard focus), and whether the program could take it (the state of
# its main thread, the UI thread: R or S is taking events; D, or a wait it stays in, is not).
close_trace() {
  local wid main=""
  wid="$(window_id)"
  echo "  window ${wid:-none}; active: $(xprop -root _NET_ACTIVE_WINDOW 2> /dev/null | sed 's/.*# //')"
  echo "  focus: $(xdotool getwindowfocus 2> /dev/null || echo none)"
  echo "  openbox took its key bindings again" \
    "$(grep -c 'Keyboard map changed' "${BATS_FILE_TMPDIR}/openbox.log" 2> /dev/null) times"
  if [ -n "${wid}" ]; then
    echo "  state: $(xprop -id "${wid}" _NET_WM_STATE WM_STATE 2> /dev/null | tr '\n' ' ')"
  fi
  # The program runs under the sandbox's helpers: its own process is the one named so.
  main="$(/usr/bin/pgrep -n -f "^${ILVEX_PROGRAM}\$" 2> /dev/null || true)"
  if [ -n "${main}" ]; then
    echo "  program ${main}: state $(awk '{ print $3 }' "/proc/${main}/stat" 2> /dev/null)," \
      "waiting in $(cat "/proc/${main}/wchan" 2> /dev/null)"
  fi
}

# program_wait: waits for the program to end; its status in EXIT_STATUS.
program_wait() {
  EXIT_STATUS=0
  wait "${PROGRAM_PID}" || EXIT_STATUS=$?
  PROGRAM_PID=
}

# program_close: closes the window and waits for the program.
program_close() {
  close_window
  program_wait
  assert_equal "${EXIT_STATUS}" 0
}

# install_offline [PACKAGE_FOLDER]: a whole offline install through the window, by autorun; the
# window is closed afterwards. The end event is left in END.
install_offline() {
  program_start ILVEX_AUTORUN=offline "ILVEX_PAYLOAD=${1:-${ILVEX_PACKAGES}}"
  wait_end
  # shellcheck disable=SC2034 # read by the tests
  END="$(end_event)"
}

# The runner's temporary folders left in the sandbox's TMPDIR.
runner_leftovers() {
  find "${MAC}/tmp" -maxdepth 1 -name 'ilvex-setup-*'
}

SUPPORT_REL="Library/Application Support/Ornavel"
WEF_REL="Library/Containers/com.microsoft.Word/Data/Documents/wef"

# The number of page fonts per QPC package in ILVEX_PACKAGES.
pages_per_package() {
  unzip -Z1 "${ILVEX_PACKAGES}/Ornavel-QPC-V1-fonts.zip" | grep -c '^fonts/QPC-V1-p.*\.ttf$'
}

# assert_installed [PACKAGES]: everything a complete install leaves is in place; the package
# state names PACKAGES (default: all four).
assert_installed() {
  local list="${MAC_HOME}/${SUPPORT_REL}/fonts.txt" entry missing=0
  assert [ -f "${list}" ]
  # The main package's six .ttf/.otf files and three sets of page fonts.
  assert_equal "$(grep -c . "${list}")" "$((6 + 3 * $(pages_per_package)))"
  while IFS= read -r entry; do
    [ -f "${MAC_FONTS}/${entry}" ] || missing=$((missing + 1))
  done < "${list}"
  assert_equal "${missing}" 0
  assert_equal "$(cut -d ' ' -f 1 "${MAC_HOME}/${SUPPORT_REL}/packages.txt" | sort | tr '\n' ' ')" \
    "${1:-main.zip qpc-V1.zip qpc-V2.zip qpc-V4.zip} "
  assert [ -f "${MAC_HOME}/${WEF_REL}/Ornavel.xml" ]
  assert [ -f "${MAC_HOME}/${SUPPORT_REL}/word-fonts.js" ]
  assert [ -f "${MAC_HOME}/Library/LaunchAgents/${ILVEX_AGENT_LABEL}.plist" ]
  mac_loaded "${ILVEX_AGENT_LABEL}"
}

# assert_word_list_complete: Word's list names every installed font and carries the flag.
assert_word_list_complete() {
  assert [ -f "${MAC_WORDLIST}" ]
  run /usr/bin/python3 - "${MAC_WORDLIST}" "${MAC_FONTS}" "${MAC_HOME}/${SUPPORT_REL}/fonts.txt" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
listed = {r["p"] for r in doc["fl"]}
wanted = [sys.argv[2] + "/" + line.strip() for line in open(sys.argv[3], encoding="utf-8") if line.strip()]
missing = [p for p in wanted if p not in listed]
faces = sum(len(r["ft"]) for r in doc["fl"])
print("missing:", len(missing), missing[:3], "fc ok:", doc["fc"] == faces)
PY
  assert_output "missing: 0 [] fc ok: True"
  mac_flagged "${MAC_WORDLIST}"
}

# account_files: every file and link under the simulated home, as relative paths. The program
# itself stores nothing there (its web view keeps no data on disk).
account_files() {
  (cd "${MAC_HOME}" && find . ! -type d | sort)
}
