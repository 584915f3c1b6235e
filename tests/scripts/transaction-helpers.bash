# shellcheck shell=bash
# What the transaction suites share: the fonts suites' set-up with the agent's plist, the
# account's state with every file's checksum, a previous installation to come back to, and real
# faults in a mount namespace of the run's own (a read-only bind mount, a small tmpfs), as the
# installer runs as root here, for whom no permission bit refuses a write.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/fonts-helpers.bash"

# transaction_setup: the fonts suites' set-up, with a fresh staging and the agent's plist.
transaction_setup() {
  mac_setup
  stage_fresh
  SUPPORT="$MAC_HOME/Library/Application Support/Ornavel"
  LABEL=$(sed -n 's/^ILVEX_AGENT_LABEL=//p' "$ILVEX_ROOT/tools/installers/product.conf")
  # shellcheck disable=SC2034 # read by the tests
  AGENT="$MAC_HOME/Library/LaunchAgents/$LABEL.plist"
}

# The installed state: every path under the home folder with its kind, size and content's sum
# (the work and temporary folders aside), and whether the agent is loaded.
state() {
  (cd "$MAC_HOME" && find . -path ./Library/Ornavel-setup.lock -prune -o -printf '%y %s %p\n' | LC_ALL=C sort)
  (cd "$MAC_HOME" && find . -type f ! -path './Library/Ornavel-setup.lock/*' -exec md5sum {} + | LC_ALL=C sort -k 2)
  if mac_loaded "$LABEL"; then echo "agent loaded"; else echo "agent not loaded"; fi
}

# A previous installation that differs from what the packages bring: one more listed font.
previous_install() {
  mac_copy_of "$INSTALLED"
  printf 'retired\n' > "$MAC_FONTS/Retired.ttf"
  printf 'Retired.ttf\n' >> "$SUPPORT/fonts.txt"
  mac_loaded "$LABEL"
}

# faulted FAULT -- CMD...: runs CMD (a command of the simulated Mac) in a mount namespace of
# its own with FAULT in place, the state taken inside it before ("$BATS_TEST_TMPDIR/before") and
# after ("after"); bats' $status and $output are CMD's. FAULT is one of
#   ro:DIR           DIR is a read-only bind mount
#   inodes:DIR:N     DIR is a fresh tmpfs holding DIR's content, with N inodes more than that needs
faulted() {
  local fault=$1
  shift 2
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run unshare --mount --propagation private -- /bin/bash -c '
    fault=$1 home=$2 out=$3 here=$4
    shift 4
    set -e
    case "$fault" in
      ro:*)
        dir=${fault#ro:}
        [ -e "$dir" ] || mkdir -p "$dir"
        mount --bind "$dir" "$dir"
        mount -o remount,bind,ro "$dir"
        ;;
      inodes:*)
        rest=${fault#inodes:}
        dir=${rest%:*}
        copy=$(mktemp -d)
        cp -a "$dir/." "$copy/"
        used=$(find "$copy" | wc -l)
        mount -t tmpfs -o "size=256m,nr_inodes=$((used + ${rest##*:}))" tmpfs "$dir"
        cp -a "$copy/." "$dir/"
        rm -rf "$copy"
        ;;
    esac
    set +e
    (. "$here/state.sh"; state) > "$out/before"
    "$@"
    status=$?
    (. "$here/state.sh"; state) > "$out/after"
    exit "$status"
  ' faulted "$fault" "$MAC_HOME" "$BATS_TEST_TMPDIR" "$BATS_TEST_TMPDIR" "$@"
}

# The state function for the inner shell of faulted.
export_state() {
  {
    printf 'MAC_HOME=%q; MAC_STATE=%q; LABEL=%q\n' "$MAC_HOME" "$MAC_STATE" "$LABEL"
    declare -f state mac_loaded
  } > "$BATS_TEST_TMPDIR/state.sh"
}
