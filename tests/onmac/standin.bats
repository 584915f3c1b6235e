#!/usr/bin/env bats
# The scripts that the workflow runs on a real Mac, run unchanged on the simulated Mac: the
# stand-in's commands first on the PATH and, under CTest, macOS's bash at /bin/bash. A fault of
# these scripts (a pipe that dies of SIGPIPE, a comparison that cannot hold, a command the Mac
# lacks) fails here before it fails on a runner. The tests of program-on-a-mac need ILVEX_PROGRAM
# (the Linux build, standing in a bundle's Contents/MacOS/Ilvex) and a display (xvfb-run); CTest
# runs them apart (bats -f program).

load "${BATS_TEST_DIRNAME}/../assertions"
load "${BATS_TEST_DIRNAME}/../macos/helpers"

ROOT="$(cd "${BATS_TEST_DIRNAME}/../.." && pwd)"

setup() {
  mac_setup
  PKG="${BATS_TEST_TMPDIR}/packages"
}

teardown() {
  mac_teardown
}

# onmac SCRIPT [ARG...]: a script of tests/onmac on the simulated Mac. The system's python3 comes
# first, as /usr/bin/python3 does on a Mac: it is the one with fontTools here.
onmac() {
  local script="$1"
  shift
  PATH="/usr/bin:${PATH}" mac "${ROOT}/tests/onmac/${script}" "$@"
}

@test "the installer and the uninstaller pass the real-Mac checks, and the home ends as it began" {
  run onmac make-packages "${PKG}"
  assert_success
  # A font of the user's own stays where it is, before and after.
  mac_font "${MAC_FONTS}/Own-Regular.ttf" Own-Regular Own
  run onmac scripts-on-a-mac "${PKG}"
  assert_success
  if [ -n "${MACOS_BASH:-}" ]; then assert_line --partial "bash: 3.2.57"; fi
  assert_line --partial "macOS 15.6 (24G84)"
  assert_line --regexp '^== [1-9][0-9]* fonts listed and present$'
  assert_line "== every listed font is active"
  assert_line --regexp '^== the agent .* is loaded$'
  assert_line --regexp "^== Word's list names all [1-9][0-9]* fonts$"
  assert_line "== the home is as it was (old copies aside)"
  [ -f "${MAC_FONTS}/Own-Regular.ttf" ]
}

@test "a failing installer is named with its own status before the checks stop" {
  run onmac make-packages "${PKG}"
  assert_success
  printf 'not a zip file\n' > "${PKG}/Ornavel-fonts.zip"
  run onmac scripts-on-a-mac "${PKG}"
  assert_failure 1
  assert_line --regexp '^FAILED: the installer ended with status [1-9][0-9]*$'
  refute_line --partial "every listed font is active"
}

@test "the built program installs the offline package by itself and the screen is captured" {
  local app="${BATS_TEST_TMPDIR}/Ilvex.app" shot="${BATS_TEST_TMPDIR}/ilvex-window.png"
  mkdir -p "${app}/Contents/MacOS"
  ln -s "${ILVEX_PROGRAM}" "${app}/Contents/MacOS/Ilvex"
  run onmac make-packages "${PKG}"
  assert_success
  # The web view draws into the window only without compositing, so that the picture shows it.
  WEBKIT_DISABLE_COMPOSITING_MODE=1 run onmac program-on-a-mac "${app}" "${PKG}" "${shot}"
  assert_success
  assert_line '{"ok":true,"type":"end"}'
  assert_line "== the program's job ended well; screenshot: ${shot}"
  [ "$(head -c 8 "${shot}" | od -An -c | tr -d ' ')" = '211PNG\r\n032\n' ]
  [ -s "${MAC_HOME}/Library/Application Support/Ornavel/fonts.txt" ]
}

@test "a program that prints no event fails with a FAILED line, not silently" {
  local app="${BATS_TEST_TMPDIR}/Ilvex.app"
  mkdir -p "${app}/Contents/MacOS" "${PKG}"
  printf '#!/bin/sh\nexit 0\n' > "${app}/Contents/MacOS/Ilvex"
  chmod +x "${app}/Contents/MacOS/Ilvex"
  run onmac program-on-a-mac "${app}" "${PKG}" "${BATS_TEST_TMPDIR}/shot.png"
  assert_failure 1
  assert_line "FAILED: the job's end was: none"
}
