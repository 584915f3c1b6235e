
# The download's sources and watches: which base a transfer comes from, how long each may stay
# silent, when one is given up, and the look-out over the download's own background jobs.

# ---- Sources. Each transfer comes from one base of the sites, its source: "primary" (SITE),
# "mirror" (MIRROR) or "rel" (REL).

# The watches of the sources, in seconds. A source whose transfers have all moved no byte for
# STALL seconds of waiting is given up for the run, and after NOTE seconds the window says that
# it is not answering. When no source at all has sent a byte for QUIET_MAX seconds of waiting,
# every source is given up: a dead or silent site ends the download within that time in all.
# ILVEX_STALL_SECONDS sets STALL; the others keep their proportion to it.
STALL=60
NOTE=15
QUIET_MAX=120

# watch_times: the watches' times from ILVEX_STALL_SECONDS, a whole number of seconds from 4 to
# 3600 (default 60); any other value is said and left aside.
watch_times() {
  local value=${ILVEX_STALL_SECONDS:-}
  STALL=60
  while [ "${value#0}" != "$value" ]; do value=${value#0}; done
  case "$value" in
    '') if [ -n "${ILVEX_STALL_SECONDS:-}" ]; then value=x; fi ;;
  esac
  case "$value" in
    '') ;;
    ? | ?? | ??? | ????)
      case "$value" in
        *[!0-9]*) value=x ;;
        *) if [ "$value" -ge 4 ] && [ "$value" -le 3600 ]; then STALL=$value; else value=x; fi ;;
      esac
      ;;
    *) value=x ;;
  esac
  if [ "$value" = x ]; then
    warn "ILVEX_STALL_SECONDS is no whole number of seconds from 4 to 3600: $STALL s are used"
  fi
  NOTE=$((STALL / 4))
  QUIET_MAX=$((STALL * 2))
}

# Where the ranges and the joined packages go: the cache, or a folder of the temporary folder
# when the cache cannot be used (open_store).
STORE=
# The packages' published checksums (online: fetched from the primary site; offline: the
# folder's own file), or empty.
SUMS=

