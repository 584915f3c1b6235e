# The account's lock, shared by the installer and the uninstaller (both carry this text): one
# of them at a time for the account, since two at once leave fonts that no list names. macOS has
# no flock command; mkdir is atomic, and the owner's pid and start time in the folder tell a
# stale lock: a pid alone may meanwhile belong to another process.
LOCK="$HOME/Library/Ornavel-setup.lock"
# Set while this run holds the lock.
LOCKED=

# lock_pid DIR: the process id written in a lock folder, or nothing.
lock_pid() {
  local pid=
  IFS= read -r pid 2> /dev/null < "$1/pid" || true
  case "$pid" in '' | *[!0-9]*) pid= ;; esac
  printf '%s' "$pid"
}

# started PID: when the process started, as ps tells it (the same text for the same process on
# every call), or nothing when it is gone. The Mac's ps writes it in the caller's locale: in
# one fixed locale, a run from Finder and one from a German Terminal compare it alike.
started() {
  LC_ALL=C ps -o lstart= -p "$1" 2> /dev/null | sed -e 's/  */ /g' -e 's/^ //' -e 's/ $//'
}

# alive PID START: the process PID is running and is the one that started at START; a pid now
# used by another process is no owner. A record without a start time (an older release's)
# counts by the pid alone.
alive() {
  local now
  kill -0 "$1" 2> /dev/null || return 1
  if [ -z "$2" ]; then return 0; fi
  now=$(started "$1")
  [ -z "$now" ] || [ "$now" = "$2" ]
}

# lock_stale: the lock's owner is gone. An owner writes its pid right after making the folder,
# so a folder without one is stale only once it is a minute old.
lock_stale() {
  local pid start=
  pid=$(lock_pid "$LOCK")
  if [ -z "$pid" ]; then
    [ -n "$(find "$LOCK" -maxdepth 0 -mmin +1 2> /dev/null)" ]
    return
  fi
  IFS= read -r start 2> /dev/null < "$LOCK/started" || true
  ! alive "$pid" "$start"
}

# take_lock: the account's lock, made atomically by mkdir; status 1 while another run holds it,
# 2 when its folder cannot be written. A stale lock is first renamed away,
# which only one of two runs that found it can do; a lock that proves to be a live one after
# all (taken over between the look and the rename) is put back.
take_lock() {
  local tries=0 aside seen
  mkdir -p "${LOCK%/*}" 2> /dev/null || true
  while [ "$tries" -lt 3 ]; do
    tries=$((tries + 1))
    if mkdir "$LOCK" 2> /dev/null; then
      started "$$" | write_new "$LOCK/started" || true
      printf '%s\n' "$$" | write_new "$LOCK/pid" || true
      LOCKED=1
      return 0
    fi
    # No lock and none can be made: the folder refuses, nobody holds it.
    if [ ! -d "$LOCK" ]; then return 2; fi
    lock_stale || return 1
    seen=$(lock_pid "$LOCK")
    aside="$LOCK.stale.$$"
    mv "$LOCK" "$aside" 2> /dev/null || continue
    if [ "$(lock_pid "$aside")" != "$seen" ]; then
      mv "$aside" "$LOCK" 2> /dev/null || true
      return 1
    fi
    rm -rf "$aside"
  done
  return 1
}

# shellcheck disable=SC2317,SC2329 # reached through the traps
release_lock() {
  if [ -n "$LOCKED" ]; then rm -rf "$LOCK"; fi
  LOCKED=
}
