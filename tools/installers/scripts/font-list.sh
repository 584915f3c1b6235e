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
