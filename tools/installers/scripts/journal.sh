# The journal of a fonts install, shared by the installer and the uninstaller (both carry this
# text). An install stages its new fonts in WORK, beside ~/Library/Fonts on the same volume,
# and keeps everything of the previous installation that it replaces there until the new one is
# complete:
#   WORK/journal   "open <pid>" once anything installed is about to be touched; "commit" once
#                  the new installation is complete
#   WORK/old/      the previous installation's fonts, moved out of ~/Library/Fonts
#   WORK/placed    the names of the new fonts moved into ~/Library/Fonts (written before)
#   WORK/moves     "<from><tab><to>" of every other file moved aside (written before the move)
#   WORK/saved/    the previous list, package state, completion script, agent file, 2.0.x
#                  script and add-in manifest, each moved here before it is replaced
#                  ("<key>.absent": there was none)
#   WORK/.ilvex-work  written when the installer made the folder: without it the folder is not
#                  the installer's, and nothing in it is touched
# Whoever finds WORK while holding the account's lock finds a run that is gone: a committed one
# is finished (WORK removed), any other is rolled back. Everything the rollback needs is written
# before the move it undoes, and undoing is renames and removals only: it needs no free space.
WORK="$HOME/Library/Ornavel-install"
WORK_MARK="$WORK/.ilvex-work"

# work_ours: WORK is a folder of this user that the installer made: it holds the mark, or (left
# by a run of an earlier release, which wrote none) a journal of the installer's own form.
work_ours() {
  local line=
  if [ -L "$WORK" ] || [ ! -d "$WORK" ] || [ ! -O "$WORK" ]; then return 1; fi
  if own_file "$WORK_MARK"; then return 0; fi
  own_file "$WORK/journal" || return 1
  IFS= read -r line < "$WORK/journal" || true
  case "$line" in "open "[0-9]*) return 0 ;; esac
  return 1
}

# journal_file NAME: the journal's file NAME when it is one the installer wrote.
journal_file() {
  own_file "$WORK/$1"
}

# saved_path KEY: the installed file that the saved copy KEY stands for.
saved_path() {
  case "$1" in
    list) printf '%s' "$LIST" ;;
    state) printf '%s' "$STATE" ;;
    script) printf '%s' "$APP/word-fonts.js" ;;
    legacy-script) printf '%s' "$APP/register-fonts.js" ;;
    agent) printf '%s' "$AGENT" ;;
    addin) printf '%s' "$WEF/Ornavel.xml" ;;
  esac
}

# move_all DEST [FILE]: moves the paths listed in FILE, or on standard input, (one per line,
# none starting with "-") into the folder DEST with as few mv processes as the system's
# argument limit allows.
move_all() {
  if [ $# -gt 1 ]; then
    if [ ! -s "$2" ]; then return 0; fi
    move_all "$1" < "$2"
    return
  fi
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  LC_ALL=C tr '\n' '\000' | xargs -0 /bin/sh -c '[ $# -eq 0 ] || mv -f "$@" "$0"' "$1"
}

# remove_all FILE: deletes the files listed in FILE (one path per line), batched the same way.
remove_all() {
  remove_paths < "$1"
}

# remove_paths: the same for the paths on standard input.
remove_paths() {
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  LC_ALL=C tr '\n' '\000' | xargs -0 /bin/sh -c '[ $# -eq 0 ] || rm -f "$@"' remove_paths
}

# journal_rollback: everything the unfinished install changed goes back as it was: its fonts
# out of ~/Library/Fonts, the previous ones back in, the files it moved aside back in their
# places, the saved files back, and the previous agent loaded again. Every part is tried
# whatever the others did; it fails when something could not be put back, and then WORK stays
# for the next run to try again.
journal_rollback() {
  local fonts=$FONTS name from to key path failed=0 tab
  tab=$(printf '\t')
  launchctl bootout "gui/$(id -u)/@ILVEX_AGENT_LABEL@" > /dev/null 2>&1
  # Pipes, not files: a full disk is a common reason for the rollback.
  if journal_file placed; then
    while IFS= read -r name; do
      case "$name" in '' | */* | . | ..) continue ;; esac
      if [ -f "$fonts/$name" ] || [ -L "$fonts/$name" ]; then printf '%s\n' "$fonts/$name"; fi
    done < "$WORK/placed" | remove_paths || failed=1
  fi
  if [ -d "$WORK/old" ] && [ ! -L "$WORK/old" ]; then
    mkdir -p "$fonts" || failed=1
    find "$WORK/old" -mindepth 1 -maxdepth 1 | move_all "$fonts" || failed=1
  fi
  if journal_file moves; then
    # The latest move first: a file moved twice comes back through both places.
    awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) print line[i] }' "$WORK/moves" |
      while IFS="$tab" read -r from to; do
        if [ -z "$from" ] || [ -z "$to" ]; then continue; fi
        if [ -e "$from" ] || [ -L "$from" ]; then continue; fi
        if [ ! -e "$to" ] && [ ! -L "$to" ]; then continue; fi
        if ! { mkdir -p "${from%/*}" && mv -f "$to" "$from"; }; then exit 1; fi
      done || failed=1
  fi
  for key in list state script legacy-script agent addin; do
    path=$(saved_path "$key")
    if [ -e "$WORK/saved/$key.absent" ]; then
      rm -f "$path" || failed=1
    elif [ -f "$WORK/saved/$key" ] && [ ! -L "$WORK/saved/$key" ] && [ ! -L "$path" ] && cmp -s "$WORK/saved/$key" "$path"; then
      # A copy of a file that this run did not get to change.
      rm -f "$WORK/saved/$key"
    elif [ -e "$WORK/saved/$key" ] || [ -L "$WORK/saved/$key" ]; then
      if ! { mkdir -p "${path%/*}" && mv -f "$WORK/saved/$key" "$path"; }; then failed=1; fi
    fi
  done
  path=$(saved_path agent)
  if [ -f "$path" ]; then
    launchctl bootstrap "gui/$(id -u)" "$path" > /dev/null 2>&1
  fi
  if [ "$failed" -ne 0 ]; then return 1; fi
  rm -rf "$WORK"
}

# journal_recover: a run that is gone left WORK behind: a committed install is finished, any
# other rolled back. Prints what it did ("finished", "rolled back", "failed") or nothing;
# "foreign" when something at WORK is not the installer's: it is left as it is.
journal_recover() {
  if [ ! -e "$WORK" ] && [ ! -L "$WORK" ]; then return 0; fi
  if ! work_ours; then
    printf 'foreign\n'
    return 0
  fi
  if journal_file journal && grep -qx commit "$WORK/journal" 2> /dev/null; then
    if rm -rf "$WORK"; then printf 'finished\n'; else printf 'failed\n'; fi
  elif ! journal_file journal; then
    # Staged only: nothing installed had been touched yet.
    if ! rm -rf "$WORK"; then printf 'failed\n'; fi
  elif journal_rollback; then
    printf 'rolled back\n'
  else
    printf 'failed\n'
  fi
}
