
# ---- Font packages: every package is fetched (or taken from the offline folder) and tested
# before anything installed is touched.

@ILVEX_PACKAGES_SH@

@ILVEX_CACHE_SH@

RANGE=16777216

# Megabytes the store held when this run's transfers began: the estimate counts only what came
# since.
DL_BASE=0

# curl's option to retry on every error, where it has one (retry_all).
RETRY_ALL=

# Background jobs of the download step, in package order, and the system font scan.
PKG_JOBS=
SCAN_JOB=

# source_url SOURCE FILE: where the source keeps the published file.
source_url() {
  case "$1" in
    primary) printf '%s/fonts/%s' "$SITE" "$2" ;;
    mirror) printf '%s/fonts/%s' "$MIRROR" "$2" ;;
    rel) printf '%s/%s' "$REL" "$2" ;;
  esac
}

# range_url NAME: where the ranges of the package come from: its first source.
range_url() {
  local sources
  sources=$(package_field "$1" sources)
  source_url "${sources%%,*}" "$(published_name "$1")"
}

# fallback_urls NAME: the whole-file sources, one per line, in order.
fallback_urls() {
  local file src sources
  file=$(published_name "$1")
  sources=$(package_field "$1" sources)
  for src in ${sources//,/ }; do
    source_url "$src" "$file"
    printf '\n'
  done
}

unchanged() {
  [ -f "$TMP/unchanged" ] && grep -qxF "$1" "$TMP/unchanged"
}

kept() {
  case " $KEEP " in
    *" $1 "*) return 0 ;;
    *) return 1 ;;
  esac
}

# file_size FILE: its size in bytes (BSD and GNU wc both accept this form).
file_size() {
  local n
  n=$(wc -c < "$1")
  printf '%s' "$((n + 0))"
}

# sound_zip FILE: whether the archive passes unzip's own test.
sound_zip() {
  unzip -tq "$1" > /dev/null 2>&1
}

# No real font comes near FONT_MAX bytes, nor a package near PACKAGE_MAX bytes unpacked.
FONT_MAX=67108864
PACKAGE_MAX=1073741824

# package_fault NAME FILE: why a sound archive cannot be the package NAME, or nothing. Only
# plain files and folders are used (a link in a package could point anywhere, and unzip
# restores links); it must hold its fonts (the main package at least one, a QPC package its page
# fonts), none of them above FONT_MAX, and it must not unpack to more than PACKAGE_MAX. The
# listing gives each entry's type (the first letter of its mode; "?" where the archive records
# none), its size and its name. A fit package's unpacked size goes to "unpacked-<package>".
package_fault() {
  local name=$1 file=$2 fonts='^fonts/[^/]+[.](ttf|otf)$' fault tag
  tag=$(tag_of "$name")
  if [ -n "$tag" ]; then fonts="^fonts/$(page_prefix "$tag")p[^/]*[.]ttf\$"; fi
  fault=$(LC_ALL=C unzip -Z -T "$file" 2> /dev/null | LC_ALL=C awk -v fonts="$fonts" \
    -v font_max="$FONT_MAX" -v max="$PACKAGE_MAX" -v out="$TMP/unpacked-${name%.zip}" '
    $2 !~ /^[0-9]+[.][0-9]+$/ || $4 !~ /^[0-9]+$/ { next }
    {
      kind = substr($1, 1, 1)
      entry = $0
      sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", entry)
    }
    kind != "-" && kind != "d" && kind != "?" {
      if (odd == "") odd = entry
      next
    }
    { total += $4 }
    kind != "d" && entry ~ /^fonts\/[^\/]+[.](ttf|otf)$/ && $4 > font_max && big == "" { big = entry }
    kind != "d" && entry ~ fonts { n++ }
    END {
      if (odd != "") print "it holds " odd ", which is no plain file or folder"
      else if (big != "") print big " is larger than " font_max / 1048576 " MiB"
      else if (total > max) print "it unpacks to more than " max / 1048576 " MiB"
      else if (n == 0) print "it holds none of its fonts"
      else printf "%d\n", total > out
    }')
  printf '%s' "$fault"
}

# qpc_count TAG: the number of the version's page fonts in ~/Library/Fonts.
qpc_count() {
  local n=0 f
  for f in "$FONTS/$(page_prefix "$1")p"*.ttf; do
    if [ -f "$f" ]; then n=$((n + 1)); fi
  done
  printf '%s' "$n"
}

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

# ---- The store and the checksums.

# open_store: the cache when it is a folder of its own, reached through no link; else a folder
# in the temporary folder, which goes with it.
open_store() {
  STORE="$TMP/store"
  if [ ! -L "${CACHE%/*}" ] && [ ! -L "$CACHE" ] && mkdir -p "$CACHE" 2> /dev/null &&
    [ ! -L "$CACHE" ] && [ -d "$CACHE" ]; then
    STORE=$CACHE
  fi
  mkdir -p "$STORE"
}

# store_entry NAME KEY: the package's folder in the store, emptied unless it names the same key
# (no key: nothing of an earlier run is used); the beginning of a range or of a join that a stop
# cut short is kept, to be continued. ENTRY becomes the folder (no subshell: planning runs it
# for every package before the first byte).
# Anything in the folder that is not what a run wrote (entry_sound) drops the whole folder; what
# cannot be removed is left as it is, and this run keeps the package in its temporary folder.
ENTRY=
store_entry() {
  local entry="$STORE/$1" have=""
  if [ -L "$entry" ] || { [ -e "$entry" ] && [ ! -d "$entry" ]; }; then rm -f "$entry" 2> /dev/null; fi
  if [ -d "$entry" ] && own_file "$entry/key"; then IFS= read -r have < "$entry/key" || have=; fi
  if [ -z "$2" ] || [ "$STORE" != "$CACHE" ] || [ "$have" != "$2" ] || ! entry_sound "$entry"; then
    remove_folder "$entry" 2> /dev/null || true
  fi
  if [ -e "$entry" ] && { [ -L "$entry" ] || [ ! -d "$entry" ] || ! entry_sound "$entry"; }; then
    entry="$TMP/store/$1"
  fi
  if ! mkdir -p "$entry" 2> /dev/null; then
    entry="$TMP/store/$1"
    mkdir -p "$entry"
  fi
  drop "$entry"/*.more
  if [ -n "$2" ] && [ "$entry" = "$CACHE/$1" ] && [ ! -f "$entry/key" ]; then
    printf '%s\n' "$2" | write_new "$entry/key" || true
  fi
  ENTRY=$entry
}

# entry_sound ENTRY: everything in the package's folder ENTRY is what a run writes there: the
# key, ranges and their parts, the join, each a plain file of this user with one name that can
# be read. A missing folder is sound.
entry_sound() {
  local f
  if [ -d "$1" ] && { [ ! -O "$1" ] || [ ! -r "$1" ] || [ ! -w "$1" ] || [ ! -x "$1" ]; }; then
    return 1
  fi
  for f in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then continue; fi
    case "${f##*/}" in
      key | package | package.part | [0-9][0-9][0-9] | [0-9][0-9][0-9].part | [0-9][0-9][0-9].more) ;;
      [0-9][0-9][0-9].[0-9] | [0-9][0-9][0-9].[0-9][0-9] | [0-9][0-9][0-9].[0-9][0-9][0-9]) ;;
      *) return 1 ;;
    esac
    own_file "$f" || return 1
  done
}

