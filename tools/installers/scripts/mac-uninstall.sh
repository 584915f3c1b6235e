#!/bin/bash
# Ilvex uninstaller: removes for the current user what the installer put in place. It takes
# no options, needs no administrator, and ends with status 0: each step goes on whatever the
# previous one did. Only while another installation or removal runs for the account does it
# change nothing and end with status 1. The old-fonts folder ~/Ornavel-old-fonts stays.

@ILVEX_LOCK_SH@

@ILVEX_JOURNAL_SH@

@ILVEX_CACHE_SH@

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

# Runs a JavaScript for Automation snippet after the helpers all snippets share; its output
# and failure do not matter here. The home folder comes from Foundation, never from the shell,
# so no path is ever part of the code.
jxa() {
  local head
  head="ObjC.import('Foundation'); ObjC.import('CoreText');
const home = \$.NSHomeDirectory().js;
const url = (path) => \$.NSURL.fileURLWithPath(path);
const unregister = (urls, scope) => {
  if (urls.length) \$.CTFontManagerUnregisterFontsForURLs(\$(urls), scope, null);
};"
  osascript -l JavaScript -e "${head}
$1" > /dev/null 2>&1 || true
}

# The agent goes first, so that nothing below (fonts in a watched folder, Word's font list)
# starts the completion script.
remove_agent() {
  local label='@ILVEX_AGENT_LABEL@'
  launchctl bootout "gui/$(id -u)/${label}" > /dev/null 2>&1
  rm -f "${HOME}/Library/LaunchAgents/${label}.plist"
}

# Releases 3.0 to 3.4 also registered their fonts for the login session.
unregister_listed() {
  jxa "const list = \$.NSString.stringWithContentsOfFileEncodingError(
  home + '/Library/Application Support/Ornavel/fonts.txt', \$.NSUTF8StringEncoding, null);
const names = list.isNil() ? [] : list.js.split(/\r\n|\n|\r/);
const bytes = (n) => [...n].reduce((s, c) => {
  const u = c.codePointAt(0);
  return s + (u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4);
}, 0);
unregister(names.filter((n) => n !== '' && n !== '.' && n !== '..' && !n.includes('/') &&
  !/[\u0000-\u001f\u007f]/.test(n) && bytes(n) <= 255)
  .map((n) => url(home + '/Library/Fonts/' + n)), 3);"
}

# delete_listed LIST: the listed fonts go, all with one batch of deletions (name_rule says
# which lines count). The names whose file is still there afterwards go to standard output.
delete_listed() {
  local list="$1" work name skipped=0 fonts="${HOME}/Library/Fonts"
  if [ ! -f "${list}" ]; then return 0; fi
  work="$(mktemp -d "${TMPDIR:-/tmp}/ilvex-uninstall.XXXXXX")" || return 0
  name_rule "${list}" > "${work}/names"
  while IFS= read -r name; do
    if [ "${name}" = / ]; then
      skipped=$((skipped + 1))
    elif [ ! -d "${fonts}/${name}" ] || [ -L "${fonts}/${name}" ]; then
      printf '%s\n' "${fonts}/${name}"
    fi
  done < "${work}/names" > "${work}/paths"
  if [ "${skipped}" -gt 0 ]; then
    printf '%s\n' "fonts.txt: ${skipped} lines that are no file names were skipped" >&2
  fi
  remove_all "${work}/paths"
  while IFS= read -r name; do
    if [ -e "${name}" ] || [ -L "${name}" ]; then printf '%s\n' "${name##*/}"; fi
  done < "${work}/paths"
  rm -rf "${work}"
}

# keep_list APP LEFT: fonts of the list could not be deleted: the support folder stays with a
# list that names exactly those (everything else in it goes), so that the list stays true to
# what is on disk and a later removal finds them.
keep_list() {
  local app="$1" left="$2" entry
  printf '%s\n' "${left}" > "${app}/fonts.txt.new" && mv -f "${app}/fonts.txt.new" "${app}/fonts.txt"
  for entry in "${app}"/* "${app}"/.[!.]*; do
    if [ "${entry}" != "${app}/fonts.txt" ] && { [ -e "${entry}" ] || [ -L "${entry}" ]; }; then
      rm -rf "${entry}"
    fi
  done
  printf '%s\n' "Failed during: deleting fonts in ${HOME}/Library/Fonts; not deleted, and still listed in ${app}/fonts.txt:"
  printf '%s\n' "${left}" | sed -e 's/^/  /'
}

# The agent of releases 2.0 to 2.0.2 registered the legacy folder's fonts with CoreText.
unregister_legacy() {
  jxa "const dir = home + '/Library/Fonts/Ornavel';
const names = \$.NSFileManager.defaultManager.contentsOfDirectoryAtPathError(dir, null);
unregister(names.isNil() ? [] : names.js.map((n) => url(dir + '/' + n.js)), 3);"
}

# Registrations of deleted files make Word report "We weren't able to load all of your fonts".
forget_missing() {
  jxa "const fm = \$.NSFileManager.defaultManager;
const all = ObjC.castRefToObject(\$.CTFontManagerCopyAvailableFontURLs()).js;
const gone = all.filter((u) => {
  const path = u.path.js;
  return path.startsWith(home + '/Library/Fonts/') && !fm.fileExistsAtPath(path);
});
unregister(gone, 2);
unregister(gone, 3);"
}

# Word builds its list again at its next start; the flag set on it would block the deletion.
remove_word_list() {
  local list="${HOME}/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"
  if [ ! -e "${list}" ]; then return 0; fi
  chflags nouchg "${list}" 2> /dev/null
  rm -f "${list}"
}

main() {
  local app="${HOME}/Library/Application Support/Ornavel" left
  if ! take_lock; then stop_busy; fi
  trap release_lock EXIT
  # An install stopped outright is finished or undone first, so that what follows removes a
  # whole installation.
  # shellcheck disable=SC2153 # WORK comes from the journal's text
  case "$(journal_recover)" in
    "rolled back") printf '%s\n' "The installation stopped last time was undone first." ;;
    failed) printf '%s\n' "The installation stopped last time could not be undone: ${WORK}" ;;
  esac
  remove_agent
  unregister_listed
  left="$(delete_listed "${app}/fonts.txt")"
  unregister_legacy
  rm -rf "${HOME}/Library/Fonts/Ornavel"
  if [ -n "${left}" ]; then keep_list "${app}" "${left}"; else rm -rf "${app}"; fi
  rm -f "${HOME}/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml"
  forget_missing
  remove_word_list
  remove_cache
  printf '%s\n' "Ilvex removed. Restart Word."
  return 0
}

main "$@"
