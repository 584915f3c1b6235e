#!/usr/bin/env bats
# What an installer prints that the window must survive, through the real program on the
# simulated Mac: no real install is needed, an installer of the test's own prints it.

load helpers

setup_file() { e2e_setup_file; }
teardown_file() { e2e_teardown_file; }
teardown() { e2e_teardown; }

@test "a huge single output line is left out with one log line; the run goes on to its end and leaves no process behind" {
  local scripts="${BATS_TEST_TMPDIR}/scripts"
  mkdir -p "${scripts}"
  cat > "${scripts}/mac.sh" << 'SCRIPT'
echo "@@step 1 1 fonts"
echo before
head -c 3145728 /dev/zero | tr '\0' x
echo
echo after
echo "@@done"
SCRIPT
  program_start ILVEX_AUTORUN=online "ILVEX_SCRIPTS=${scripts}"
  wait_end
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  run grep -F '"type":"log"' "${EVENTS}"
  assert_output - << 'EVENTS'
{"text":"before","type":"log"}
{"text":"(a line longer than 1 MiB was left out)","type":"log"}
{"text":"after","type":"log"}
EVENTS
  shot huge-line
  program_close
  run pgrep -f "${MAC}/tmp/ilvex-setup-"
  assert_failure
  assert_equal "$(runner_leftovers)" ""
}

@test "invalid UTF-8 in the output reaches the page as replacement characters" {
  local scripts="${BATS_TEST_TMPDIR}/scripts"
  mkdir -p "${scripts}"
  cat > "${scripts}/mac.sh" << 'SCRIPT'
printf 'caf\351 \377\376 end\n'
printf '@@ok half \303( a sequence\n'
echo "@@done"
SCRIPT
  program_start ILVEX_AUTORUN=online "ILVEX_SCRIPTS=${scripts}"
  wait_end
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  iconv -f UTF-8 -t UTF-8 "${EVENTS}" > /dev/null
  run grep -F -e '"type":"log"' -e '"type":"ok"' "${EVENTS}"
  assert_output '{"text":"caf� �� end","type":"log"}
{"text":"half �( a sequence","type":"ok"}'
  shot invalid-utf8
  program_close
}
