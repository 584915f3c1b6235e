#!/usr/bin/env bats
# The program's window under Xvfb with openbox: its title, size and place, and how closing and
# quitting wait for a running job. Needs ILVEX_PROGRAM and ILVEX_JOB_PROGRAM (see CMakeLists.txt).

load "${BATS_TEST_DIRNAME}/../assertions"
load picture
load openbox

setup_file() {
  openbox_start "$BATS_FILE_TMPDIR"
}

teardown_file() {
  openbox_stop "$BATS_FILE_TMPDIR"
}

setup() {
  export HOME="$BATS_TEST_TMPDIR/home"
  mkdir -p "$HOME"
  SCRIPTS="$BATS_TEST_TMPDIR/scripts"
  MARK="$BATS_TEST_TMPDIR/job"
  mkdir -p "$SCRIPTS"
  # A job that announces its start, runs until the test releases it (a minute at most), and
  # leaves its mark at the very end.
  cat > "$SCRIPTS/mac-uninstall.sh" <<SCRIPT
echo started
echo started > "$MARK.started"
i=0
while [ ! -e "$MARK.release" ] && [ \$i -lt 600 ]; do
  sleep 0.1
  i=\$((i + 1))
done
echo ended > "$MARK.ended"
SCRIPT
  PROGRAM_PID=
}

teardown() {
  if [ -n "$PROGRAM_PID" ]; then kill "$PROGRAM_PID" 2>/dev/null || true; fi
}

# start PROGRAM [NAME=VALUE...]: runs the program in the background; its pid is in PROGRAM_PID
# until it has been waited for, and in WINDOW_PID for finding its window.
start() {
  local program=$1
  shift
  # Emptied here, not by the background job's redirection, which may come after a first look.
  : > "$BATS_TEST_TMPDIR/stderr"
  env "$@" "$program" 2>>"$BATS_TEST_TMPDIR/stderr" &
  PROGRAM_PID=$!
  WINDOW_PID=$PROGRAM_PID
}

# The visible window named exactly "Ilvex" of the program started last (waits up to 20 s).
# A window of an earlier test may vanish while xdotool looks at it, so it is asked again.
window_id() {
  local _ wid
  for _ in $(seq 200); do
    wid=$(window_shown_id)
    if [ -n "$wid" ]; then
      echo "$wid"
      return 0
    fi
    sleep 0.1
  done
}

window_shown_id() {
  xdotool search --all --pid "$WINDOW_PID" --onlyvisible --name '^Ilvex$' 2>/dev/null | head -n 1
}

window_shown() {
  [ -n "$(window_shown_id)" ]
}

# As a user would: the window gets the focus, then openbox's close key.
focus_window() {
  xdotool windowactivate --sync "$1"
}

close_focused_window() {
  xdotool key --clearmodifiers alt+F4
}

close_window() {
  focus_window "$1"
  close_focused_window
}

