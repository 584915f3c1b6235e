#!/bin/bash
# Ilvex uninstaller: removes for the current user what the installer put in place. It takes
# no options, needs no administrator, and always ends with status 0: each step goes on
# whatever the previous one did. The old-fonts folder ~/Ornavel-old-fonts stays.

# A line of fonts.txt names one file directly in ~/Library/Fonts; anything else (a path, "."
# or "..") could reach outside it and is never acted on. The font snippets apply the same test.
plain_name() {
  case "$1" in
    '' | . | .. | */*) return 1 ;;
  esac
  return 0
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
unregister(names.filter((n) => n !== '' && n !== '.' && n !== '..' && !n.includes('/'))
  .map((n) => url(home + '/Library/Fonts/' + n)), 3);"
}

delete_listed() {
  local list="$1" name
  if [ ! -f "${list}" ]; then return 0; fi
  while IFS= read -r name || [ -n "${name}" ]; do
    if plain_name "${name}"; then rm -f "${HOME}/Library/Fonts/${name}"; fi
  done < "${list}"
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
  remove_agent
  unregister_listed
  delete_listed "${app}/fonts.txt"
  unregister_legacy
  rm -rf "${HOME}/Library/Fonts/Ornavel" "${app}"
  rm -f "${HOME}/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml"
  forget_missing
  remove_word_list
  printf '%s\n' "Ilvex removed. Restart Word."
  return 0
}

main "$@"