# drop [-r] FILE...: removes the files (with -r, folders too) when one of them is there; rm is
# started only then. A link counts as there and goes, never what it points to.
drop() {
  local f opt=-f
  if [ "$1" = -r ]; then
    opt=-rf
    shift
  fi
  for f in "$@"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      rm "$opt" "$@" 2> /dev/null || true
      return
    fi
  done
}

# fetch_sums: the packages' checksums from the primary site only; a list with no line of the
# right form counts as none.
fetch_sums() {
  SUMS="$TMP/sums"
  if transfer primary sums "$SUMS" -fsSL --max-filesize 65536 -o "$SUMS" "$SITE/packages.sha256" &&
    [ -n "$(published_sum main.zip)" ]; then
    return 0
  fi
  rm -f "$SUMS"
  SUMS=
  warn "the packages' checksums could not be fetched from $(host_of primary): the packages are tested as archives only"
}

# published_sum NAME: the package's SHA-256 in the list (lower case), or nothing.
published_sum() {
  if [ -z "$SUMS" ] || [ ! -f "$SUMS" ]; then return 0; fi
  LC_ALL=C awk -v f="$(published_name "$1")" '
    { n = $2; sub(/^\*/, "", n) }
    n == f && length($1) == 64 && $1 !~ /[^0-9A-Fa-f]/ { print tolower($1); exit }' "$SUMS"
}

# sum_matches WANT FILE [SUM]: the file's bytes have the published checksum WANT (true when
# there is none). SUM, when given, is the file's checksum taken while it was written.
sum_matches() {
  local got=${3:-}
  if [ -z "$1" ]; then return 0; fi
  if [ -z "$got" ]; then got=$(shasum -a 256 "$2" 2> /dev/null); fi
  got=${got%% *}
  # shasum writes lower case; another tool might not.
  case "$got" in
    *[A-F]*) got=$(printf '%s' "$got" | tr 'A-F' 'a-f') ;;
  esac
  [ "$got" = "$1" ]
}

# checked_package NAME FILE FROM [quiet] [SUM]: the file is the package: a sound archive, with
# the bytes of the published checksum (SUM: as taken while joining), fit to be the package. A
# checksum that differs is always said, with where the bytes came from (FROM; "-": the address
# of the package's ranges); why a sound archive is
# not fit is said unless told to be quiet. Bytes whose checksum, taken while joining, is the
# published one are the published archive: its test is left to the unpacking, which checks
# every member it writes, and reading the whole package once more is saved.
checked_package() {
  local fault want from
  want=$(published_sum "$1")
  if [ -z "${5:-}" ] || [ -z "$want" ] || ! sum_matches "$want" "$2" "$5"; then
    sound_zip "$2" || return 1
    if ! sum_matches "$want" "$2" "${5:-}"; then
      from=$3
      if [ "$from" = - ]; then from=$(range_url "$1"); fi
      warn "$(published_name "$1") from $from differs from its published SHA-256: refused"
      : > "$TMP/refused-$1" 2> /dev/null || true
      return 1
    fi
  fi
  fault=$(package_fault "$1" "$2")
  if [ -z "$fault" ]; then return 0; fi
  # A sound archive that is no fit package came damaged from where it was published.
  : > "$TMP/damaged-$1" 2> /dev/null || true
  if [ -z "${4:-}" ]; then warn "$(published_name "$1"): $fault"; fi
  return 1
}

# ---- Room on the disk.

# stop_room FOLDER NEED_MB FREE_MB: the download would not fit; the run stops before it.
stop_room() {
  stop_with "Not enough free space for the download in $1: $2 MB are needed, $3 MB are free. Nothing was changed." \
    "Not enough free space for the download in $1: $2 MB are needed, $3 MB are free. Nothing was changed. Free some space on that disk and run the installer again." \
    "$1 да юклаб олиш учун жой етарли эмас: $2 МБ керак, бўш жой $3 МБ. Ҳеч нарса ўзгартирилмади. Шу дискда жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Недостаточно места для загрузки в $1: нужно $2 МБ, свободно $3 МБ. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз." \
    "لا توجد مساحة كافية للتنزيل في $1: المطلوب $2 ميغابايت والمتاح $3 ميغابايت. لم يتغيّر شيء. أفرغ بعض المساحة على هذا القرص وأعد تشغيل المثبّت."
}

# stop_full FOLDER: a write into the folder failed during the download: its disk is full.
stop_full() {
  stop_with "The disk of $1 became full during the download. Nothing was changed." \
    "The disk of $1 became full during the download. Nothing was changed. Free some space on that disk and run the installer again." \
    "Юклаб олиш вақтида $1 жойлашган диск тўлиб қолди. Ҳеч нарса ўзгартирилмади. Шу дискда жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Во время загрузки диск с папкой $1 заполнился. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз." \
    "امتلأ القرص الذي يضم $1 أثناء التنزيل. لم يتغيّر شيء. أفرغ بعض المساحة على هذا القرص وأعد تشغيل المثبّت."
}

# check_room: before any range is fetched, the store's disk must hold what is still to come,
# the sizes the site announced less what the store holds already, with one range to spare for
# the join and a margin of a tenth. When df cannot tell, the download goes ahead.
check_room() {
  local total have free need
  total=$(awk '{ s += $2 } END { printf "%d", s }' "$TMP/sizes")
  have=$(find "$STORE" -mindepth 2 -maxdepth 2 -type f ! -name key -exec wc -c {} + 2> /dev/null |
    awk '$2 != "total" { s += $1 } END { printf "%d", s }')
  need=$(((total - have + RANGE) / 1024))
  need=$((need + need / 10))
  free=$(free_kb "$STORE")
  if [ -z "$free" ] || [ "$free" -ge "$need" ]; then return 0; fi
  stop_room "$STORE" $(((need + 1023) / 1024)) $((free / 1024))
}

