#!/bin/bash
# Ilvex uninstaller: removes for the current user what the installer put in place. It takes
# no options, needs no administrator, and ends with status 0: each step goes on whatever the
# previous one did. Only while another installation or removal runs for the account does it
# change nothing and end with status 1. The old-fonts folder ~/Ornavel-old-fonts stays.

@ILVEX_PATHS_SH@

@ILVEX_OWN_FILES_SH@

@ILVEX_LOCK_SH@

@ILVEX_TEMP_FOLDERS_SH@

@ILVEX_FONT_LIST_SH@

@ILVEX_JOURNAL_SH@

@ILVEX_PACKAGES_SH@

@ILVEX_CACHE_SH@

@ILVEX_FONT_MANAGER_SH@

# Under the setup program the "@@error" line becomes the job's error; in a terminal it reads
# plainly enough. Nothing has been removed.
stop_busy() {
  printf '%s\n' "@@error Another Ilvex installation or removal is running for this user. Nothing was removed." \
    "Another Ilvex installation or removal is running for this user. Nothing was removed. Wait until it has finished, then try again." \
    "Бу фойдаланувчи учун Ilvex'ни ўрнатиш ёки ўчиришнинг бошқа жараёни ишламоқда. Ҳеч нарса ўчирилмади. У тугагач, қайта уриниб кўринг." \
    "Для этого пользователя уже идёт другая установка или удаление Ilvex. Ничего не удалено. Дождитесь её окончания и попробуйте снова." \
    "هناك عملية تثبيت أو إزالة أخرى لـ Ilvex قيد التشغيل لهذا المستخدم. لم يُحذف شيء. انتظر حتى تنتهي ثم أعد المحاولة." \
    "Lock: $LOCK"
  exit 1
}

# The agent goes first, so that nothing below (fonts in a watched folder, Word's font list)
# starts the completion script.
remove_agent() {
  launchctl bootout "gui/$(id -u)/@ILVEX_AGENT_LABEL@" > /dev/null 2>&1
  rm -f "${AGENT}"
}

# remove_listed WORK: the listed fonts (the list's rule says which lines count) are unregistered
# from the login session with the legacy folder's fonts, then deleted, all with one batch of
# deletions. It runs in the main shell, where a stop reaches it: a stop while the font manager
# works ends it before anything is deleted, and one during the deletions is heeded right after
# the batch. WORK is a folder for the lists of names and paths.
remove_listed() {
  local work="$1" name
  : > "${work}/names"
  if own_file "${LIST}"; then listed_names "${LIST}" "${work}/bad" > "${work}/names"; fi
  session_off_job "${work}/names"
  if [ ! -f "${LIST}" ]; then return 0; fi
  while IFS= read -r name; do
    if [ ! -d "${FONTS}/${name}" ] || [ -L "${FONTS}/${name}" ]; then
      printf '%s\n' "${FONTS}/${name}"
    fi
  done < "${work}/names" > "${work}/paths"
  if [ -s "${work}/bad" ]; then
    printf '%s\n' "fonts.txt: $(cat "${work}/bad") lines that are no file names were skipped" >&2
  fi
  if [ -s "${work}/paths" ]; then mkdir -p "${REMOVING}" 2> /dev/null || true; fi
  remove_all "${work}/paths"
}

# session_off_job NAMES: session_off as a job that a stop ends at once.
session_off_job() {
  if [ ! -f "${LIST}" ] && [ ! -d "${LEGACY}" ]; then return 0; fi
  stoppable font_job urls 3 "${FONTS}" "$1" 0 + folder 3 "${LEGACY}" || true
}

# The job the uninstaller is waiting for (a font manager script), which a stop ends.
JOB=

# stoppable CMD...: CMD as a job that the shell waits for: a stop (INT, TERM, HUP) is heeded at
# once, while a command in the foreground would hold it until the command's end. Its status is
# CMD's.
stoppable() {
  local status=0
  "$@" &
  JOB=$!
  wait "${JOB}" || status=$?
  JOB=
  return "${status}"
}

# finish_list [CAUSE_EN CAUSE_UZ CAUSE_RU CAUSE_AR]: the list comes to name exactly the listed
# fonts still on disk; the support folder goes once none is left, and otherwise stays with that
# list alone (keep_list, which names the cause: by default, the deletion failed).
finish_list() {
  settle_list || true
  if [ -f "${LIST}" ] && [ ! -L "${LIST}" ] && [ -n "$(present_names "${LIST}")" ]; then
    keep_list "$@"
  else
    rm -rf "${APP}"
  fi
}

