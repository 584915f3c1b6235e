# The installer's own files, shared by the installer and the uninstaller (both carry this text):
# the support folder's list, package state and completion script, the download cache, the work
# folder and its journal, the account's lock and the login agent's file. A user's file may lie
# at any of these paths, or be linked from there (a symbolic link, or a second hard link), and
# it is never written through. So one rule holds for all of them:
# - a file is written new under a fresh name in its own folder and renamed into place
#   (write_new): a rename replaces a link or a second name instead of following it;
# - a file is appended to, cut or read back as the scripts' own state only when it is one the
#   scripts could have written (own_file): a plain file of this user, no link, one hard link;
# - a link is removed as the link itself, never what it points to (rm does so).

# own_file PATH: PATH is a plain, readable file of this user with no other name: no link, no
# folder, one hard link.
own_file() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && [ -r "$1" ] &&
    [ -n "$(find "$1" -maxdepth 0 -type f -links 1 2> /dev/null)" ]
}

# write_new PATH: standard input becomes the file PATH (mode 644): written under a fresh name in
# the same folder, then renamed over PATH. A link at PATH is replaced, never written through; a
# folder at PATH fails. Nothing of the fresh file is left when it fails.
write_new() {
  local new
  if [ -d "$1" ] && [ ! -L "$1" ]; then return 1; fi
  new=$(mktemp "${1%/*}/.${1##*/}.XXXXXX" 2> /dev/null) || return 1
  # mv would move into a folder that a link at PATH points to: the link goes first.
  if cat > "$new" && chmod 644 "$new" && { [ ! -L "$1" ] || rm -f "$1"; } &&
    mv -f "$new" "$1"; then
    return 0
  fi
  rm -f "$new"
  return 1
}

# append_own PATH: standard input appended to PATH when it is the scripts' own file, or written
# new when nothing is there; fails when anything else (a link, a folder, a file with another
# name) stands at PATH.
append_own() {
  if own_file "$1"; then
    cat >> "$1"
  elif [ ! -e "$1" ] && [ ! -L "$1" ]; then
    write_new "$1"
  else
    return 1
  fi
}

# cut_own PATH BYTES: the scripts' own file PATH cut to its first BYTES bytes; fails for
# anything else.
cut_own() {
  own_file "$1" && dd if=/dev/null of="$1" bs=1 seek="$2" 2> /dev/null
}