# ---- Online fetching by ranges.

# head_line NAME URL: two lines: "<name> <size> <etag>" from the headers of the last answer
# carrying them, then the server's validator (the ETag, else "modified <Last-Modified>").
head_line() {
  local headers="" size etag modified
  # A failed HEAD gives no size: curl prints an error answer's headers too, and the length of
  # a 404 page would otherwise be fetched in ranges and stored as the package's state.
  # The headers come through a transfer, so that a source silent from its first answer on is
  # watched like the downloads.
  if transfer "$(source_of "$2")" "head-${1%.zip}" "$TMP/headers-${1%.zip}" -fsIL \
    -o "$TMP/headers-${1%.zip}" "$2"; then
    headers=$(tr -d '\r' < "$TMP/headers-${1%.zip}")
  else
    headers=
  fi
  # One awk reads all three headers: the size, the ETag and the date of the last change.
  {
    IFS= read -r size || true
    IFS= read -r etag || true
    IFS= read -r modified || true
  } << EOF
$(printf '%s\n' "$headers" | awk '
  tolower($1) == "content-length:" { s = $2 }
  tolower($1) == "etag:" { e = $2 }
  tolower($1) == "last-modified:" { m = $0; sub(/^[^:]*: */, "", m) }
  END { print s; print e; print m }')
EOF
  case "$size" in
    '' | *[!0-9]*) size=0 ;;
  esac
  # A value with leading zeros must not be read as octal by the shell's arithmetic.
  while [ "${size#0}" != "$size" ]; do size=${size#0}; done
  printf '%s %s %s\n' "$1" "${size:-0}" "$etag"
  if [ -n "$etag" ]; then
    printf '%s\n' "$etag"
  elif [ -n "$modified" ]; then
    printf 'modified %s\n' "$modified"
  else
    printf '\n'
  fi
}

# joined_ranges ENTRY SIZE: how many whole ranges a join that a stop cut short holds already at
# the beginning of "package.part" (the pieces it took are gone), to be continued from there;
# what it holds of a further range is cut off. A join that was through becomes the package.
# JOINED becomes the number.
JOINED=0
joined_ranges() {
  local part="$1/package.part" have k=0
  if [ -f "$part" ] && [ ! -f "$1/package" ]; then
    have=$(file_size "$part")
    if [ "$have" -eq "$2" ]; then
      mv -f "$part" "$1/package"
    else
      k=$((have / RANGE))
      if [ "$have" -gt $((k * RANGE)) ] && ! cut_own "$part" $((k * RANGE)); then
        k=0
      fi
    fi
  fi
  if [ "$k" -eq 0 ]; then drop "$part"; fi
  JOINED=$k
}

# plan_package NAME URL: sizes the package (from its headers, asked for by ask_heads) and
# queues the ranges that the store does not hold yet, unless an unchanged QPC package with all
# its fonts in place makes fetching it needless. "plan-<name>" gets the number of ranges, the
# size, the number of ranges joined already and the package's folder in the store, for the join.
plan_package() {
  local name=$1 url=$2 line="" valid="" size tag from i=0 entry piece len have first
  {
    IFS= read -r line || true
    IFS= read -r valid || true
  } < "$TMP/head-${name%.zip}"
  printf '%s\n' "$line" >> "$TMP/heads"
  size=${line#"$name" }
  size=${size%% *}
  tag=$(tag_of "$name")
  printf '%s\n' "${line#"$name $size "}" > "$TMP/etag-${name%.zip}"
  if [ -n "$tag" ] && [ "$size" -gt 0 ] && stored_same "$name" "$line" &&
    [ "$(qpc_count "$tag")" -eq 604 ]; then
    printf '%s\n' "$tag" >> "$TMP/unchanged"
    rm -rf "${STORE:?}/$name"
    return 0
  fi
  printf '%s %s\n' "$name" "$size" >> "$TMP/sizes"
  if [ "$size" -eq 0 ]; then
    rm -rf "${STORE:?}/$name"
    return 0
  fi
  store_entry "$name" "$(cache_key "$url" "$size" "$valid")"
  entry=$ENTRY
  joined_ranges "$entry" "$size"
  first=$JOINED
  from=0
  # The lengths come from the shell's own arithmetic: this loop runs once per range.
  while [ "$from" -lt "$size" ]; do
    printf -v piece '%s/%03d' "$entry" "$i"
    len=$((size - from))
    if [ "$len" -gt "$RANGE" ]; then len=$RANGE; fi
    merge_cut "$piece"
    if [ -f "$entry/package" ] || [ "$i" -lt "$first" ]; then
      drop "$piece" "$piece.part"
    elif [ ! -f "$piece" ] || [ "$(file_size "$piece")" -ne "$len" ]; then
      drop "$piece"
      have=0
      if [ -f "$piece.part" ]; then have=$(file_size "$piece.part"); fi
      if [ "$have" -ge "$len" ]; then
        rm -f "$piece.part"
        have=0
      fi
      printf '%s %s %s-%s\n' "$url" "$piece" $((from + have)) $((from + RANGE - 1)) >> "$TMP/parts"
    fi
    i=$((i + 1))
    from=$((i * RANGE))
  done
  printf '%s %s %s %s\n' "$i" "$size" "$first" "$entry" > "$TMP/plan-${name%.zip}"
}

# merge_cut PIECE: the pieces an earlier run cut the range into (cut_last_round) become the
# beginning of the range, as far as they came in one after the other, to be continued like a
# range a stop cut short; the others are dropped.
merge_cut() {
  local f j=0 cut=
  for f in "$1".[0-9]*; do
    if [ -e "$f" ]; then cut=1; fi
  done
  [ -n "$cut" ] || return 0
  if [ ! -f "$1" ] && [ ! -f "$1.part" ]; then
    while [ -f "$1.$j" ] && append_own "$1.part" < "$1.$j" 2> /dev/null; do j=$((j + 1)); done
  fi
  rm -f "$1".[0-9]*
}

# line_bytes LINE: BYTES becomes the number of bytes the line of "parts" asks for, within its
# package's size (from "plan-<id>"), without a subshell: it runs once per line.
BYTES=0
line_bytes() {
  local range=${1##* } piece count size rest to
  piece=${1#* }
  piece=${piece% *}
  piece=${piece%/*}
  piece=${piece##*/}
  read -r count size rest < "$TMP/plan-${piece%.zip}" || size=0
  to=${range#*-}
  if [ "$to" -ge "$size" ]; then to=$((size - 1)); fi
  BYTES=$((to - ${range%-*} + 1))
}

# cut_last_round: eight connections take the lines of "parts" in order, each the next one once
# it is free; left whole, the last ranges would run on a few connections while the others stand
# idle. Reckoned in bytes, every connection at the same speed, a range that would run past an
# even share of all the bytes is cut there, and its rest goes on to the connection free first,
# so that all eight end together. No piece is below CUT_MIN, and only a range fetched from its
# start is cut: its pieces are "<piece>.<k>", and "cut-<name>.<NNN>" gives their number for the
# join.
CUT_MIN=2097152
cut_last_round() {
  local line total=0 share n=0
  local -a free=(0 0 0 0 0 0 0 0)
  while IFS= read -r line; do
    line_bytes "$line"
    total=$((total + BYTES))
    n=$((n + 1))
  done < "$TMP/parts"
  # Eight ranges or fewer run at once, each on a connection of its own.
  if [ "$n" -le 8 ]; then return 0; fi
  share=$(((total + 7) / 8))
  while IFS= read -r line; do
    line_bytes "$line"
    first_free
    if [ $((free[FREE] + BYTES)) -le $((share + CUT_MIN)) ]; then
      whole_line "$line"
    else
      cut_line "$line" "$share"
    fi
  done < "$TMP/parts" > "$TMP/parts.new"
  mv -f "$TMP/parts.new" "$TMP/parts"
}

# first_free: FREE becomes the connection of cut_last_round whose work ends first.
FREE=0
first_free() {
  local c=1
  FREE=0
  while [ "$c" -lt 8 ]; do
    if [ "${free[c]}" -lt "${free[FREE]}" ]; then FREE=$c; fi
    c=$((c + 1))
  done
}

# whole_line LINE: the line (of BYTES bytes) as it is, on the connection free first.
whole_line() {
  first_free
  free[FREE]=$((free[FREE] + BYTES))
  printf '%s\n' "$1"
}

# cut_line LINE SHARE: the line (of BYTES bytes) as pieces, each filling the connection free
# first up to SHARE bytes, or as it is; the connections' work in cut_last_round's "free" grows
# by what each takes.
cut_line() {
  local line=$1 url piece range from left take k=0 a=0 dir
  url=${line%% *}
  range=${line##* }
  piece=${line#* }
  piece=${piece% *}
  from=${range%-*}
  left=$BYTES
  if [ "$from" -ne $((10#${piece##*/} * RANGE)) ]; then
    whole_line "$line"
    return 0
  fi
  while [ "$left" -gt 0 ]; do
    first_free
    take=$(($2 - free[FREE]))
    if [ "$take" -lt "$CUT_MIN" ]; then take=$CUT_MIN; fi
    if [ $((left - take)) -lt "$CUT_MIN" ]; then take=$left; fi
    if [ "$k" -eq 0 ] && [ "$take" -eq "$left" ]; then
      whole_line "$line"
      return 0
    fi
    free[FREE]=$((free[FREE] + take))
    a=$((from + BYTES - left))
    printf '%s %s.%s %s-%s\n' "$url" "$piece" "$k" "$a" $((a + take - 1))
    left=$((left - take))
    k=$((k + 1))
  done
  dir=${piece%/*}
  printf '%s\n' "$k" > "$TMP/cut-${dir##*/}.${piece##*/}"
}

# range_files NAME ENTRY I LIST: the files that hold range I of the package, in order (its
# piece, or the pieces it was cut into), one per line into the file LIST; status 1 while one of
# them is missing.
range_files() {
  local piece n j=0 list=$4
  printf -v piece '%s/%03d' "$2" "$3"
  : > "$list"
  if [ -f "$piece" ]; then
    printf '%s\n' "$piece" > "$list"
    return 0
  fi
  [ -f "$TMP/cut-$1.${piece##*/}" ] || return 1
  read -r n < "$TMP/cut-$1.${piece##*/}"
  while [ "$j" -lt "$n" ]; do
    [ -f "$piece.$j" ] || return 1
    printf '%s\n' "$piece.$j" >> "$list"
    j=$((j + 1))
  done
}

# retry_all: "--retry-all-errors" where curl knows it. The curl of macOS 11 (7.64) does not and
# would refuse every download for it; there curl retries its transient errors only.
retry_all() {
  if curl --retry-all-errors -V > /dev/null 2>&1; then printf '%s' --retry-all-errors; fi
}

# fetch_parts: one download per line of "parts", eight at a time across all packages, started
# in the order of the lines. Each of eight workers takes the next line that no other has taken:
# a line is taken by making its file in "taken", which only one worker can do. Status 23 when
# a write failed (the disk is full).
fetch_parts() {
  local n=0 pids=""
  [ -s "$TMP/parts" ] || return 0
  mkdir "$TMP/taken"
  while [ "$n" -lt 8 ]; do
    range_worker &
    pids="$pids $!"
    n=$((n + 1))
  done
  # shellcheck disable=SC2086 # one process id per word
  wait_jobs $pids
}

# wait_jobs PID...: waits for all of these jobs; status 23 when one of them could not write (the
# disk is full), else 0.
wait_jobs() {
  local pid full=0
  for pid in "$@"; do
    wait "$pid" || if [ $? -eq 23 ]; then full=23; fi
  done
  return "$full"
}

# range_worker: takes lines until none is left. Status 23 when a write failed.
range_worker() {
  local n=0 line status full=0
  while IFS= read -r line; do
    # A line is taken by making its file in "taken": with noclobber the shell makes it only
    # when it is not there yet, in one step, and without starting a program for every line.
    set -C
    if { : > "$TMP/taken/$n"; } 2> /dev/null; then
      set +C
      status=0
      fetch_range "$line" || status=$?
      if [ "$status" -eq 23 ]; then full=23; fi
    fi
    set +C
    n=$((n + 1))
  done < "$TMP/parts"
  return "$full"
}

# fetch_range LINE: one line of "parts", "<url> <piece> <from>-<to>"; the folder of the pieces
# may hold blanks, so the line is split at its first and last blank. The range is written to
# "<piece>.part" and takes its name once whole; what a stop leaves of it is continued by the next
# run (its rest comes as "<piece>.more" and is appended). A failed range leaves no piece. A server that ignores ranges answers with the whole file, which for a
# package of more than one range is larger than any range: curl refuses it at the first answer
# (or the piece comes out longer than its range), and the package goes to one whole download
# instead. Status 23 when the piece could not be written.
fetch_range() {
  local line=$1 url range piece from to status=0 src name tag out
  url=${line%% *}
  range=${line##* }
  piece=${line#* }
  piece=${piece% *}
  from=${range%-*}
  to=${range#*-}
  # The package's name and the source come from the line itself: no subshell per range.
  name=${piece%/*}
  name=${name##*/}
  tag="$name.${piece##*/}"
  source_is "$url"
  src=$SOURCE
  out="$piece.part"
  # A range that begins after its piece's own start continues a piece a stop cut short; a piece
  # of a cut range ("<NNN>.<k>") always begins at its own start.
  case "${piece##*/}" in
    *.*) ;;
    *) if [ "$from" -ne $((10#${piece##*/} * RANGE)) ]; then out="$piece.more"; fi ;;
  esac
  if [ -d "$TMP/whole-$name" ]; then return 0; fi
  transfer "$src" "$tag" "$out" -fsSL --max-filesize "$RANGE" -r "$range" \
    -D "$TMP/hdr-$tag" -o "$out" "$url" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 63 ] && [ "$status" -ne 23 ] && ! stalled "$src"; then
    # The retries follow a first try of their own, so that an answer refused for its size is
    # not asked for again: four more tries, two seconds apart, as for every download.
    sleep 2
    status=0
    transfer "$src" "$tag" "$out" -fsSL --retry 3 --retry-delay 2 \
      ${RETRY_ALL:+"$RETRY_ALL"} --max-filesize "$RANGE" -r "$range" -D "$TMP/hdr-$tag" \
      -o "$out" "$url" || status=$?
  fi
  # A range of another version than the package's headers named (it changed on the site since)
  # would make a mix: the package is fetched whole instead, as one version.
  if [ "$status" -eq 63 ] ||
    { [ "$status" -eq 0 ] && [ "$(file_size "$out")" -gt $((to - from + 1)) ]; } ||
    { [ "$status" -eq 0 ] && ! same_version "$name" "$TMP/hdr-$tag"; }; then
    rm -f "$piece.part" "$piece.more"
    fetch_whole "$name" "$url"
    return
  fi
  if [ "$status" -ne 0 ]; then
    rm -f "$piece.part" "$piece.more"
    if [ "$status" -ne 28 ] || ! stalled "$src"; then transfer_said "$tag"; fi
    return "$status"
  fi
  if [ "$out" = "$piece.more" ]; then
    if ! append_own "$piece.part" < "$out" 2> /dev/null; then
      rm -f "$piece.part" "$piece.more"
      return 23
    fi
    rm -f "$out"
  fi
  mv -f "$piece.part" "$piece"
}

# fetch_whole NAME URL: the one whole download of a package whose server ignores ranges, made by
# the worker that noticed it first; the package's other ranges are dropped. It lands in
# "<name>.all" in the temporary folder, which the progress counts like the pieces and the
# package's join tests instead; "whole-<name>/over" tells the join that the download has ended.
fetch_whole() {
  local status=0
  mkdir "$TMP/whole-$1" 2> /dev/null || return 0
  transfer "$(source_of "$2")" "whole-$1" "$TMP/$1.all" -fsSL --retry 4 --retry-delay 2 \
    ${RETRY_ALL:+"$RETRY_ALL"} -D "$TMP/hdr-whole-$1" -o "$TMP/$1.all" "$2" || status=$?
  if [ "$status" -ne 0 ]; then
    rm -f "$TMP/$1.all"
    transfer_said "whole-$1"
  fi
  : > "$TMP/whole-$1/over"
  if [ "$status" -eq 23 ]; then return 23; fi
  return 0
}

# run_on: the run goes on: the script is there, and so is its temporary folder. A join waiting
# for a range or a whole download asks it before every wait, so that it ends by itself when the
# script was killed outright and nothing could end it.
run_on() {
  [ -d "$TMP" ] && kill -0 "$$" 2> /dev/null
}

# range_in NAME ENTRY I: waits until range I of the package is in the store, its files listed in
# "files-<name>"; status 1 when it will not come: the range downloads are over without it, or a
# whole download of the package has taken their place.
range_in() {
  while ! range_files "$1" "$2" "$3" "$TMP/files-$1"; do
    run_on || return 1
    if [ -d "$TMP/whole-$1" ]; then return 1; fi
    if [ -e "$TMP/ranges-over" ]; then
      range_files "$1" "$2" "$3" "$TMP/files-$1" || return 1
      return 0
    fi
    sleep 0.3
  done
}

# append_ranges NAME COUNT ENTRY FIRST: the ranges from FIRST on appended to "package.part" in
# the store in index order as they come in, each piece removed once appended (the store never
# holds the package twice). Everything the package's file holds goes to standard output too,
# for its checksum, beginning with the FIRST ranges a join cut short by a stop holds already.
# Status 1 when a range will not come, 23 when the join could not be written.
append_ranges() {
  local name=$1 count=$2 entry=$3 i=$4 part="$3/package.part" piece
  if [ "$i" -eq 0 ]; then
    write_new "$part" < /dev/null || return 23
  else
    cat "$part" || return 23
  fi
  while [ "$i" -lt "$count" ]; do
    range_in "$name" "$entry" "$i" || return 1
    # The files of a range go in one piece: a range cut into many takes no more programs.
    set --
    while IFS= read -r piece; do set -- "$@" "$piece"; done < "$TMP/files-$name"
    if [ $# -eq 1 ]; then
      # "package.part" was made new above, or found sound by store_entry in the package's folder.
      tee -a "$part" < "$1" 2> /dev/null || return 23 # own-file-ok: checked above
    else
      cat "$@" | tee -a "$part" 2> /dev/null || return 23 # own-file-ok: checked above
    fi
    rm -f "$@"
    i=$((i + 1))
  done
}

# join_package NAME: the package's join, which runs beside its downloads from their start: each
# range is appended as soon as it and those before it are in, with the checksum taken on the
# way, so that the last range is followed only by the tests (test_joined). A whole download
# that took the ranges' place is tested instead. Status 23 when the join could not be written.
join_package() {
  local name=$1 count size first entry file sum="" status=0
  read -r count size first entry < "$TMP/plan-${name%.zip}"
  file="$entry/package"
  if [ ! -f "$file" ]; then
    if [ -n "$(published_sum "$name")" ]; then
      {
        append_ranges "$name" "$count" "$entry" "$first" || status=$?
        printf '%s\n' "$status" > "$TMP/appended-$name"
      } | shasum -a 256 > "$TMP/sum-$name" 2> /dev/null || true
      IFS= read -r status < "$TMP/appended-$name" || status=1
      IFS= read -r sum < "$TMP/sum-$name" || sum=
    else
      append_ranges "$name" "$count" "$entry" "$first" > /dev/null || status=$?
    fi
    if [ "$status" -eq 0 ]; then mv -f "$file.part" "$file"; fi
  fi
  if [ -d "$TMP/whole-$name" ]; then
    while [ ! -e "$TMP/whole-$name/over" ]; do
      run_on || return 0
      sleep 0.3
    done
    rm -f "$entry"/[0-9][0-9][0-9] "$entry"/[0-9][0-9][0-9].[0-9]* "$file.part"
    file="$TMP/$name.all"
    sum=
    [ -f "$file" ] || return 0
  elif [ "$status" -eq 23 ]; then
    return 23
  elif [ "$status" -ne 0 ]; then
    return 0
  fi
  test_joined "$name" "$file" "$size" "$sum" "$entry"
}

# test_joined NAME FILE SIZE SUM ENTRY: the joined package (or the whole download) is linked
# into the temporary folder, and unpacked there at once, when it has the announced size and
# passes the tests; what fails them is dropped from the store.
test_joined() {
  local name=$1 file=$2
  if [ "$(file_size "$file")" = "$3" ] &&
    checked_package "$name" "$file" - quiet "$4"; then
    if [ "$file" = "$TMP/$name.all" ]; then
      note_got "$name" "$file" "$(etag_in "$TMP/hdr-whole-$name")"
      mv -f "$file" "$TMP/$name"
    else
      note_got "$name" "$file" "$(cat "$TMP/etag-${name%.zip}" 2> /dev/null)"
      ln -s "$file" "$TMP/$name"
    fi
    unpack_early "$name"
    return 0
  fi
  rm -f "$TMP/$name.all"
  rm -rf "$5"
}

# ask_heads NAME URL NAME URL ...: the headers of all packages at once (each answer may take a
# redirect or two), into "head-<name>" for plan_package, and beside them the checksums.
ask_heads() {
  local pids
  fetch_sums &
  pids=$!
  while [ $# -ge 2 ]; do
    head_line "$1" "$2" > "$TMP/head-${1%.zip}" &
    pids="$pids $!"
    shift 2
  done
  # shellcheck disable=SC2086 # one process id per word
  wait $pids
  if [ -f "$TMP/sums" ]; then SUMS="$TMP/sums"; fi
  unsummed
}

# unsummed: with a list of checksums, each package it has no line for is named: its bytes can
# be tested as an archive only.
unsummed() {
  local name list="packages.sha256"
  if [ -z "$SUMS" ]; then return 0; fi
  if [ -n "$SRC" ]; then list=$SUMS; fi
  for name in $(package_names); do
    if [ -z "$(published_sum "$name")" ]; then
      warn "$(published_name "$name") has no line in $list: it is tested as an archive only"
    fi
  done
}

# fetch_ranges: the job of the range downloads: the ranges of "parts" are fetched while each
# package is joined and tested beside them (packages the store holds whole at once); the
# downloads start first. Status 23 when a write failed (the disk is full).
fetch_ranges() {
  local name full=0 joins="" parts
  fetch_parts &
  parts=$!
  for name in $(package_names); do
    if [ -f "$TMP/plan-${name%.zip}" ]; then
      join_package "$name" &
      joins="$joins $!"
    fi
  done
  wait_jobs "$parts" || full=23
  : > "$TMP/ranges-over"
  # shellcheck disable=SC2086 # one process id per word
  wait_jobs $joins || full=23
  return "$full"
}

# fetch_zip NAME URL...: the package as a whole file from the first URL that gives it; a source
# given up in this run is not asked again. Status 23 when the file could not be written.
fetch_zip() {
  local name=$1 url status src
  shift
  for url in "$@"; do
    src=$(source_of "$url")
    status=0
    rm -f "$TMP/$name"
    drop "$TMP/hdr-get-$name"
    transfer "$src" "get-$name" "$TMP/$name" -fsSL --retry 4 --retry-delay 2 \
      ${RETRY_ALL:+"$RETRY_ALL"} -D "$TMP/hdr-get-$name" -o "$TMP/$name" "$url" || status=$?
    if [ "$status" -eq 0 ] && checked_package "$name" "$TMP/$name" "$url"; then
      note_got "$name" "$TMP/$name" "$(etag_in "$TMP/hdr-get-$name")"
      return 0
    fi
    if [ "$status" -ne 0 ] && ! stalled "$src"; then transfer_said "get-$name"; fi
    if [ "$status" -eq 23 ]; then
      rm -f "$TMP/$name"
      return 23
    fi
    warn "could not get a valid zip from $url"
  done
  rm -f "$TMP/$name"
  return 1
}

# take_zip NAME FILE: the offline folder's package, linked into the temporary folder.
take_zip() {
  local name=$1 file=$2 path target
  path="$SRC/$file"
  if [ -f "$path" ] && checked_package "$name" "$path" "$SRC"; then
    # The link must not depend on the folder it is made in.
    case "$path" in
      /*) target=$path ;;
      *) target="$PWD/$path" ;;
    esac
    ln -s "$target" "$TMP/$name"
    printf '%s %s local\n' "$name" "$(file_size "$path")" >> "$TMP/heads"
    note_got "$name" "$path" local
    return 0
  fi
  warn "no valid $file in $SRC"
  return 1
}

# get_package NAME: the whole-file fallback job of one package after the ranges.
get_package() {
  local name=$1 urls tag
  if [ -e "$TMP/$name" ]; then return 0; fi
  tag=$(tag_of "$name")
  if [ -n "$tag" ] && unchanged "$tag"; then return 0; fi
  urls=$(fallback_urls "$name")
  # shellcheck disable=SC2086 # the URLs hold no blanks; one per word
  fetch_zip "$name" $urls
}

# mb_of_zips: megabytes of every package file and piece so far, in the temporary folder and in
# the store's folders of the packages being fetched (a resumed run starts with what it holds);
# links are not followed, so the package a join links in counts once.
mb_of_zips() {
  local name size f
  set --
  for f in "$TMP"/*.zip*; do
    if [ -f "$f" ] && [ ! -L "$f" ]; then set -- "$@" "$f"; fi
  done
  while read -r name size; do
    for f in "$STORE/$name"/*; do
      if [ "${f##*/}" != key ] && [ -f "$f" ] && [ ! -L "$f" ]; then set -- "$@" "$f"; fi
    done
  done < "$TMP/sizes"
  if [ $# -eq 0 ]; then
    printf '0'
    return 0
  fi
  size_sum 1048576 "$@"
}

# quiet_note: "· <host> is not answering" for each source silent for a while, or nothing.
quiet_note() {
  local src note=""
  for src in primary mirror rel; do
    if [ -e "$TMP/quiet-$src" ] && ! stalled "$src"; then
      note="$note · $(host_of "$src") is not answering"
    fi
  done
  printf '%s' "${note# }"
}

# mb_total: megabytes announced in "sizes", or "?" when it cannot be read.
mb_total() {
  if [ -r "$TMP/sizes" ]; then
    awk '{ s += $2 } END { printf "%d", s / 1048576 }' "$TMP/sizes"
  else
    printf '?'
  fi
}

# progress: one report of the download's progress.
progress() {
  local got total est="" left note="" f
  got=$(mb_of_zips)
  total=$(mb_total)
  got=${got:-0}
  # A server that sends more than it announced must not carry the report past 100 %.
  if [ "$total" != "?" ] && [ "$got" -gt "$total" ]; then got=$total; fi
  if [ "$total" != "?" ] && [ "$got" -gt "$DL_BASE" ] && [ "$total" -gt "$got" ]; then
    left=$(((SECONDS - DL0) * (total - got) / (got - DL_BASE)))
    printf -v est '· left ~%d:%02d' $((left / 60)) $((left % 60))
  fi
  for f in "$TMP"/quiet-*; do
    if [ -e "$f" ]; then
      note=$(quiet_note)
      break
    fi
  done
  if [ -n "$note" ]; then est="${est:+$est }$note"; fi
  if [ -n "$UI" ]; then
    if [ "$total" != "?" ] && [ "$total" -gt 0 ]; then
      printf '@@pct %s %s / %s MB%s\n' $((got * 100 / total)) "$got" "$total" "${est:+ $est}"
    fi
  else
    printf '\r  %s%s / %s MB%s   %s %s     ' "$BOLD" "$got" "$total" "$RESET" "$(clock)" "$est"
  fi
}

# report_progress: a report a second until it is ended (TERM), which it heeds at once, also in
# its pause; a report begun is finished first. A report that cannot be written (the reader of
# the output is gone) goes to the script as the signal it would have had itself. It ends by
# itself with the run, also one killed outright that could not end it.
report_progress() {
  local nap=""
  trap 'kill -TERM $nap 2> /dev/null; exit 0' TERM
  trap '' PIPE
  while run_on; do
    if ! progress; then
      kill -PIPE "$$" 2> /dev/null
      exit 0
    fi
    sleep 1 &
    nap=$!
    wait "$nap"
  done
}

download_online() {
  local job name status=0 pids="" heads="" reporter
  step download "Downloading the fonts (8 connections)" "Шрифтлар юклаб олинмоқда" \
    "Скачивание шрифтов" "تنزيل الخطوط"
  RETRY_ALL=$(retry_all)
  watch_times
  : > "$TMP/downloading"
  start_watches
  scan_fonts &
  SCAN_JOB=$!
  note_job "$SCAN_JOB"
  : > "$TMP/sizes"
  : > "$TMP/parts"
  mkdir -p "$TMP/on"
  open_store
  for name in $(package_names); do heads="$heads $name $(range_url "$name")"; done
  # shellcheck disable=SC2086 # the names and addresses hold no blanks; one per word
  ask_heads $heads
  # shellcheck disable=SC2086 # as above
  set -- $heads
  while [ $# -ge 2 ]; do
    plan_package "$1" "$2"
    shift 2
  done
  cut_last_round
  check_room
  fetch_ranges &
  job=$!
  note_job "$job"
  DL_BASE=$(mb_of_zips)
  DL0=$SECONDS
  report_progress &
  reporter=$!
  note_job "$reporter"
  # The end of the job is seen at once; the reporter goes before the last report.
  wait "$job" || status=$?
  kill -TERM "$reporter" 2> /dev/null || true
  wait "$reporter" 2> /dev/null || true
  if [ "$status" -eq 23 ]; then stop_full "$STORE"; fi
  progress
  printf '\n'
  for name in $(package_names); do
    get_package "$name" &
    note_job "$!"
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

download_offline() {
  local name pids=
  step download "Checking the font packages" "Шрифт пакетлари текширилмоқда" \
    "Проверка пакетов шрифтов" "فحص حزم الخطوط"
  start_lookout
  scan_fonts &
  SCAN_JOB=$!
  note_job "$SCAN_JOB"
  if [ -f "$SRC/packages.sha256" ]; then SUMS="$SRC/packages.sha256"; fi
  unsummed
  for name in $(package_names); do
    take_zip "$name" "$(published_name "$name")" &
    note_job "$!"
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

# The run stops here, with nothing installed touched, when the main package is missing. Online,
# a main package that did come but is damaged is said to be so.
stop_without_main() {
  local text="The fonts could not be downloaded. Nothing was changed."
  if [ -z "$SRC" ] && [ -e "$TMP/damaged-main.zip" ]; then stop_damaged_main; fi
  if [ -z "$SRC" ] && [ -e "$TMP/refused-main.zip" ]; then stop_refused_main; fi
  if [ -n "$SRC" ]; then text="No valid $(published_name main) in $SRC. Nothing was changed."; fi
  stop_with "$text" \
    "The fonts could not be downloaded. Nothing was changed. Check the internet connection and run the command again." \
    "Шрифтлар юклаб олинмади, ҳеч нарса ўзгартирилмади. Интернетни текшириб, буйруқни қайта ишга туширинг." \
    "Шрифты не скачались, ничего не изменено. Проверьте интернет и запустите команду ещё раз." \
    "تعذّر تنزيل الخطوط ولم يتغيّر شيء. تحقّق من الاتصال بالإنترنت وأعد تشغيل الأمر."
}

# stop_damaged_main: the main package failed its checks after unpacking (or, online, on every
# source before): offline its folder holds no valid one; online the package the site gave is
# damaged, and nothing of it is kept for the next run.
stop_damaged_main() {
  local file
  file=$(published_name main)
  if [ -n "$SRC" ]; then stop_without_main; fi
  if [ -n "$STORE" ]; then rm -rf "${STORE:?}/main.zip"; fi
  stop_with "The font package $file from the site is damaged. Nothing was changed." \
    "The font package $file from the site is damaged. Nothing was changed. Run the installer again later; if this message comes again, please tell us." \
    "Сайтдан келган $file шрифт пакети шикастланган. Ҳеч нарса ўзгартирилмади. Ўрнатувчини кейинроқ қайта ишга туширинг; бу хабар яна чиқса, бизга хабар беринг." \
    "Пакет шрифтов $file с сайта повреждён. Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам." \
    "حزمة الخطوط $file التي وصلت من الموقع تالفة. لم يتغيّر شيء. أعد تشغيل المثبّت لاحقًا، وإذا ظهرت هذه الرسالة مرة أخرى فأخبرنا."
}

# stop_refused_main: online, the main package came, but its bytes differed from the published
# checksum wherever it came from: that is the cause, not the connection.
stop_refused_main() {
  local file
  file=$(published_name main)
  stop_with "The font package $file from the site differs from its published checksum (SHA-256). Nothing was changed." \
    "The font package $file from the site differs from its published checksum (SHA-256). Nothing was changed. Run the installer again later; if this message comes again, please tell us." \
    "Сайтдан келган $file шрифт пакети эълон қилинган назорат йиғиндисига (SHA-256) мос келмади. Ҳеч нарса ўзгартирилмади. Ўрнатувчини кейинроқ қайта ишга туширинг; бу хабар яна чиқса, бизга хабар беринг." \
    "Пакет шрифтов $file с сайта не совпадает с опубликованной контрольной суммой (SHA-256). Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам." \
    "حزمة الخطوط $file التي وصلت من الموقع لا تطابق المجموع الاختباري المنشور (SHA-256). لم يتغيّر شيء. أعد تشغيل المثبّت لاحقًا، وإذا ظهرت هذه الرسالة مرة أخرى فأخبرنا."
}

# settle_packages: waits for the package jobs, in table order, and decides which QPC versions
# keep their fonts; without the main package the run stops.
settle_packages() {
  local id tag status
  # shellcheck disable=SC2086 # one process id per word
  set -- $PKG_JOBS
  KEEP=
  for id in $(package_ids); do
    status=0
    wait "$1" || status=$?
    shift
    if [ "$status" -eq 23 ]; then stop_full "${TMP%/*}"; fi
    tag=$(tag_of "$id")
    if [ -z "$tag" ]; then
      if [ "$status" -ne 0 ]; then stop_without_main; fi
      continue
    fi
    if [ "$status" -ne 0 ]; then
      KEEP="$KEEP $tag"
      warn "QPC $tag not downloaded now; the fonts installed before are kept"
    fi
    if unchanged "$tag"; then
      KEEP="$KEEP $tag"
      ok "QPC $tag unchanged, already installed: not downloaded again"
    fi
  done
  # The watches of the sources and the look-out end with the download step.
  rm -f "$TMP/downloading"
}

# obtain_packages: step 1 up to the packages lying unpacked in the temporary folder.
obtain_packages() {
  if [ -n "$SRC" ]; then download_offline; else download_online; fi
  settle_packages
  unpack_packages
  if [ -n "$SRC" ]; then ok "ready"; else ok "downloaded"; fi
}

# write_state: the package state for the next run's unchanged test: per package installed now,
# the line of what it got ("got-<id>"), and per unchanged one its line of the last state, in
# package order. A line is "<id>.zip <size> <validator>" as in earlier releases (the validator
# empty when the server sent none, "local" offline), followed by " sha256:<hex>" when the
# package's checksum was published: an earlier release's whole-line test then finds no line of
# its own and fetches the package again, which is safe.
write_state() {
  local name
  if [ ! -r "$TMP/heads" ]; then return 0; fi
  : > "$TMP/state"
  for name in $(package_names); do
    if [ -e "$TMP/$name" ] && [ -f "$TMP/got-${name%.zip}" ]; then
      cat "$TMP/got-${name%.zip}" >> "$TMP/state"
    elif unchanged "$(tag_of "$name")" && own_file "$STATE"; then
      awk -v n="$name" '$1 == n' "$STATE" >> "$TMP/state"
    fi
  done
  # In a fonts install the previous state goes into the journal (moved there) before the new one
  # is written, to come back on a rollback; the lines of unchanged packages were taken from it
  # above.
  if [ "$TXN" = open ]; then journal_save state; fi
  write_new "$STATE" < "$TMP/state" || fail_writing "writing $STATE" "$APP"
  # The packages are installed: what the cache kept of them is needed no more.
  remove_cache
}

# note_got NAME FILE VALIDATOR: the package's line of the state from the bytes obtained: their
# size, the validator of the answer that brought them, and the published checksum, which they
# have when there is one (checked_package made sure).
note_got() {
  local sum
  sum=$(published_sum "$1")
  printf '%s %s %s%s\n' "$1" "$(file_size "$2")" "$3" "${sum:+ sha256:$sum}" > "$TMP/got-${1%.zip}"
}

# etag_in HEADERS: the ETag in a file of headers that curl wrote (-D), taken as the headers'
# ETag is (head_line): from the last line that names one; nothing when none does.
etag_in() {
  if [ -f "$1" ]; then
    tr -d '\r' < "$1" | awk 'tolower($1) == "etag:" { e = $2 } END { print e }'
  fi
}

# same_version NAME HEADERS: the answer in HEADERS carries the package's ETag of its headers, or
# one of them has none to compare.
same_version() {
  local want got
  IFS= read -r want < "$TMP/etag-${1%.zip}" 2> /dev/null || want=
  got=$(etag_in "$2")
  [ -z "$want" ] || [ -z "$got" ] || [ "$want" = "$got" ]
}

# stored_same NAME LINE: the package state holds the package's line as its headers give it now
# (LINE), with the published checksum when the site publishes one, so that a package changed
# under the same ETag is fetched again. A line of an earlier release has no checksum and cannot
# show that its bytes are the published ones.
stored_same() {
  local want
  own_file "$STATE" || return 1
  want=$(published_sum "$1")
  if [ -n "$want" ]; then
    grep -qxF "$2 sha256:$want" "$STATE"
  else
    sed -e 's/ sha256:[0-9a-f]*$//' "$STATE" | grep -qxF "$2"
  fi
}