# keep_list [CAUSE_EN CAUSE_UZ CAUSE_RU CAUSE_AR]: fonts of the list could not be deleted: the
# support folder stays with a list that names exactly those (everything else in it goes), so
# that the list stays true to what is on disk and a later removal finds them. What failed is
# said in the four languages, with the fonts.
keep_list() {
  local entry
  for entry in "${APP}"/* "${APP}"/.[!.]*; do
    if [ "${entry}" != "${LIST}" ] && { [ -e "${entry}" ] || [ -L "${entry}" ]; }; then
      rm -rf "${entry}"
    fi
  done
  printf '%s\n' "Failed during: ${1:-deleting fonts in ${FONTS}}; not deleted, and still listed in ${LIST}:" \
    "Бажарилмади: ${2:-${FONTS} папкасидаги шрифтларни ўчириш}; улар ўчирилмади ва ${LIST} рўйхатида қолди:" \
    "Сбой при выполнении: ${3:-удаление шрифтов в ${FONTS}}; они не удалены и остаются в списке ${LIST}:" \
    "فشل أثناء: ${4:-حذف الخطوط في ${FONTS}}؛ لم تُحذف وما زالت مدرجة في ${LIST}:"
  present_names "${LIST}" | sed -e 's/^/  /'
}

# The legacy folder of releases 2.0 to 2.0.2, unregistered from the session by remove_listed.
remove_legacy() {
  rm -rf "${LEGACY}"
}

# Registrations of deleted files make Word report "We weren't able to load all of your fonts".
forget_missing() {
  stoppable font_job forget "${FONTS}" || true
}

# Word builds its list again at its next start; the flag set on it would block the deletion.
remove_word_list() {
  if [ ! -e "${WORD_LIST}" ]; then return 0; fi
  chflags nouchg "${WORD_LIST}" 2> /dev/null
  rm -f "${WORD_LIST}"
}

# The lists of remove_listed, in a folder of their own that goes on every way out.
UNINSTALL_TMP=

# shellcheck disable=SC2317,SC2329 # reached through the exit trap
on_exit() {
  if [ -n "${UNINSTALL_TMP}" ]; then remove_folder "${UNINSTALL_TMP}"; fi
  release_lock
}

# on_stop SIGNAL: a stop from outside (INT, TERM, HUP; PIPE when the setup program is gone) ends
# the removal at once, at a safe point: the job waited for ends, no deletion follows, and the
# list comes to name exactly its fonts still on disk, for the next run to finish the removal.
# It is said on the script's own output (descriptor 4: a stop may come while a command's output
# goes elsewhere), and the script ends by the same signal.
# shellcheck disable=SC2317,SC2329 # reached through the signal traps
on_stop() {
  trap '' INT TERM HUP PIPE
  if [ -n "${JOB}" ]; then
    kill "${JOB}" 2> /dev/null
    wait "${JOB}" 2> /dev/null
  fi
  if settle_list; then rmdir "${REMOVING}" 2> /dev/null; fi
  printf '%s\n' "@@error The removal was stopped before it was complete. Run it again to remove the rest." \
    "The removal was stopped before it was complete. Run it again to remove the rest." \
    "Ўчириш охирига етмасдан тўхтатилди. Қолганини ўчириш учун уни қайта ишга туширинг." \
    "Удаление остановлено, не завершившись. Запустите его ещё раз, чтобы удалить остальное." \
    "توقّفت الإزالة قبل أن تكتمل. شغّلها مرة أخرى لإزالة ما تبقّى." >&4 2> /dev/null
  trap - EXIT
  on_exit
  trap - "$1"
  kill -s "$1" "$$"
}

main() {
  if ! take_lock; then stop_busy; fi
  exec 4>&1
  trap on_exit EXIT
  trap 'on_stop INT' INT
  trap 'on_stop TERM' TERM
  trap 'on_stop HUP' HUP
  trap 'on_stop PIPE' PIPE
  # An install stopped outright is finished or undone first, so that what follows removes a
  # whole installation.
  # shellcheck disable=SC2153 # WORK comes from the journal's text
  case "$(journal_recover)" in
    "rolled back") printf '%s\n' "The installation stopped last time was undone first." ;;
    failed)
      printf '%s\n' "The installation stopped last time could not be undone: ${WORK}" \
        "Олдинги сафар тўхтатилган ўрнатишни бекор қилиб бўлмади: ${WORK}" \
        "Остановленную в прошлый раз установку не удалось отменить: ${WORK}" \
        "تعذّر التراجع عن التثبيت الذي توقّف في المرة السابقة: ${WORK}"
      ;;
  esac
  remove_stale_tmps ""
  remove_agent
  if UNINSTALL_TMP="$(own_tmp "${UNINSTALL_PREFIX}")"; then
    remove_listed "${UNINSTALL_TMP}"
    remove_legacy
    finish_list
  else
    # Without its lists no font is deleted; the list keeps naming them.
    UNINSTALL_TMP=
    session_off_job /dev/null
    remove_legacy
    finish_list "making a temporary folder in $(tmp_base)" \
      "$(tmp_base) да вақтинчалик папка яратиш" \
      "создание временной папки в $(tmp_base)" \
      "إنشاء مجلد مؤقت في $(tmp_base)"
  fi
  rm -f "${WEF}/Ornavel.xml"
  forget_missing
  remove_word_list
  remove_cache
  printf '%s\n' "Ilvex removed. Restart Word."
  return 0
}

main "$@"
