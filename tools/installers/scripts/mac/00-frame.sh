#!/bin/bash
# Ilvex installer for macOS: the fonts (the product's fonts, Scheherazade New and the QPC page
# fonts) and the Word add-in, for the current user, without administrator rights.
#
#   curl -fsSL @ILVEX_SITE@/mac.sh | bash
#
# The setup program runs it with ILVEX_UI=1 (progress lines instead of colours),
# ILVEX_ONLY=<ids> and, for an offline install, ILVEX_SRC=<package folder>.
# The whole body sits in functions and the last line calls main, so that a copy cut short in
# transfer runs nothing.
set -e

SITE='@ILVEX_SITE@'
MIRROR='@ILVEX_MIRROR@'
REL='@ILVEX_REL@'
LABEL='@ILVEX_AGENT_LABEL@'

@ILVEX_PATHS_SH@

@ILVEX_OWN_FILES_SH@

# Run state, filled by frame_start.
# TMP, the run's temporary folder, goes on every way out (clean_up). What lies in it, with who
# writes it and who reads it (<id>: a package's id, <name>: "<id>.zip"; <source>: primary,
# mirror or rel; the rows of the package table are in packages.sh):
#   .owner            frame_start: pid and start time   remove_stale_tmps of a later run
#   downloading       start_lookout, download_online;   lookout, watch_source (while it exists);
#                     note_job: the step's jobs' pids   settle_packages removes it
#   on/<source>.<tag> transfer: curl's pid and output, watch_source, give_up
#                     emptied when it ended
#   stalled-<source>  give_up                           stalled
#   quiet-<source>    watch_source                      quiet_note
#   err-<tag>         transfer: curl's messages         transfer_said
#   sums              fetch_sums                        published_sum (through SUMS)
#   head-<id>         ask_heads (head_line)             plan_package
#   etag-<id>         plan_package: the headers' ETag   fetch_range (same_version), test_joined
#   hdr-<tag>         transfer (curl -D): an answer's   fetch_range, test_joined, fetch_zip
#                     headers                           (etag_in)
#   got-<id>          note_got: the state's line of     write_state
#                     the bytes obtained
#   refused-<name>    checked_package: a checksum that  stop_without_main
#                     differed
#   heads             plan_package, take_zip            write_state
#   sizes             plan_package                      check_room, mb_of_zips, mb_total
#   parts, plan-<id>  plan_package, cut_last_round      fetch_parts, range_worker; join_package,
#                                                       line_bytes
#   cut-<name>.<NNN>  cut_line                          range_files
#   unchanged         plan_package                      unchanged: get_package, settle_packages,
#                                                       write_state
#   taken/<n>         range_worker (one line, one taker) range_worker
#   whole-<name>/     fetch_whole (made once: the first one acts; "over" when it ended)
#                                                       fetch_range, range_in, join_package
#   ranges-over       fetch_ranges                      range_in
#   files-<name>      range_in                          append_ranges
#   appended-<name>, sum-<name>  join_package: the join's status, its checksum  join_package
#   <name>.all        fetch_whole                       join_package
#   <name>            join_package, fetch_zip, take_zip unpack_packages, unpack_one, write_state
#   unpacked-<id>     package_fault: the unpacked size  unpack_early, unpack_packages
#   early-<id>, early-<id>.out  unpack_early: its status and what it said  unpack_packages
#   store/            open_store, when the cache cannot be used
#   state             write_state                       write_state, into packages.txt
#   fonts.json        scan_fonts                        scan_fonts (font_js scan)
#   installed.txt     scan_fonts                        duplicates, install_fonts
#   listed, listed-bad  remove_previous, register_listed  old_fonts, session_off, register_listed;
#                                                       remove_previous
#   list-kept, old-paths  old_fonts                     install_qpc, place_list; remove_previous
#   list-new          remove_previous, install_dir      place_list
#   moved             move_aside                        final_check
#   pairs             duplicates                        duplicates
#   skip              install_dir, duplicates           install_dir
#   new-paths         install_dir                       install_dir (move_all)
#   manifest.xml      fetch_manifest                    place_manifest
TMP=
UI=
SRC=
ONLY=
ERR=
# What failed, for the exit handler: the failing command, or the texts of fail_with.
FAILED=
FAILED_TEXTS=
STEP=0
STEPS=0
KEEP=
DL0=0
# What the summary reports as not done.
MISSING=

