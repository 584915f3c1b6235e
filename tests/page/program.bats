#!/usr/bin/env bats
# The real program under a virtual display, with the page it carries: the page draws in the
# language of ILVEX_LANG, and ILVEX_AUTORUN starts an install whose events arrive in order up
# to "end". Needs ILVEX_PROGRAM; run under xvfb-run (see CMakeLists.txt).

load "${BATS_TEST_DIRNAME}/../assertions"
load ../window/picture

setup() {
  export HOME="$BATS_TEST_TMPDIR/home"
  SCRIPTS="$BATS_TEST_TMPDIR/scripts"
  mkdir -p "$HOME" "$SCRIPTS"
  cat > "$SCRIPTS/mac.sh" <<'SCRIPT'
echo "installer runs for $ILVEX_ONLY"
echo "@@step 1 2 download"
echo "@@pct 50 half way"
echo "@@ok fonts in place"
echo "@@step 2 2 word"
echo "@@done"
SCRIPT
  PROGRAM_PID=
  ARTIFACTS=${ILVEX_ARTIFACTS:-$BATS_TEST_TMPDIR}
  mkdir -p "$ARTIFACTS"
}

teardown() {
  if [ -n "$PROGRAM_PID" ]; then
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
  fi
}

# run_program LANG: starts the program with an automatic online install in that language and
# waits (up to 60 s) for the job's end event in its debug echo.
run_program() {
  local lang=$1 tries=600
  # Emptied here, not by the background job's redirection: that may come after the first look
  # below, which would then find the last run's end.
  : > "$BATS_TEST_TMPDIR/stderr"
  # The virtual display has no GPU; without compositing the web view draws into the window
  # itself, where a screenshot can see it.
  env ILVEX_DEBUG=1 ILVEX_LANG="$lang" ILVEX_AUTORUN=online ILVEX_SCRIPTS="$SCRIPTS" \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 "$ILVEX_PROGRAM" 2>>"$BATS_TEST_TMPDIR/stderr" &
  PROGRAM_PID=$!
  while [ "$tries" -gt 0 ]; do
    grep -q '"type":"end"' "$BATS_TEST_TMPDIR/stderr" 2>/dev/null && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  cat "$BATS_TEST_TMPDIR/stderr" >&2
  return 1
}

# The job's events, without the site check's, which may come in between from its own task.
job_events() {
  grep '^{' "$BATS_TEST_TMPDIR/stderr" | grep -v '"type":"site"'
}

# shot NAME: the window's content as NAME.png among the artifacts, once the page is drawn (the
# icon's green shows in the header band) and has settled.
shot() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ilvex$' | head -n 1)
  [ -n "$id" ]
  wait_color "$id" 560x100+0+0 '#0F7A55' 1500
  settled_picture "$id" "$ARTIFACTS/$1.png"
}

# green SHOT X: how green the header band is from X over half the window's width; the icon is
# the only green thing there, so the larger value tells on which side it stands.
green() {
  convert "$ARTIFACTS/$1.png" -crop "280x56+$2+18" +repage -format '%[fx:mean.g-mean.r]' info:
}

icon_side() {
  local left right
  left=$(green "$1" 0)
  right=$(green "$1" 280)
  awk -v l="$left" -v r="$right" 'BEGIN { print (l > r ? "left" : "right") }'
}

expected_events() {
  cat <<'EVENTS'
{"text":"installer runs for fonts","type":"log"}
{"id":"download","n":1,"total":2,"type":"step"}
{"p":50,"text":"half way","type":"pct"}
{"text":"fonts in place","type":"ok"}
{"id":"word","n":2,"total":2,"type":"step"}
{"type":"done"}
{"ok":true,"type":"end"}
EVENTS
}

@test "autorun installs in order up to the end, in the language asked for" {
  local lang side
  for lang in ar en; do
    run_program "$lang"
    run job_events
    assert_output "$(expected_events)"
    shot "window-$lang"
    kill "$PROGRAM_PID"
    wait "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=
    side=$(icon_side "window-$lang")
    if [ "$lang" = ar ]; then
      assert_equal "$side" right
    else
      assert_equal "$side" left
    fi
  done
}
