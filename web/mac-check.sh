#!/bin/bash
# Ilvex diagnostic: prints what a support person needs to see about the Ilvex fonts and the
# Word add-in on this Mac. It only reads: nothing is changed, moved, registered or deleted.
#   curl -fsSL @ILVEX_SITE@/mac-check.sh | bash
set -u

LABEL='@ILVEX_AGENT_LABEL@'

@ILVEX_PATHS_SH@

@ILVEX_PACKAGES_SH@

@ILVEX_FONT_LIST_SH@

section() { printf '\n== %s\n' "$1"; }
line() { printf '  %s\n' "$*"; }

word_version() {
  local app
  for app in "/Applications/Microsoft Word.app" "$HOME/Applications/Microsoft Word.app"; do
    if [ -d "$app" ]; then
      line "Word: $app, version $(defaults read "$app/Contents/Info" CFBundleVersion 2>/dev/null || echo '?')"
      return 0
    fi
  done
  line "Word: not found in /Applications or ~/Applications"
}

show_system() {
  section "System"
  line "macOS build: $(sw_vers -buildVersion 2>/dev/null || echo '?')"
  word_version
  if pgrep -x "Microsoft Word" >/dev/null 2>&1; then line "Word is running"; else line "Word is not running"; fi
}

show_font_list() {
  section "Installed font list"
  if [ ! -f "$LIST" ]; then
    line "no $LIST"
    return 0
  fi
  local total=0 present=0 missing=0 odd name
  # The lines the installer and the uninstaller act on; the others are only counted.
  while IFS= read -r name; do
    total=$((total + 1))
    if [ "$name" = / ]; then continue; fi
    if [ -f "$FONTS/$name" ]; then
      present=$((present + 1))
    else
      missing=$((missing + 1))
      [ "$missing" -le 20 ] && line "missing: $name"
    fi
  done < <(name_rule "$LIST")
  odd=$((total - present - missing))
  [ "$odd" -gt 0 ] && line "odd entries: $odd lines that are no file names"
  line "$total listed, $present present, $missing missing"
  local tag
  for tag in $(page_tags); do
    line "QPC $tag page fonts in ~/Library/Fonts: $(find "$FONTS" -maxdepth 1 -name "$(page_prefix "$tag")p*.ttf" 2>/dev/null | wc -l | tr -d ' ')"
  done
  if [ -f "$STATE" ]; then
    line "package state:"
    sed 's/^/    /' "$STATE"
  fi
  [ -d "$LEGACY" ] && line "legacy folder still present: $LEGACY"
  [ -d "$OLD" ] && line "old copies: $(find "$OLD" -type f 2>/dev/null | wc -l | tr -d ' ') files in ~/Ornavel-old-fonts"
  return 0
}

show_scheherazade() {
  section "Scheherazade New"
  local result
  result=$(osascript -l JavaScript - 2>/dev/null <<'JXA'
ObjC.import('AppKit');
ObjC.import('CoreText');
var f = $.NSFont.fontWithNameSize('ScheherazadeNew-Regular', 12);
var name = (f && !f.isNil()) ? f.fontName.js : '';
var url = $.NSURL.fileURLWithPath($.NSHomeDirectory().js + '/Library/Fonts/ScheherazadeNew-Regular.ttf');
var scope = $.CTFontManagerGetScopeForURL(url);
'lookup: ' + (name || 'not found') + ', scope of the file in ~/Library/Fonts: ' + scope;
JXA
  ) || result="the font manager could not be asked"
  line "$result"
  local copy
  for copy in "$FONTS"/ScheherazadeNew* /Library/Fonts/ScheherazadeNew*; do
    [ -e "$copy" ] && line "file: $copy"
  done
  return 0
}

show_word_list() {
  section "Word's font list"
  if [ ! -f "$WORD_LIST" ]; then
    line "none (Word not started yet, or it rebuilds the list at its next start)"
    return 0
  fi
  line "$(wc -c < "$WORD_LIST" | tr -d ' ') bytes, $(grep -o '"p":' "$WORD_LIST" | wc -l | tr -d ' ') font files"
  # ls -lO is the one macOS tool that shows the file flags; the path is a single file.
  # shellcheck disable=SC2010
  if ls -lO "$WORD_LIST" 2>/dev/null | grep -q uchg; then line "protected (uchg)"; else line "not protected"; fi
  [ -f "$APP/word-fonts.stamp" ] && line "stamp: $(tr '\n' ' ' < "$APP/word-fonts.stamp")"
  return 0
}

show_agent() {
  section "Login agent"
  if [ -f "$AGENT" ]; then line "file: $AGENT"; else line "no agent file"; fi
  if launchctl print "gui/$(id -u)/$LABEL" >/dev/null 2>&1; then line "loaded"; else line "not loaded (or not visible from here)"; fi
}

show_addin() {
  section "Word add-in"
  if [ -f "$WEF/Ornavel.xml" ]; then
    line "manifest: $WEF/Ornavel.xml"
    grep -o '<Version>[^<]*</Version>' "$WEF/Ornavel.xml" | sed 's/^/  /'
  else
    line "no manifest in $WEF"
  fi
  local f
  for f in "$WEF"/*.xml; do
    [ -f "$f" ] && [ "$f" != "$WEF/Ornavel.xml" ] && line "other manifest: $(basename "$f")"
  done
  return 0
}

main() {
  echo "Ilvex check, $(date -u '+%Y-%m-%d %H:%M UTC')"
  show_system
  show_font_list
  show_scheherazade
  show_word_list
  show_agent
  show_addin
}

main "$@"