wait_for_file() {
  local _
  for _ in $(seq 200); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

now_ms() {
  date +%s%3N
}

# The page is drawn: the icon's green fills most of a 56 px square in the top left corner, above
# everything else of the page.
wait_page_drawn() {
  wait_color "$1" 100x80+0+0 '#0F7A55' 1500
}

# The job page has called ilvexQuit and the program has taken it: the page turned magenta.
wait_page_quit() {
  wait_color "$1" 100x100+300+500 '#FF00FF' 5000
}

release_job() {
  : > "$MARK.release"
}

# After a close the window goes at once (within 5 s on a loaded machine), while the program
# still waits for its job.
assert_gone_while_job_runs() {
  local _
  for _ in $(seq 50); do
    window_shown || break
    sleep 0.1
  done
  run window_shown
  assert_failure
  assert kill -0 "$PROGRAM_PID"
  assert [ ! -e "$MARK.ended" ]
}

# Once the job is released, the program ends with status 0, after the job's last line.
assert_ended_after_job() {
  release_job
  wait_program
  assert_equal "$STATUS" 0
  assert [ -e "$MARK.ended" ]
}

# Waits for the program; its exit status is left in STATUS.
wait_program() {
  STATUS=0
  wait "$PROGRAM_PID" || STATUS=$?
  PROGRAM_PID=
}

@test "the window is titled Ilvex, 560 x 720, resizable, centred, with the icon in the page" {
  start "$ILVEX_PROGRAM"
  local wid
  wid=$(window_id)
  assert [ -n "$wid" ]
  run xwininfo -id "$wid"
  assert_line --regexp '^ +Width: 560$'
  assert_line --regexp '^ +Height: 720$'
  # Centred on the 1280 x 1024 screen, give or take the frame openbox draws around it.
  local x y
  x=$(echo "$output" | sed -n 's/^ *Absolute upper-left X: *//p')
  y=$(echo "$output" | sed -n 's/^ *Absolute upper-left Y: *//p')
  assert [ "$x" -ge 330 ]
  assert [ "$x" -le 390 ]
  assert [ "$y" -ge 120 ]
  assert [ "$y" -le 190 ]
  run xprop -id "$wid" WM_NORMAL_HINTS
  refute_output --partial 'maximum size'
  # The page is drawn with the icon in its header.
  wait_page_drawn "$wid"
}

# Nothing is waited for: the bound lies below the version check's 8-second limit, and is wide enough for a
# loaded machine.
@test "closing the window with no job ends the program with status 0 at once" {
  start "$ILVEX_PROGRAM"
  local wid t0
  wid=$(window_id)
  assert [ -n "$wid" ]
  wait_page_drawn "$wid"
  focus_window "$wid"
  t0=$(now_ms)
  close_focused_window
  wait_program
  assert_equal "$STATUS" 0
  assert [ $(($(now_ms) - t0)) -le 5000 ]
}

@test "closing the window during a job: the window goes at once, the program ends after the job" {
  start "$ILVEX_JOB_PROGRAM" ILVEX_AUTORUN=job ILVEX_SCRIPTS="$SCRIPTS"
  local wid
  wid=$(window_id)
  assert [ -n "$wid" ]
  wait_for_file "$MARK.started"
  close_window "$wid"
  assert_gone_while_job_runs
  assert_ended_after_job
}

# The program's web processes: WebKit may start them through a sandbox helper, so every
# descendant of the program counts.
web_processes() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$PROGRAM_PID" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in name) {
        if (name[p] !~ /^WebKitWebProces/) continue
        for (q = parent[p]; q + 0 > 1; q = parent[q]) if (q == root) { print p; break }
      }
    }'
}

@test "a killed web process: the page comes back, learns the running job and gets its events; the job runs on" {
  start "$ILVEX_JOB_PROGRAM" ILVEX_AUTORUN=job ILVEX_SCRIPTS="$SCRIPTS"
  local wid pids
  wid=$(window_id)
  assert [ -n "$wid" ]
  wait_for_file "$MARK.started"
  pids=$(web_processes)
  assert [ -n "$pids" ]
  # shellcheck disable=SC2086
  kill -KILL $pids
  # Only the page that came back quits (see job-page.html); the program ends after the job.
  wait_page_quit "$wid"
  assert kill -0 "$PROGRAM_PID"
  assert [ ! -e "$MARK.ended" ]
  assert_ended_after_job
}

@test "ilvexQuit during a job leaves the window up until the job has ended" {
  start "$ILVEX_JOB_PROGRAM" "ILVEX_AUTORUN=job quit" ILVEX_SCRIPTS="$SCRIPTS"
  local wid
  wid=$(window_id)
  assert [ -n "$wid" ]
  wait_for_file "$MARK.started"
  wait_page_quit "$wid"
  run window_shown
  assert_success
  assert kill -0 "$PROGRAM_PID"
  release_job
  wait_program
  assert_equal "$STATUS" 0
  assert [ -e "$MARK.ended" ]
  run window_shown
  assert_failure
}

@test "after ilvexQuit during a job the window still answers: it closes at once, the program ends after the job" {
  start "$ILVEX_JOB_PROGRAM" "ILVEX_AUTORUN=job quit" ILVEX_SCRIPTS="$SCRIPTS"
  local wid
  wid=$(window_id)
  assert [ -n "$wid" ]
  wait_for_file "$MARK.started"
  wait_page_quit "$wid"
  close_window "$wid"
  assert_gone_while_job_runs
  assert_ended_after_job
}