BOLD=
DIM=
CYAN=
GREEN=
YELLOW=
RED=
RESET=

# Reads the options, makes the temporary folder and installs the exit handler. With the
# account's lock taken, what runs that are gone left behind is dealt with first.
frame_start() {
  UI=
  if [ "${ILVEX_UI:-}" = 1 ]; then UI=1; fi
  SRC=${ILVEX_SRC:-}
  ONLY=",${ILVEX_ONLY:-fonts,word},"
  TMP=$(mktemp -d "$(tmp_base)/$TMP_PREFIX.XXXXXX")
  ERR=
  FAILED=
  # The command that failed, for the exit handler; a failure inside a function counts too.
  set -E
  trap 'FAILED=${FAILED:-$BASH_COMMAND}' ERR
  trap on_exit EXIT
  trap 'on_signal INT' INT
  trap 'on_signal TERM' TERM
  trap 'on_signal HUP' HUP
  trap 'on_signal PIPE' PIPE
  set_colours
  take_lock || case $? in
    2) cannot_write "${LOCK%/*}" ;;
    *) stop_busy ;;
  esac
  tmp_owner "$TMP"
  remove_stale_tmps "$TMP"
  finish_journal
  finish_removal
  STEP=0
  STEPS=$(step_count)
}

# The steps in the order they run, each as "<step id>:<the component that runs it>".
STEP_TABLE="download:fonts scan:fonts fonts:fonts qpc:fonts word:word wordfonts:fonts"

# step_count: the number of steps of the selected components.
step_count() {
  local entry n=0
  for entry in $STEP_TABLE; do
    if want "${entry#*:}"; then n=$((n + 1)); fi
  done
  printf '%s' "$n"
}

# finish_journal: an install that was stopped outright is finished or rolled back before
# anything else happens.
finish_journal() {
  case "$(journal_recover)" in
    foreign) stop_foreign_work ;;
    "rolled back")
      warn "The installation stopped last time was undone: the fonts of the one before are back in place"
      ;;
    failed)
      fail_with "The installation stopped last time could not be undone ($WORK)" \
        "Олдинги сафар тўхтатилган ўрнатишни бекор қилиб бўлмади ($WORK)" \
        "Остановленную в прошлый раз установку не удалось отменить ($WORK)" \
        "تعذّر التراجع عن التثبيت الذي توقّف في المرة السابقة ($WORK)"
      ;;
  esac
}

# stop_foreign_work: something at the work folder's place is not the installer's (a user's file
# or folder): it is left as it is, and the run stops before touching anything.
stop_foreign_work() {
  stop_with "$WORK is not the installer's work folder: it is left as it is. Nothing was changed." \
    "$WORK is not the installer's work folder: it is left as it is. Nothing was changed. The installer needs this name for its work: move or rename what is there, then run the installer again." \
    "$WORK ўрнатувчининг иш папкаси эмас: у ўз ҳолича қолдирилди. Ҳеч нарса ўзгартирилмади. Ўрнатувчига бу ном керак: у ердагини кўчиринг ёки номини ўзгартиринг, сўнг ўрнатувчини қайта ишга туширинг." \
    "$WORK — не рабочая папка установщика: она оставлена как есть. Ничего не изменено. Установщику нужно это имя: переместите или переименуйте то, что там лежит, и запустите установщик ещё раз." \
    "$WORK ليس مجلد عمل المثبّت: تُرك كما هو. لم يتغيّر شيء. يحتاج المثبّت هذا الاسم لعمله: انقل ما هناك أو غيّر اسمه، ثم أعد تشغيل المثبّت."
}

# finish_removal: a removal killed outright half-way may have left a list that names fonts it
# had deleted: the list comes to name exactly its fonts still on disk.
finish_removal() {
  if [ ! -d "$REMOVING" ] || [ -L "$REMOVING" ]; then return 0; fi
  settle_list || fail_during "writing $LIST"
  rmdir "$REMOVING" 2> /dev/null || true
  warn "The removal stopped last time was not complete: the list of installed fonts now names only those still installed"
}

@ILVEX_LOCK_SH@

