# The temporary folders of the installer and the uninstaller, shared by both (both carry this
# text). Each run makes one with mktemp, named by its script's prefix, and writes into it an
# ".owner" file: its pid and start time. A run killed outright (kill -9, a crash) leaves its
# folder behind, which the next run of either script removes once its owner is gone.
TMP_PREFIX=ilvex-setup
UNINSTALL_PREFIX=ilvex-uninstall

# tmp_base: the folder where mktemp makes its folders.
tmp_base() {
  local base=${TMPDIR:-/tmp}
  base=${base%/}
  printf '%s' "${base:-/}"
}

# own_tmp PREFIX: a new temporary folder of this run, with its owner file, printed; status 1
# when none can be made.
own_tmp() {
  local dir
  dir=$(mktemp -d "$(tmp_base)/$1.XXXXXX" 2> /dev/null) || return 1
  tmp_owner "$dir"
  printf '%s' "$dir"
}

# tmp_owner DIR: this run's pid and start time into DIR's owner file.
tmp_owner() {
  { printf '%s\n' "$$" && started "$$"; } > "$1/.owner"
}

# remove_stale_tmps [OWN]: the temporary folders of runs that were killed outright, which no
# exit handler removed, OWN (this run's own) aside. Only this user's folders of these scripts'
# names, and only when the run that made it is gone (one without an owner file yet counts once
# it is a minute old): a folder whose owner still runs is in use.
remove_stale_tmps() {
  local dir pid start
  for dir in "$(tmp_base)/$TMP_PREFIX".* "$(tmp_base)/$UNINSTALL_PREFIX".*; do
    if [ "$dir" = "${1:-}" ] || [ -L "$dir" ] || [ ! -d "$dir" ] || [ ! -O "$dir" ]; then continue; fi
    pid=
    start=
    { IFS= read -r pid && IFS= read -r start; } 2> /dev/null < "$dir/.owner" || true
    case "$pid" in
      '' | *[!0-9]*)
        if [ -z "$(find "$dir" -maxdepth 0 -mmin +1 2> /dev/null)" ]; then continue; fi
        ;;
      *) if alive "$pid" "$start"; then continue; fi ;;
    esac
    remove_folder "$dir"
  done
}

# remove_folder DIR: DIR goes with everything in it, read-only folders in it too.
# shellcheck disable=SC2317 # reached through the traps
remove_folder() {
  if [ ! -e "$1" ]; then return 0; fi
  rm -rf "$1" 2> /dev/null && return 0
  find "$1" -type d -exec chmod u+rwx {} \; 2> /dev/null
  rm -rf "$1"
}
