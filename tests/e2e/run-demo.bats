#!/usr/bin/env bats
# `make run` on Linux (tools/run-demo): the real window on the simulated Mac with its sample
# package and the local site, here on a virtual display with a picture of the window.

load "${BATS_TEST_DIRNAME}/../assertions"

ROOT="$(cd "${BATS_TEST_DIRNAME}/../.." && pwd)"

@test "without a display it says how to get one and opens nothing" {
  run env -u DISPLAY -u WAYLAND_DISPLAY -u DEMO_XVFB DEMO_DIR="${BATS_TEST_TMPDIR}/demo" \
    "${ROOT}/tools/run-demo" "${ILVEX_BUILD}"
  assert_failure 1
  assert_output --partial "no display to open the window on"
  assert_output --partial "DEMO_XVFB=1"
  assert [ ! -e "${BATS_TEST_TMPDIR}/demo" ]
}

@test "on a virtual display the window opens with the page drawn, Online installs from the demo's site, and the site stops" {
  local demo="${BATS_TEST_TMPDIR}/demo" shot="${ILVEX_ARTIFACTS:-${BATS_TEST_TMPDIR}}/run-demo.png"
  rm -f "${shot}"
  run env DEMO_DIR="${demo}" DEMO_XVFB=1 DEMO_SHOT="${shot}" ILVEX_AUTORUN=online \
    "${ROOT}/tools/run-demo" "${ILVEX_BUILD}"
  assert_success
  assert_output --partial "the simulated Mac's home folder: ${demo}/mac/home"
  # The icon's green fills most of its 56 px square once the page is drawn, and the Offline
  # button stands beside the Online one (a light card, where the Online button alone would
  # stretch its green): the sample package was found.
  run bash -c "convert '${shot}' -crop 56x56+22+18 +repage -depth 8 txt:- | grep -ci '#0F7A55'"
  assert [ "${output}" -ge 1500 ]
  run convert "${shot}" -crop 240x80+290+95 +repage -format '%[fx:mean]' info:
  assert [ "$(awk -v m="${output}" 'BEGIN { print (m > 0.85) }')" = 1 ]
  # The window was closed during the install; the program let it end, from the demo's site.
  local support="${demo}/mac/home/Library/Application Support/Ornavel"
  assert_equal "$(grep -c . "${support}/fonts.txt")" $((6 + 3 * 24))
  assert_equal "$(grep -c ' local$' "${support}/packages.txt")" 0
  assert [ -f "${demo}/mac/home/Library/LaunchAgents/${ILVEX_AGENT_LABEL}.plist" ]
  assert [ ! -e "${demo}/site/nginx.pid" ]
  run pgrep -f "${demo}/"
  assert_failure
  "${ROOT}/tests/macos/sandbox" "${demo}/mac" --clean
}