@ILVEX_TEMP_FOLDERS_SH@

@ILVEX_FONT_LIST_SH@

@ILVEX_JOURNAL_SH@

# stop_with UI_TEXT ENGLISH UZBEK RUSSIAN ARABIC [MORE]: the run stops here with its own
# message and exit status 1; nothing installed has been touched. MORE, when given, is one more
# line after the four (a path to look at).
stop_with() {
  if [ -n "$UI" ]; then
    ERR=1
    printf '@@error %s\n' "$(one_line "$1")"
  fi
  printf '\n  %s%s%s\n' "$RED" "$2" "$RESET"
  printf '  %s\n' "$3" "$4" "$5"
  if [ -n "${6:-}" ]; then printf '  %s\n' "$6"; fi
  exit 1
}

stop_busy() {
  stop_with "Another Ilvex installation or removal is running for this user. Nothing was changed." \
    "Another Ilvex installation or removal is running for this user. Nothing was changed. Wait until it has finished, then try again." \
    "Бу фойдаланувчи учун Ilvex'ни ўрнатиш ёки ўчиришнинг бошқа жараёни ишламоқда. Ҳеч нарса ўзгартирилмади. У тугагач, қайта уриниб кўринг." \
    "Для этого пользователя уже идёт другая установка или удаление Ilvex. Ничего не изменено. Дождитесь её окончания и попробуйте снова." \
    "هناك عملية تثبيت أو إزالة أخرى لـ Ilvex قيد التشغيل لهذا المستخدم. لم يتغيّر شيء. انتظر حتى تنتهي ثم أعد المحاولة." \
    "Lock: $LOCK"
}

# fail_with ENGLISH UZBEK RUSSIAN ARABIC: the run stops here; the exit handler puts the
# previous installation back where this run had begun to replace it, and reports the four texts,
# each followed by what became of the installation ("Nothing was changed.", "The previous
# installation was put back." ...). The English text is the window's error. Usable by every
# step, also in a function whose status is tested.
fail_with() {
  FAILED_TEXTS=$(printf '%s\n' "$(one_line "$1")" "$(one_line "$2")" "$(one_line "$3")" "$(one_line "$4")")
  FAILED=$1
  exit 1
}

