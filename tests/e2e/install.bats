#!/usr/bin/env bats
# A typical install, from the click to the result, by the real program on the simulated Mac:
# offline, the uninstall through the page, and closing the window while an install runs. The
# online install, from the site under the product's own host names, is site.bats's.

load helpers

setup_file() { e2e_setup_file; }
teardown_file() { e2e_teardown_file; }
teardown() { e2e_teardown; }

@test "an offline install by autorun puts everything in place and completes Word's list" {
  # Word has been started once: its list exists, without the fonts that are coming. A copy of
  # a product font under another name was installed by hand; it goes to the old-fonts folder.
  mac_word_rebuild
  mkdir -p "${MAC_FONTS}"
  unzip -p "${ILVEX_PACKAGES}/Ornavel-fonts.zip" fonts/OrnavelNaskh-Bold.ttf > "${MAC_FONTS}/MyNaskh.ttf"
  account_files > "${BATS_FILE_TMPDIR}/account-before"
  install_offline
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run grep -c '"type":"step"' "${EVENTS}"
  assert_output 6
  shot offline-installed
  program_close
  assert_installed
  assert_word_list_complete
  run grep -F '"text":"Word font list: ' "${EVENTS}"
  assert_success
  assert_equal "$(runner_leftovers)" ""
}

# Runs after the offline install above and compares with the account as it was before it.
@test "the uninstall through the page leaves the account as before but the old-fonts folder" {
  assert [ -f "${MAC_FONTS}/OrnavelNaskh-Bold.ttf" ]
  assert [ -f "${MAC_HOME}/Ornavel-old-fonts/MyNaskh.ttf" ]
  program_start
  uninstall_by_page uninstall-asked
  wait_end
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  assert_equal "$(grep -c '"type":"end"' "${EVENTS}")" 1
  shot uninstalled
  program_close
  # Word's own font list is deleted on purpose: Word builds it again at its next start.
  local wordlist="./${MAC_WORDLIST#"${MAC_HOME}/"}"
  assert_equal "$(account_files | grep -v '^./Ornavel-old-fonts/')" \
    "$(grep -vxF -e ./Library/Fonts/MyNaskh.ttf -e "${wordlist}" "${BATS_FILE_TMPDIR}/account-before")"
  assert [ -f "${MAC_HOME}/Ornavel-old-fonts/MyNaskh.ttf" ]
  run mac_loaded "${ILVEX_AGENT_LABEL}"
  assert_failure
  assert_equal "$(runner_leftovers)" ""
}

@test "closing the window during an install: the program ends with 0 once the installer has" {
  # The installer's font scan is held until the window is gone: the installer waits for it
  # before its packages are ready, so the install is still running then however fast the
  # machine is.
  local hold="${MAC_STATE}/switches/system_profiler-delay"
  echo hold > "${hold}"
  program_start ILVEX_AUTORUN=offline "ILVEX_PAYLOAD=${ILVEX_PACKAGES}"
  wait_event '"id":"download"'
  shot installing
  close_window
  run window_shown
  assert_failure
  # The window is gone; the installer goes on to its end before the program exits.
  assert kill -0 "${PROGRAM_PID}"
  assert_equal "$(grep -c '"type":"end"' "${EVENTS}")" 0
  rm "${hold}"
  program_wait
  assert_equal "${EXIT_STATUS}" 0
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  run pgrep -f "${MAC}/tmp/ilvex-setup-"
  assert_failure
  assert_equal "$(runner_leftovers)" ""
  assert_installed
}
