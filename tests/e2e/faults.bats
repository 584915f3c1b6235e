#!/usr/bin/env bats
# Faults a user can meet, through the real program on the simulated Mac: each ends in a clear
# outcome in the window, and nothing installed is lost. The tests share one account and run in
# order: the first leaves a complete installation that the others start from.

load helpers

setup_file() { e2e_setup_file; }
teardown_file() { e2e_teardown_file; }
teardown() { e2e_teardown; }

# A copy of the offline package folder that a test may spoil.
package_copy() {
  PKG="${BATS_TEST_TMPDIR}/pkg"
  mkdir -p "${PKG}"
  cp -L "${ILVEX_PACKAGES}"/* "${PKG}/"
}

# What the account holds, with every file's checksum.
account_state() {
  (cd "${MAC_HOME}" && account_files | grep -v '^./.curlrc$' | tr '\n' '\0' | xargs -0 md5sum)
}

# The installer's own bash, started by the program's runner.
installer_pid() {
  pgrep -o -f "^/bin/bash ${MAC}/tmp/ilvex-setup-"
}

# A folder that the account cannot write into: root ignores the permission bits, so as root
# the folder is made immutable instead.
make_read_only() {
  chattr +i "$1" 2> /dev/null || chmod a-w "$1"
}

make_writable() {
  chattr -i "$1" 2> /dev/null || true
  chmod u+w "$1"
}

@test "the installer killed by a signal: the end names it, the runner's folder is gone, the next install completes" {
  local sig name
  for sig in TERM:terminated KILL:killed; do
    name=${sig#*:}
    program_start ILVEX_AUTORUN=offline "ILVEX_PAYLOAD=${ILVEX_PACKAGES}"
    wait_event '"id":"qpc"'
    kill "-${sig%%:*}" "$(installer_pid)"
    wait_end
    assert_equal "$(end_event)" "{\"error\":\"signal: ${name}\",\"ok\":false,\"type\":\"end\"}"
    shot "signal-${name}"
    program_close
    assert_equal "$(runner_leftovers)" ""
  done
  install_offline
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  program_close
  assert_installed
}

@test "a corrupted main package: nothing installed is touched, the error and the notice are shown" {
  package_copy
  head -c 2000 "${ILVEX_PACKAGES}/Ornavel-fonts.zip" > "${PKG}/Ornavel-fonts.zip"
  account_state > "${BATS_TEST_TMPDIR}/before"
  install_offline "${PKG}"
  assert_equal "${END}" \
    "{\"error\":\"No valid Ornavel-fonts.zip in ${PKG}. Nothing was changed.\",\"ok\":false,\"type\":\"end\"}"
  local line
  for line in "The fonts could not be downloaded. Nothing was changed." \
    "Шрифтлар юклаб олинмади, ҳеч нарса ўзгартирилмади." \
    "Шрифты не скачались, ничего не изменено." "تعذّر تنزيل الخطوط ولم يتغيّر شيء."; do
    run grep -cF "\"text\":\"  ${line}" "${EVENTS}"
    assert_output 1
  done
  shot corrupt-main-package
  program_close
  assert_equal "$(account_state)" "$(cat "${BATS_TEST_TMPDIR}/before")"
  mac_loaded "${ILVEX_AGENT_LABEL}"
}

@test "a QPC package missing: the run completes and that version's fonts stay" {
  package_copy
  rm "${PKG}/Ornavel-QPC-V2-fonts.zip"
  local v2_before
  v2_before="$(cd "${MAC_FONTS}" && ls QPC-V2-*)"
  install_offline "${PKG}"
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  # The warnings name V2 alone (a fake Word of another test on this machine may add its own).
  run grep -F '"type":"warn"' "${EVENTS}"
  assert_line "{\"text\":\"no valid Ornavel-QPC-V2-fonts.zip in ${PKG}\",\"type\":\"warn\"}"
  assert_line "{\"text\":\"QPC V2 not downloaded now; the fonts installed before are kept\",\"type\":\"warn\"}"
  refute_line --partial 'QPC V1'
  refute_line --partial 'QPC V4'
  program_close
  assert_equal "$(cd "${MAC_FONTS}" && ls QPC-V2-*)" "${v2_before}"
  # The version not obtained now loses its package state, so the next online run fetches it.
  assert_installed "main.zip qpc-V1.zip qpc-V4.zip"
}

@test "a read-only font folder stops the run before anything is touched, naming the folder; after the fix the next run completes" {
  local list="${MAC_HOME}/${SUPPORT_REL}/fonts.txt"
  cp "${list}" "${BATS_TEST_TMPDIR}/list-before"
  make_read_only "${MAC_FONTS}"
  install_offline
  make_writable "${MAC_FONTS}"
  assert_equal "${END}" "{\"error\":\"The folder ${MAC_FONTS} cannot be written. Nothing was changed.\",\"ok\":false,\"type\":\"end\"}"
  shot read-only-fonts
  program_close
  # Nothing was touched: all the listed fonts are still there, and listed.
  assert_equal "$(cat "${list}")" "$(cat "${BATS_TEST_TMPDIR}/list-before")"
  local entry
  while IFS= read -r entry; do
    assert [ -f "${MAC_FONTS}/${entry}" ]
  done < "${list}"
  install_offline
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  program_close
  assert_installed
}

@test "a hand-edited fonts.txt naming ../../Documents/x: neither install nor uninstall deletes it" {
  mkdir -p "${MAC_HOME}/Documents"
  echo keep > "${MAC_HOME}/Documents/x"
  echo "../../Documents/x" >> "${MAC_HOME}/${SUPPORT_REL}/fonts.txt"
  install_offline
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  program_close
  assert_equal "$(cat "${MAC_HOME}/Documents/x")" keep
  echo "../../Documents/x" >> "${MAC_HOME}/${SUPPORT_REL}/fonts.txt"
  program_start
  uninstall_by_page uninstall-asked-by-hand-edited-list
  wait_end
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  program_close
  assert [ ! -e "${MAC_HOME}/${SUPPORT_REL}" ]
  assert_equal "$(cat "${MAC_HOME}/Documents/x")" keep
}
