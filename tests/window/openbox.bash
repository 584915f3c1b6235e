# shellcheck shell=bash
# openbox on the virtual display, for the suites that close the window as a user does (its frame
# and its close key come from openbox).
#
# The display's first key press through XTEST gives the keyboard the XTEST device's map, and
# openbox answers a changed map by dropping all its key bindings and taking them again. A close
# key that arrives in between goes to the focused window instead and closes nothing (now and
# then a suite's first close, under load). So openbox_start presses a key itself and waits until
# openbox has taken its bindings again; the map does not change again on that display.

# openbox_start DIR: starts openbox (its output, with its debug lines, in DIR/openbox.log) and
# waits until it owns the screen and has its key bindings for good: seconds on a loaded machine,
# so the bound is a generous one. An openbox that ended says why, and the caller fails.
# OPENBOX_CONFIG names another rc.xml.
openbox_start() {
  local dir="$1" pid _
  openbox --sm-disable --debug ${OPENBOX_CONFIG:+--config-file "${OPENBOX_CONFIG}"} \
    > "${dir}/openbox.log" 2>&1 &
  pid=$!
  echo "${pid}" > "${dir}/openbox.pid"
  for _ in $(seq 600); do
    if xprop -root _NET_SUPPORTED 2> /dev/null | grep -q '_NET_ACTIVE_WINDOW'; then
      xdotool key shift
      openbox_barrier && return 0
      break
    fi
    kill -0 "${pid}" 2> /dev/null || break
    sleep 0.1
  done
  echo "openbox did not start; its output:" >&2
  cat "${dir}/openbox.log" >&2
  return 1
}

# openbox_barrier: returns once openbox has handled every event the display sent it before (a
# changed keyboard map among them): it moves to the second desktop and back, which it does in
# order behind them. The request is sent again every half second, as new traffic is what wakes
# an openbox whose events were read while it was still starting. Fails after 30 s.
openbox_barrier() {
  local desktop _ __
  for desktop in 1 0; do
    for _ in $(seq 60); do
      xdotool set_desktop "${desktop}"
      for __ in 1 2 3 4 5; do
        xprop -root _NET_CURRENT_DESKTOP 2> /dev/null | grep -q "= ${desktop}\$" && continue 3
        sleep 0.1
      done
    done
    return 1
  done
}

# openbox_stop DIR: ends the openbox that openbox_start DIR started.
openbox_stop() {
  kill "$(cat "$1/openbox.pid" 2> /dev/null)" 2> /dev/null || true
}
