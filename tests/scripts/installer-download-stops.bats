#!/usr/bin/env bats
# A run stopped in the middle of its download: by a signal, by the setup program going away,
# or killed outright; nothing it started is left running.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  main_2m_setup
}

@test "a stop in the middle of the download ends every download and tool at once, and the run ends by the signal" {
  site_mode stall:zip
  local row sig code
  for row in TERM:143 INT:130 HUP:129; do
    sig=${row%:*} code=${row#*:}
    start_stalled "$BATS_TEST_TMPDIR/out"
    assert [ -n "$(pgrep -f "$MAC/.*main.zip/000")" ]
    kill -s "$sig" "$RUN_PID"
    wait "$RUNNER"
    # By the time the installer has ended, nothing it started is left.
    run pgrep -f "$MAC/"
    assert_failure
    run cat "$BATS_TEST_TMPDIR/out.status"
    assert_output "$code"
    run cat "$BATS_TEST_TMPDIR/out"
    refute_line --partial "@@error"
    assert_tmp_gone
  done
}

@test "when the setup program is gone, the installer ends its downloads and itself at the next line" {
  serve_main "$MAIN_2M"
  site_mode stall:zip
  local fifo="$BATS_TEST_TMPDIR/fifo" reader
  mkfifo "$fifo"
  cat "$fifo" > "$BATS_TEST_TMPDIR/seen" &
  reader=$!
  start_stalled "$fifo"
  kill -KILL "$reader"
  wait_for "[ -s '$fifo.status' ]"
  assert_equal "$(cat "$fifo.status")" 141
  wait "$RUNNER"
  run pgrep -f "$MAC/"
  assert_failure
  assert_tmp_gone
}

@test "a run killed outright (kill -9) leaves no download running, also one it has just started" {
  site_mode stall:zip
  local round
  # Killed as soon as the downloads begin, often before the look-out's next round has seen them:
  # it ends them all the same, where curl alone would give up on the silent site only after 20 s.
  for round in 1 2 3; do
    start_install
    wait_for "pgrep -f '$MAC/.*main.zip/000' > /dev/null"
    kill -KILL "$RUN_PID"
    wait "$RUNNER"
    wait_for "! pgrep -f '$MAC/' > /dev/null" 100
  done
}

@test "the progress reports end by themselves with a run killed outright, also when nothing else is left to end them" {
  serve_main "$MAIN_2M"
  site_mode stall:zip
  start_stalled
  wait_for "grep -q '^@@pct' '$BATS_TEST_TMPDIR/out'"
  local tmp reporter pid
  tmp=$(find "$MAC/tmp" -mindepth 1 -maxdepth 1 -name 'ilvex-setup.*')
  # The step notes its jobs in order: the font scan, the downloads, the reports (noted just
  # after the reports have started, so perhaps after their first line).
  wait_for "[ -n \"\$(sed -n 3p '$tmp/downloading')\" ]"
  reporter=$(sed -n 3p "$tmp/downloading")
  assert [ -n "$reporter" ]
  # Everything of the run but the reports, the look-out and the watches too, killed at once.
  for pid in $(pgrep -f "$ILVEX_STAGE/embed/mac.sh") $(pgrep -f "$MAC/"); do
    if [ "$pid" != "$reporter" ] && tr '\0' '\n' 2> /dev/null < "/proc/$pid/environ" | grep -qxF "HOME=$MAC_HOME"; then
      kill -KILL "$pid" 2> /dev/null || true
    fi
  done
  wait "$RUNNER" || true
  # Gone, or a zombie waiting to be reaped.
  wait_for "! ps -o stat= -p '$reporter' | grep -q '^[^Z]'" 100
}
