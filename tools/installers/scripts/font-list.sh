# The installed font list, fonts.txt, as the installer, the uninstaller and the site's diagnostic
# read it (all carry this text): one file name in ~/Library/Fonts per line.

# name_rule FILE: the lines of an installed font list that can name a file directly in
# ~/Library/Fonts, a trailing carriage return cut off; every other non-empty line comes out as
# "/", which no file name can be. Such a line (a folder part, "." or "..", a NUL or another
# control byte, more than the 255 bytes of a file name) is never acted on: it could reach
# outside the folder, name another file than it says (bash's read stops at a NUL, and so does
# the awk of macOS) or make every later deletion fail.
name_rule() {
  local ctl
  ctl=$(printf '[\001-\037\177]')
  LC_ALL=C tr '\000' '\001' < "$1" | LC_ALL=C awk -v ctl="$ctl" '
    { sub(/\r$/, "") }
    $0 == "" { next }
    $0 == "." || $0 == ".." || index($0, "/") || $0 ~ ctl || length($0) > 255 { print "/"; next }
    { print }'
}

# listed_names FILE BAD: the names of the list FILE that the rule lets through; the number of
# lines it refuses goes to the file BAD (emptied first; nothing written when there are none).
listed_names() {
  : > "$2"
  if [ ! -f "$1" ]; then return 0; fi
  name_rule "$1" | awk -v bad="$2" '
    $0 == "/" { n++; next }
    { print }
    END { if (n) print n > bad }'
}

# A removal keeps this folder in the support folder from just before its first deletion until
# the list names exactly the fonts it left: a run that finds it knows that a removal was killed
# outright half-way, and that the list may name fonts that are gone.
# shellcheck disable=SC2034 # the site's diagnostic only reads the list
REMOVING="$APP/removing"

# present_names FILE: those of the list's names (by the rule) whose font is still in
# ~/Library/Fonts; a folder of that name is none of the installer's fonts.
present_names() {
  local name
  listed_names "$1" /dev/null | while IFS= read -r name; do
    if [ -L "$FONTS/$name" ] || { [ -e "$FONTS/$name" ] && [ ! -d "$FONTS/$name" ]; }; then
      printf '%s\n' "$name"
    fi
  done
}

# settle_list: the installed font list comes to name exactly its fonts still in
# ~/Library/Fonts, written under a new name and renamed into place; a list that does so already
# stays as it is. Status 1 when it could not be written.
settle_list() {
  local new
  if ! own_file "$LIST"; then return 0; fi
  new=$(mktemp "$APP/.fonts.txt.XXXXXX" 2> /dev/null) || return 1
  if ! present_names "$LIST" > "$new" || ! chmod 644 "$new"; then
    rm -f "$new"
    return 1
  fi
  if cmp -s "$new" "$LIST"; then
    rm -f "$new"
    return 0
  fi
  mv -f "$new" "$LIST"
}
