# shellcheck shell=bash
# openbox on the virtual display, for the suites that close the window as a user does (its frame
# and its close key come from openbox).

# openbox_start DIR: starts openbox (its output in DIR/openbox.log) and waits until it owns the
# screen: seconds on a loaded machine, so the bound is a generous one. An openbox that ended
# says why, and the caller fails.
openbox_start() {
  local dir="$1" pid _
  openbox --sm-disable > "${dir}/openbox.log" 2>&1 &
  pid=$!
  echo "${pid}" > "${dir}/openbox.pid"
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && return 0
    kill -0 "${pid}" 2> /dev/null || break
    sleep 0.1
  done
  echo "openbox did not start; its output:" >&2
  cat "${dir}/openbox.log" >&2
  return 1
}

# openbox_stop DIR: ends the openbox that openbox_start DIR started.
openbox_stop() {
  kill "$(cat "$1/openbox.pid" 2> /dev/null)" 2> /dev/null || true
}
