#!/bin/bash
# Ilvex uninstaller: removes for the current user what the installer put in place. It takes
# no options, needs no administrator, and ends with status 0: each step goes on whatever the
# previous one did. Only while another installation or removal runs for the account does it
# change nothing and end with status 1. The old-fonts folder ~/Ornavel-old-fonts stays.

@ILVEX_LOCK_SH@

@ILVEX_CACHE_SH@

# Under the setup program the "@@error" line becomes the job's error; in a terminal it reads
# plainly enough. Nothing has been removed.
stop_busy() {
  printf '%s\n' "@@error Another Ilvex installation or removal is running for this user. Nothing was removed." \
    "Another Ilvex installation or removal is running for this user. Nothing was removed. Wait until it has finished, then try again." \
    "Бу фойдаланувчи учун Ilvex'ни ўрнатиш ёки ўчиришнинг бошқа жараёни ишламоқда. Ҳеч нарса ўчирилмади. У тугагач, қайта уриниб кўринг." \
    "Для этого пользователя уже идёт другая установка или удаление Ilvex. Ничего не удалено. Дождитесь её окончания и попробуйте снова." \
    "هناك عملية تثبيت أو إزالة أخرى لـ Ilvex قيد التشغيل لهذا المستخدم. لم يُحذف شيء. انتظر حتى تنتهي ثم أعد المحاولة."
  exit 1
}

# listed_names LIST: the lines of fonts.txt that name one file directly in ~/Library/Fonts, a
# trailing carriage return cut off. A line that cannot be such a name (a folder part, "." or
# "..", longer than the 255 bytes of a file name) is never acted on: it comes out as "/", which
# no file name can be. The font snippet applies the same test.
listed_names() {
  LC_ALL=C awk '
    { sub(/\r$/, "") }
    $0 == "" { next }
    $0 == "." || $0 == ".." || index($0, "/") || length($0) > 255 { print "/"; next }
    { print }' "$1"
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
unregister(names.filter((n) => n !== '' && n !== '.' && n !== '..' && !n.includes('/') && bytes(n) <= 255)
  .map((n) => url(home + '/Library/Fonts/' + n)), 3);"
}

delete_listed() {
  local list="$1" name skipped=0
  if [ ! -f "${list}" ]; then return 0; fi
  while IFS= read -r name; do
    if [ "${name}" = / ]; then
      skipped=$((skipped + 1))
    else
      rm -f "${HOME}/Library/Fonts/${name}"
    fi
  done < <(listed_names "${list}")
  if [ "${skipped}" -gt 0 ]; then
    printf '%s\n' "fonts.txt: ${skipped} lines that are no file names were skipped"
  fi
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
  local app="${HOME}/Library/Application Support/Ornavel"
  if ! take_lock; then stop_busy; fi
  trap release_lock EXIT
  remove_agent
  unregister_listed
  delete_listed "${app}/fonts.txt"
  unregister_legacy
  rm -rf "${HOME}/Library/Fonts/Ornavel" "${app}"
  rm -f "${HOME}/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml"
  forget_missing
  remove_word_list
  remove_cache
  printf '%s\n' "Ilvex removed. Restart Word."
  return 0
}

main "$@"
