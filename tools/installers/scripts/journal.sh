# The journal of a fonts install, shared by the installer and the uninstaller (both carry this
# text). An install stages its new fonts in WORK, beside ~/Library/Fonts on the same volume,
# and keeps everything of the previous installation that it replaces there until the new one is
# complete:
#   WORK/journal   "open <pid>" once anything installed is about to be touched; "commit" once
#                  the new installation is complete
#   WORK/old/      the previous installation's fonts, moved out of ~/Library/Fonts
#   WORK/placed    the names of the new fonts moved into ~/Library/Fonts (written before)
#   WORK/moves     "<from><tab><to>" of every other file moved aside (written before the move)
#   WORK/saved/    the previous list, package state, completion script, agent file and 2.0.x
#                  script, each moved here before it is replaced ("<key>.absent": there was none)
# Whoever finds WORK while holding the account's lock finds a run that is gone: a committed one
# is finished (WORK removed), any other is rolled back.
WORK="$HOME/Library/Ornavel-install"

# saved_path KEY: the installed file that the saved copy KEY stands for.
saved_path() {
  case "$1" in
    list) printf '%s' "$LIST" ;;
    state) printf '%s' "$STATE" ;;
    script) printf '%s' "$APP/word-fonts.js" ;;
    legacy-script) printf '%s' "$APP/register-fonts.js" ;;
    agent) printf '%s' "$AGENT" ;;
  esac
}

# move_all DEST FILE: moves the paths listed in FILE (one per line, none starting with "-")
# into the folder DEST with as few mv processes as the system's argument limit allows.
move_all() {
  if [ ! -s "$2" ]; then return 0; fi
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  LC_ALL=C tr '\n' '\000' < "$2" | xargs -0 /bin/sh -c 'mv -f "$@" "$0"' "$1"
}

# remove_all FILE: deletes the files listed in FILE (one path per line), batched the same way.
remove_all() {
  if [ ! -s "$1" ]; then return 0; fi
  LC_ALL=C tr '\n' '\000' < "$1" | xargs -0 rm -f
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
  if [ -f "$WORK/placed" ]; then
    while IFS= read -r name; do
      case "$name" in '' | */* | . | ..) continue ;; esac
      if [ -f "$fonts/$name" ] || [ -L "$fonts/$name" ]; then printf '%s\n' "$fonts/$name"; fi
    done < "$WORK/placed" > "$WORK/unplace"
    remove_all "$WORK/unplace" || failed=1
  fi
  if [ -d "$WORK/old" ]; then
    mkdir -p "$fonts" || failed=1
    find "$WORK/old" -mindepth 1 -maxdepth 1 > "$WORK/unmove" || failed=1
    move_all "$fonts" "$WORK/unmove" || failed=1
  fi
  if [ -f "$WORK/moves" ]; then
    # The latest move first: a file moved twice comes back through both places.
    awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) print line[i] }' "$WORK/moves" |
      while IFS="$tab" read -r from to; do
        if [ -z "$from" ] || [ -z "$to" ]; then continue; fi
        if [ -e "$from" ] || [ -L "$from" ]; then continue; fi
        if [ ! -e "$to" ] && [ ! -L "$to" ]; then continue; fi
        if ! { mkdir -p "${from%/*}" && mv -f "$to" "$from"; }; then exit 1; fi
      done || failed=1
  fi
  for key in list state script legacy-script agent; do
    path=$(saved_path "$key")
    if [ -e "$WORK/saved/$key.absent" ]; then
      rm -f "$path" || failed=1
    elif [ -f "$WORK/saved/$key" ] && [ ! -L "$path" ] && cmp -s "$WORK/saved/$key" "$path"; then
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
# other rolled back. Prints what it did ("finished", "rolled back", "failed") or nothing.
journal_recover() {
  if [ ! -e "$WORK" ] && [ ! -L "$WORK" ]; then return 0; fi
  if [ -L "$WORK" ] || [ ! -d "$WORK" ]; then
    rm -f "$WORK"
    return 0
  fi
  if grep -qx commit "$WORK/journal" 2> /dev/null; then
    if rm -rf "$WORK"; then printf 'finished\n'; else printf 'failed\n'; fi
  elif [ ! -f "$WORK/journal" ]; then
    # Staged only: nothing installed had been touched yet.
    if ! rm -rf "$WORK"; then printf 'failed\n'; fi
  elif journal_rollback; then
    printf 'rolled back\n'
  else
    printf 'failed\n'
  fi
}