# source_is URL: SOURCE becomes the source that serves URL (without a subshell, for the loops).
SOURCE=
source_is() {
  case "$1" in
    "$MIRROR"/*) SOURCE=mirror ;;
    "$REL"/*) SOURCE=rel ;;
    *) SOURCE=primary ;;
  esac
}

# source_of URL: the source that serves URL.
source_of() {
  source_is "$1"
  printf '%s' "$SOURCE"
}

# host_of SOURCE: its host name, as the user's messages name it.
host_of() {
  local base=$SITE
  case "$1" in
    mirror) base=$MIRROR ;;
    rel) base=$REL ;;
  esac
  base=${base#*://}
  printf '%s' "${base%%/*}"
}

# bytes_of FILE: its size, 0 when it is not there.
bytes_of() {
  if [ -f "$1" ]; then file_size "$1"; else printf '0'; fi
}

stalled() {
  [ -d "$TMP/stalled-$1" ]
}

# give_up SOURCE [quiet|slow]: the source is given up for the rest of the run, which is said
# (for its silence, or as too slow) unless told to be quiet; its running transfers end.
give_up() {
  local mark pid out
  mkdir "$TMP/stalled-$1" 2> /dev/null || return 0
  rm -f "$TMP/quiet-$1"
  case "${2:-}" in
    quiet) ;;
    slow) warn "$(host_of "$1") is too slow (less than 1 KiB/s for 20 s): it is given up, the next source is tried" ;;
    *) warn "$(host_of "$1") has sent nothing for $STALL s: it is given up, the next source is tried" ;;
  esac
  for mark in "$TMP/on/$1".*; do
    [ -f "$mark" ] || continue
    IFS=' ' read -r pid out < "$mark" || continue
    kill "$pid" 2> /dev/null || true
  done
}

# source_bytes SOURCE: the bytes written so far by the source's running transfers (each leaves a
# mark in "on": its curl's process id and its output file), or nothing when none runs. One wc
# counts them all: it takes each size from the file system without reading the file, and a file
# not made yet counts as none.
source_bytes() {
  local src=$1 mark pid out
  set --
  for mark in "$TMP/on/$src".*; do
    [ -f "$mark" ] || continue
    IFS=' ' read -r pid out < "$mark" || continue
    set -- "$@" "$out"
  done
  [ $# -gt 0 ] || return 0
  size_sum 1 "$@"
}

# size_sum UNIT FILE...: the files' sizes added up, in UNITs (bytes: 1), by one wc, which takes
# each size from the file system without reading the file; a file not there counts as none.
# With several files wc adds a "total" line, which is left out (every other line names a file).
size_sum() {
  local unit=$1
  shift
  wc -c "$@" 2> /dev/null | awk -v n=$# -v unit="$unit" '
    n == 1 || $2 != "total" { s += $1 } END { printf "%d", s / unit }'
}

# watch_sources: once a second while the download step lasts, the bytes of each source's
# transfers. Only seconds in which a source has a transfer running count towards its silence,
# and only a byte that comes ends it, so the pauses between retries neither start it anew nor
# hide it. NOTE seconds of silence: the window is told (the first time in a warning, then in the
# progress line); STALL: the source is given up. Seconds in which transfers run and none of them
# moves a byte count towards the silence of the whole download; at QUIET_MAX every source still
# asked is given up.
watch_sources() {
  local src i total told="" busy moved all=0 then=$SECONDS tick left
  # Per source, in the order primary, mirror, rel: the bytes seen last and the silence so far.
  local -a last=(0 0 0) quiet=(0 0 0)
  # A script killed outright leaves its temporary folder: the watch then ends with the script.
  while [ -e "$TMP/downloading" ] && run_on; do
    busy=
    moved=
    i=0
    # A round may take longer than its second on a busy machine: the silence grows by the time.
    tick=$((SECONDS - then))
    then=$SECONDS
    for src in primary mirror rel; do
      i=$((i + 1))
      stalled "$src" && continue
      total=$(source_bytes "$src")
      [ -n "$total" ] || continue
      busy=1
      if [ "$total" != "${last[i - 1]}" ]; then
        moved=1
        last[i - 1]=$total
        quiet[i - 1]=0
        drop "$TMP/quiet-$src"
        continue
      fi
      quiet[i - 1]=$((quiet[i - 1] + tick))
      # The window hears that the source is not answering before it is given up, also when a
      # slow round passed both times at once.
      if [ "${quiet[i - 1]}" -ge "$NOTE" ] && [ ! -e "$TMP/quiet-$src" ]; then
        : > "$TMP/quiet-$src" 2> /dev/null || true
        case " $told " in
          *" $src "*) ;;
          *)
            told="$told $src"
            warn "$(host_of "$src") is not answering; after $STALL s without a byte the next source is tried"
            ;;
        esac
      fi
      if [ "${quiet[i - 1]}" -ge "$STALL" ]; then give_up "$src"; fi
    done
    if [ -n "$moved" ]; then
      all=0
    elif [ -n "$busy" ]; then
      all=$((all + tick))
      if [ "$all" -ge "$QUIET_MAX" ]; then
        left=
        for src in primary mirror rel; do stalled "$src" || left=1; done
        if [ -n "$left" ]; then
          warn "no source has sent a byte for $QUIET_MAX s: the download is given up"
        fi
        for src in primary mirror rel; do give_up "$src" quiet; done
      fi
    fi
    sleep 1
  done
}

# transfer SOURCE TAG OUT ARG...: one curl from the source (site_curl with the arguments) that
# writes OUT, watched by the source's watch; TAG names its mark and its messages, "err-<TAG>".
# Its status is curl's, or 28 when the source was given up.
transfer() {
  local src=$1 tag=$2 out=$3 pid status=0
  shift 3
  if stalled "$src"; then return 28; fi
  site_curl_job "$@" 2> "$TMP/err-$tag" &
  pid=$!
  printf '%s %s\n' "$pid" "$out" > "$TMP/on/$src.$tag" 2> /dev/null || true
  # Quietly: a transfer that giving up its source ended would have the shell print a notice of
  # the job's end ("Terminated ...") for the window.
  wait "$pid" 2> /dev/null || status=$?
  # Emptied, not removed (no program for it): an empty mark is a transfer that has ended.
  : > "$TMP/on/$src.$tag" 2> /dev/null || true
  # curl's own limit ended a transfer that had bytes coming: the source trickles.
  if [ "$status" -eq 28 ] && ! stalled "$src" && [ "$(bytes_of "$out")" -gt 0 ]; then
    give_up "$src" slow
  fi
  if [ "$status" -ne 0 ] && stalled "$src"; then return 28; fi
  return "$status"
}

# transfer_said TAG: what the transfer's curl said, as lines of their own.
transfer_said() {
  local text=""
  if [ -s "$TMP/err-$1" ]; then text=$(cat "$TMP/err-$1"); fi
  say "$text"
}

# start_lookout: the jobs of the download step end with the script, however the script ends.
# While the step lasts, one look-out notes every second what the script has started, however
# deep; once the script is gone, also when it was killed outright and no trap of its own could
# run, it ends all of that. On every other way out it goes with the script's other jobs.
start_lookout() {
  : > "$TMP/downloading"
  lookout "$$" &
}

# note_job PID: a job of the download step, for the look-out to end should the script be killed
# before its next round.
note_job() {
  printf '%s\n' "$1" >> "$TMP/downloading"
}

# command_of PID: the process's command line.
command_of() {
  ps -ww -o command= -p "$1" 2> /dev/null
}

# own_jobs COMMAND PID...: those of the PIDs that still run COMMAND, the script's command line,
# which a job of the script carries as its copy; a job that ended and whose number another
# program has since taken is left out.
own_jobs() {
  local own=$1
  shift
  [ $# -gt 0 ] || return 0
  ps -ww -A -o pid= -o command= 2> /dev/null | awk -v own="$own" -v pids=" $* " '
    { pid = $1; sub(/^ *[0-9]+ /, "") }
    index(pids, " " pid " ") && $0 == own { print pid }'
}

# start_watches: the look-out and the watch of the three sources, apart from the script's own
# jobs: the shell of macOS (3.2) can fail to end when a stop signal finds more jobs of its own
# than the download needs. They end by themselves once the step is over or the temporary folder
# gone, the look-out after its last round.
start_watches() {
  (
    lookout "$$" &
    watch_sources &
  )
}

lookout() {
  local tree="" own
  own=$(command_of "$1")
  while [ -e "$TMP/downloading" ]; do
    if ! kill -0 "$1" 2> /dev/null; then
      # The script's jobs left their parent with it, so what they started since the last round
      # is found from them: the jobs noted in "downloading" that are still running, and the
      # jobs of the last round. The look-out is in the list too: it ends with the others.
      trap '' TERM
      # shellcheck disable=SC2046,SC2086 # one process id per word
      tree=$(job_tree $tree $(own_jobs "$own" $(cat "$TMP/downloading" 2> /dev/null)))
      # shellcheck disable=SC2086 # as above
      kill -TERM $tree 2> /dev/null || true
      return 0
    fi
    tree=$(job_tree "$1")
    sleep 1
  done
}