# one_line TEXT: the text on one line, whatever the paths in it hold: a line feed or a carriage
# return in it is written as "\n" or "\r", so that the four languages' lines stay whole and the
# window's error line is the whole text.
one_line() {
  local t=$1 nl cr
  nl=$(printf '\nx')
  nl=${nl%x}
  cr=$(printf '\r')
  t=${t//$nl/\\n}
  printf '%s' "${t//$cr/\\r}"
}

# fail_during WHAT: the same, for a command or action that failed, as "Failed during: WHAT".
fail_during() {
  fail_with "Failed during: $1" "Бажарилмади: $1" "Сбой при выполнении: $1" "فشل أثناء: $1"
}

# disk_full FOLDER: the same, for a volume that has no room left (no space or no free inodes).
disk_full() {
  FAILED_TEXTS=$(disk_full_texts "$1")
  FAILED="There is no room left on the disk of $1"
  exit 1
}

# disk_full_texts FOLDER: the four texts of disk_full, one a line.
disk_full_texts() {
  local d
  d=$(one_line "$1")
  printf '%s\n' "There is no room left on the disk of $d" \
    "$d жойлашган дискда бўш жой қолмади" \
    "На диске папки $d не осталось места" \
    "لم تبقَ مساحة على قرص المجلد $d"
}

# cannot_write FOLDER: the run stops before anything is touched: a folder it must write in is
# not writable and cannot be made.
cannot_write() {
  stop_with "The folder $1 cannot be written. Nothing was changed." \
    "The folder $1 cannot be written. Nothing was changed. Check that your user may write there (Finder → Get Info → Sharing & Permissions) and that the disk is not read-only, then run the installer again." \
    "$1 папкасига ёзиб бўлмайди. Ҳеч нарса ўзгартирилмади. Бу папкага ёзиш ҳуқуқингиз борлигини (Finder → Get Info → Sharing & Permissions) ва диск фақат ўқиш учун эмаслигини текширинг, сўнг ўрнатувчини қайта ишга туширинг." \
    "Запись в папку $1 невозможна. Ничего не изменено. Проверьте, что у вашего пользователя есть право записи в неё (Finder → Свойства → Общий доступ и права доступа) и что диск доступен для записи, затем запустите установщик ещё раз." \
    "تتعذّر الكتابة في المجلد $1. لم يتغيّر شيء. تحقّق من أن لمستخدمك صلاحية الكتابة فيه (Finder ← معلومات ← المشاركة والأذونات) وأن القرص ليس للقراءة فقط، ثم أعد تشغيل المثبّت."
}

# writable DIR: DIR is a folder this run can write in, or it is missing and the nearest folder
# above it can be written (so that it can be made). A real write is tried: a permission, a
# read-only volume or a locked folder all refuse it.
writable() {
  local dir=$1 probe
  while [ ! -e "$dir" ] && [ ! -L "$dir" ] && [ -n "$dir" ]; do dir=${dir%/*}; done
  [ -d "${dir:-/}" ] || return 1
  probe=$(mktemp -d "${dir:-}/.ilvex-probe.XXXXXX" 2> /dev/null) || return 1
  rmdir "$probe"
}

# failure_report STATUS OUTCOME...: the lines of a failure that no step reported itself: what
# failed in the four languages (the failing command when nothing named it), each followed by
# the outcome in the same language.
# shellcheck disable=SC2317 # reached through the exit trap
failure_report() {
  local status=$1 en uz ru ar
  shift
  if [ -z "$FAILED_TEXTS" ]; then
    FAILED=$(one_line "$(command_text "${FAILED:-exit $status}")")
    FAILED_TEXTS=$(printf '%s\n' "Failed during: $FAILED (exit code $status)" \
      "Бажарилмади: $FAILED (чиқиш коди $status)" \
      "Сбой при выполнении: $FAILED (код выхода $status)" \
      "فشل أثناء: $FAILED (رمز الخروج $status)")
  fi
  # Split in the shell itself: a here-document is a file, which a full disk refuses.
  en=${FAILED_TEXTS%%$'\n'*}
  uz=${FAILED_TEXTS#*$'\n'}
  ru=${uz#*$'\n'}
  ar=${ru#*$'\n'}
  uz=${uz%%$'\n'*}
  ru=${ru%%$'\n'*}
  ar=${ar%%$'\n'*}
  if [ -n "$UI" ]; then printf '@@error %s.%s\n' "$en" "${1:+ $1}"; fi
  printf '\n  %s%s.%s%s\n' "$RED" "$en" "${1:+ $1}" "$RESET"
  printf '  %s.%s\n' "$uz" "${2:+ $2}" "$ru" "${3:+ $3}" "$ar" "${4:+ $4}"
}

# command_text TEXT: a failed command as the shell saw it, with the named paths written out
# and without the quotes around them.
# shellcheck disable=SC2317 # reached through the exit trap
command_text() {
  local t=$1 name value
  for name in FONTS APP LIST STATE AGENT WEF WORD_CACHE WORD_LIST WORD_DATA OLD LEGACY WORK TMP HOME; do
    eval "value=\$$name"
    t=${t//\$\{$name\}/$value}
    t=${t//\$$name/$value}
  done
  printf '%s' "${t//\"/}"
}

# job_tree PID...: the given processes and every process below them, parents first. A ps
# that the command substitution starts is a child of the shell itself, never of a job.
# shellcheck disable=SC2317 # reached through the traps
job_tree() {
  local table
  table=$(ps -A -o pid= -o ppid= 2> /dev/null) || return 0
  printf '%s\n' "$table" | awk -v roots="$*" '
    { kids[$2] = kids[$2] " " $1 }
    END {
      n = split(roots, queue, " ")
      for (i = 1; i <= n; i++) {
        print queue[i]
        m = split(kids[queue[i]], more, " ")
        for (j = 1; j <= m; j++) queue[++n] = more[j]
      }
    }'
}

# end_jobs: the background jobs still running and everything they started (downloads under
# their workers, tools under the jobs), however deep, end now. The whole tree is frozen first,
# so that no worker starts a new download while the others are being ended; then all of them
# are ended together and awaited, so that nothing writes into the temporary folder any more.
# shellcheck disable=SC2317 # reached through the traps
end_jobs() {
  local all="" new pid round=0 roots
  roots=$(jobs -p)
  if [ -z "$roots" ]; then return 0; fi
  while [ "$round" -lt 20 ]; do
    new=
    # shellcheck disable=SC2086 # one process id per word
    for pid in $(job_tree $roots); do
      case " $all " in
        *" $pid "*) ;;
        *) new="$new $pid" ;;
      esac
    done
    if [ -z "$new" ]; then break; fi
    # shellcheck disable=SC2086 # one process id per word
    kill -STOP $new 2> /dev/null
    all="$all$new"
    round=$((round + 1))
  done
  # shellcheck disable=SC2086 # one process id per word
  kill -TERM $all 2> /dev/null
  # shellcheck disable=SC2086 # one process id per word
  kill -CONT $all 2> /dev/null
  wait 2> /dev/null
  # The shell would otherwise report each ended job as "Terminated" on its way out.
  disown -a 2> /dev/null
  round=0
  while [ "$round" -lt 50 ]; do
    # shellcheck disable=SC2086 # one process id per word
    if ! still_running $all; then return 0; fi
    sleep 0.1
    round=$((round + 1))
  done
  # shellcheck disable=SC2086 # one process id per word
  kill -KILL $all 2> /dev/null
}

# still_running PID...: whether one of them has not ended yet; a zombie, which only waits for
# its parent, counts as ended.
# shellcheck disable=SC2317 # reached through the traps
still_running() {
  ps -A -o pid= -o stat= 2> /dev/null |
    awk -v pids=" $* " 'index(pids, " " $1 " ") && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# remove_tmp: the temporary folder goes, even when an unpacked package made a folder in it
# read-only. Only folders are made writable, and find follows no link out of the folder.
# shellcheck disable=SC2317 # reached through the traps
remove_tmp() {
  if [ -z "$TMP" ]; then return 0; fi
  remove_folder "$TMP"
}

# clean_up: background jobs still running (downloads no longer needed after a stop, and the
# tools they started, which hold the output open) are ended, then the temporary folder goes.
# shellcheck disable=SC2317 # reached through the traps
clean_up() {
  end_jobs
  undo_fonts
  remove_tmp
  release_lock
}

# Runs on every way out of the script itself. Nothing in it may end the run early: a failure
# here must neither change the status nor leave the temporary folder behind.
# shellcheck disable=SC2317,SC2329 # reached through the exit trap
on_exit() {
  local status=$?
  set +e
  trap - ERR
  # A command that failed on a full disk while the fonts were being replaced: the disk is looked
  # at before the rollback frees room.
  if [ "$status" -ne 0 ] && [ -z "$FAILED_TEXTS" ] && [ "$TXN" = open ] && no_room "$WORK"; then
    FAILED_TEXTS=$(disk_full_texts "$WORK")
  fi
  clean_up
  if [ "$status" -ne 0 ] && [ -z "$ERR" ]; then
    failure_report "$status" "${UNDONE_EN:-}" "${UNDONE_UZ:-}" "${UNDONE_RU:-}" "${UNDONE_AR:-}"
  fi
  exit "$status"
}

# on_signal NAME: a run ended from outside cleans up as well, then ends by that same signal,
# so that whoever started it sees the signal and no error line of the script's own. PIPE is
# one of them: when the setup program is gone, the next line written ends the run.
# shellcheck disable=SC2317,SC2329 # reached through the signal traps
on_signal() {
  set +e
  trap - EXIT ERR "$1"
  clean_up
  kill -s "$1" "$$"
}

set_colours() {
  if [ -n "$UI" ]; then return 0; fi
  local esc
  esc=$(printf '\033')
  BOLD="${esc}[1m"
  DIM="${esc}[2m"
  CYAN="${esc}[36m"
  GREEN="${esc}[32m"
  YELLOW="${esc}[33m"
  RED="${esc}[31m"
  RESET="${esc}[0m"
}

# want ID: whether the component is selected; ids match only whole and in the same case.
want() {
  case "$ONLY" in
    *",$1,"*) return 0 ;;
    *) return 1 ;;
  esac
}

ok() {
  if [ -n "$UI" ]; then
    printf '@@ok %s\n' "$1"
  else
    printf '  %s✓ %s%s\n' "$GREEN" "$1" "$RESET"
  fi
}

warn() {
  if [ -n "$UI" ]; then
    printf '@@warn %s\n' "$1"
  else
    printf '  %s! %s%s\n' "$YELLOW" "$1" "$RESET"
  fi
}

# say TEXT: the text as lines of their own. A background job prints a tool's messages through
# it, after the tool has ended: the tool may write them a byte at a time, and bytes of parallel
# jobs would mix on the one output; each line of a printf goes out in one write.
say() {
  if [ -n "$1" ]; then printf '%s\n' "$1"; fi
}

# site_curl ARG...: curl for every transfer of the installer. It gives up on a server that
# answers no connection within 15 s, or that sends less than 1 KiB/s for 20 s (a stalled
# transfer), so that a dead server fails like no network and the retries and fallbacks go on.
# Its output is not buffered: every byte that comes is in the file at once, so that the watch
# of the sources tells a source that trickles from one that sends nothing.
CURL_LIMITS=(--connect-timeout 15 --speed-limit 1024 --speed-time 20 --no-buffer)
site_curl() {
  curl "${CURL_LIMITS[@]}" "$@"
}

# site_curl_job ARG...: site_curl as a job of its own (started with "&"): the job's shell becomes
# curl, so that ending the job, as giving up its source does, ends the transfer itself.
site_curl_job() {
  exec curl "${CURL_LIMITS[@]}" "$@"
}

# The time since the start as "mm:ss"; minutes grow past two digits when they must.
clock() {
  local now=$SECONDS
  printf '%02d:%02d' $((now / 60)) $((now % 60))
}

# rule N: a run of N heavy horizontal lines.
rule() {
  local n=$1 out=
  while [ "$n" -gt 0 ]; do
    out="$out━"
    n=$((n - 1))
  done
  printf '%s' "$out"
}

# step ID ENGLISH UZBEK RUSSIAN ARABIC: starts the next step with its heading.
step() {
  STEP=$((STEP + 1))
  if [ -n "$UI" ]; then
    printf '@@step %s %s %s\n' "$STEP" "$STEPS" "$1"
  fi
  printf '\n%s%s━━━ %s/%s %s %s%s\n' "$CYAN" "$BOLD" "$STEP" "$STEPS" "$(rule 34)" "$(clock)" "$RESET"
  printf '  %s%s%s\n' "$BOLD" "$2" "$RESET"
  printf '  %s\n  %s\n  %s\n' "$3" "$4" "$5"
}

# missing ENGLISH UZBEK RUSSIAN ARABIC: something this run could not do, for the summary.
missing() {
  MISSING="$MISSING  $YELLOW$1$RESET
  $2
  $3
  $4
"
}

# The closing lines, in both modes and whatever was selected.
summary() {
  local now=$SECONDS
  local secs
  secs=$(printf '%02d' $((now % 60)))
  printf '\n%s%s━━━ Done in %s min %s s %s%s\n' "$GREEN" "$BOLD" $((now / 60)) "$secs" "$(rule 27)" "$RESET"
  printf '  %sOpen Word: Home → Ilvex.%s If the Arabic text is in a plain font, quit Word (Cmd+Q) and open it again.\n' "$BOLD" "$RESET"
  printf '%s\n' "  Тайёр. Word'ни очинг: Главная → Ilvex. Араб матни оддий шрифтда бўлса, Word'ни ёпиб (Cmd+Q) қайта очинг."
  printf '%s\n' "  Готово. Откройте Word: Главная → Ilvex. Если арабский текст обычным шрифтом — закройте Word (Cmd+Q) и откройте снова."
  printf '%s\n' "  تمّ التثبيت. افتح Word: الصفحة الرئيسية ← Ilvex. إذا ظهر النص العربي بخط عادي فأغلق Word (Cmd+Q) وافتحه من جديد."
  if [ -n "$MISSING" ]; then printf '%s' "$MISSING"; fi
  if [ -d "$OLD" ]; then
    printf '  %sOld font copies: %s%s\n' "$DIM" "$OLD" "$RESET"
  fi
  if [ -n "$UI" ]; then
    printf '@@done\n'
  fi
}
