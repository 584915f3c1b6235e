#!/usr/bin/env bats
# The real program under a virtual display: with ILVEX_SCRIPTS and ILVEX_DEBUG=1, an automatic
# install runs the folder's installer and standard error carries exactly its events.
# Needs ILVEX_PROGRAM (the built ilvex-setup); run under xvfb-run.

load "${BATS_TEST_DIRNAME}/../assertions"

setup() {
  export HOME="$BATS_TEST_TMPDIR/home"
  export TMPDIR="$BATS_TEST_TMPDIR/tmp"
  mkdir -p "$HOME" "$TMPDIR" "$BATS_TEST_TMPDIR/scripts"
  PROGRAM_PID=
}

teardown() {
  if [ -n "$PROGRAM_PID" ]; then
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
  fi
}

# The event lines written so far (the web engine may write other lines of its own).
events() {
  grep '^{' "$BATS_TEST_TMPDIR/stderr" || true
}

wait_for_end() {
  local i
  for i in $(seq 300); do
    if events | grep -q '"type":"end"'; then return 0; fi
    sleep 0.1
  done
  echo "no end event; stderr was:" >&2
  cat "$BATS_TEST_TMPDIR/stderr" >&2
  return 1
}

@test "an automatic install through ILVEX_SCRIPTS echoes its exact events" {
  cat > "$BATS_TEST_TMPDIR/scripts/mac.sh" <<'SCRIPT'
echo '@@step 1 2 fonts'
echo "only=$ILVEX_ONLY ui=$ILVEX_UI"
printf '\033[1;32m@@pct 50 half\033[0m\r\n'
echo '@@ok Fonts <ok> & done'
echo '@@done'
SCRIPT
  ILVEX_DEBUG=1 ILVEX_SCRIPTS="$BATS_TEST_TMPDIR/scripts" ILVEX_AUTORUN=online ILVEX_LANG=en \
    "$ILVEX_PROGRAM" 2>"$BATS_TEST_TMPDIR/stderr" &
  PROGRAM_PID=$!
  wait_for_end
  run events
  assert_output "$(cat <<'EXPECTED'
{"id":"fonts","n":1,"total":2,"type":"step"}
{"text":"only=fonts ui=1","type":"log"}
{"p":50,"text":"half","type":"pct"}
{"text":"Fonts \u003cok\u003e \u0026 done","type":"ok"}
{"type":"done"}
{"ok":true,"type":"end"}
EXPECTED
)"
  run find "$TMPDIR" -name 'ilvex-setup-*'
  assert_output ""
}
