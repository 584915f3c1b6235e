#!/bin/bash
# Ilvex uninstaller: removes for the current user what the installer put in place. It takes
# no options, needs no administrator, and ends with status 0: each step goes on whatever the
# previous one did. Only while another installation or removal runs for the account does it
# change nothing and end with status 1. The old-fonts folder ~/Ornavel-old-fonts stays.

@ILVEX_PATHS_SH@

@ILVEX_OWN_FILES_SH@

@ILVEX_LOCK_SH@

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
# from the login session with the legacy folder's fonts (session_off), then deleted, all with
# one batch of deletions. The names whose file is still there afterwards go to standard output.
# WORK is a folder for the lists of names and paths.
remove_listed() {
  local work="$1" name
  : > "${work}/names"
  if own_file "${LIST}"; then listed_names "${LIST}" "${work}/bad" > "${work}/names"; fi
  session_off "${work}/names"
  if [ ! -f "${LIST}" ]; then return 0; fi
  while IFS= read -r name; do
    if [ ! -d "${FONTS}/${name}" ] || [ -L "${FONTS}/${name}" ]; then
      printf '%s\n' "${FONTS}/${name}"
    fi
  done < "${work}/names" > "${work}/paths"
  if [ -s "${work}/bad" ]; then
    printf '%s\n' "fonts.txt: $(cat "${work}/bad") lines that are no file names were skipped" >&2
  fi
  remove_all "${work}/paths"
  while IFS= read -r name; do
    if [ -e "${name}" ] || [ -L "${name}" ]; then printf '%s\n' "${name##*/}"; fi
  done < "${work}/paths"
}

# keep_list LEFT: fonts of the list could not be deleted: the support folder stays with a list
# that names exactly those (everything else in it goes), so that the list stays true to what is
# on disk and a later removal finds them.
keep_list() {
  local left="$1" entry
  printf '%s\n' "${left}" | write_new "${LIST}"
  for entry in "${APP}"/* "${APP}"/.[!.]*; do
    if [ "${entry}" != "${LIST}" ] && { [ -e "${entry}" ] || [ -L "${entry}" ]; }; then
      rm -rf "${entry}"
    fi
  done
  printf '%s\n' "Failed during: deleting fonts in ${FONTS}; not deleted, and still listed in ${LIST}:" \
    "Бажарилмади: ${FONTS} папкасидаги шрифтларни ўчириш; улар ўчирилмади ва ${LIST} рўйхатида қолди:" \
    "Сбой при выполнении: удаление шрифтов в ${FONTS}; они не удалены и остаются в списке ${LIST}:" \
    "فشل أثناء: حذف الخطوط في ${FONTS}؛ لم تُحذف وما زالت مدرجة في ${LIST}:"
  printf '%s\n' "${left}" | sed -e 's/^/  /'
}

# The legacy folder of releases 2.0 to 2.0.2, unregistered from the session by remove_listed.
remove_legacy() {
  rm -rf "${LEGACY}"
}

# Registrations of deleted files make Word report "We weren't able to load all of your fonts".
forget_missing() {
  font_js forget "${FONTS}" > /dev/null || true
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
  if [ -n "${UNINSTALL_TMP}" ]; then rm -rf "${UNINSTALL_TMP}"; fi
  release_lock
}

main() {
  local left=""
  if ! take_lock; then stop_busy; fi
  trap on_exit EXIT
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
  remove_agent
  if UNINSTALL_TMP="$(mktemp -d "${TMPDIR:-/tmp}/ilvex-uninstall.XXXXXX")"; then
    left="$(remove_listed "${UNINSTALL_TMP}")"
  else
    UNINSTALL_TMP=
    session_off /dev/null
  fi
  remove_legacy
  if [ -n "${left}" ]; then keep_list "${left}"; else rm -rf "${APP}"; fi
  rm -f "${WEF}/Ornavel.xml"
  forget_missing
  remove_word_list
  remove_cache
  printf '%s\n' "Ilvex removed. Restart Word."
  return 0
}

main "$@"
