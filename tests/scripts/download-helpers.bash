# shellcheck shell=bash disable=SC2154,SC2034,SC2016 # bats sets $output; the suites that load this use its variables; the quoted scripts run in the sandbox
# Shared by the download suites (installer-download*.bats): each file starts a site of its own,
# and each test a fresh simulated Mac that reaches it. Load after helpers.bash.

load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/../site/helpers.bash"

MAIN_URL=https://ilvex.example/fonts/Ornavel-fonts.zip
MIRROR_URL=https://mirror.ilvex.example/ilvex-site/fonts/Ornavel-fonts.zip
REL_BASE=https://downloads.ilvex.example/ilvex-fonts/releases/latest/download
CACHE_DIR_REL="Library/Caches/Ornavel"

# download_setup_file: the small packages and the file's own site serving them.
download_setup_file() {
  PKG="$BATS_FILE_TMPDIR/pkg"
  export PKG
  small_packages "$PKG"
  stage_fresh
  site_start_private --web "$ILVEX_STAGE/web" --packages "$PKG"
}

# main_2m_setup: MAIN_2M, the main package padded to 2 MB: the progress shows "0 / 2 MB" every
# second while nothing comes.
main_2m_setup() {
  MAIN_2M="$BATS_FILE_TMPDIR/main-2m.zip"
  export MAIN_2M
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_2M" 2097152
}

teardown_file() {
  site_stop_private
}

setup() {
  mac_setup
  SUPPORT="$MAC_HOME/Library/Application Support/Ornavel"
  site_mode
  site_curlrc "$MAC_HOME"
  curl_log_on
}

teardown() {
  mac_teardown
  site_fill_back
}

# run_download [NAME=VALUE...]: the installer's first step only, the download with its
# unpacking and its package state, called with the installer sourced; the run ends there, as a
# whole run would with what it fetched, and the work folder goes with it. The QPC versions whose
# installed fonts the install would keep come out as one line "kept: <tag>...". The scan of the
# Mac's fonts that runs beside the download finds nothing here (the fonts suites cover it): a
# test's stand-ins for page fonts are no fonts to scan.
run_download() {
  stage_fresh
  run mac env ILVEX_UI=1 ILVEX_ONLY=fonts "$@" /bin/bash -c '. "$1"
    scan_fonts() { : > "$TMP/installed.txt"; }
    frame_start
    check_folders
    txn_prepare
    obtain_packages
    printf "kept:%s\n" "$KEEP"
    mkdir -p "$APP"
    write_state
    exit 0' _ "$ILVEX_STAGE/embed/mac.sh"
}

# curl_brief_on: from now on curl gives a silent server 12 s and does not retry. The watches that
# these tests set act first: a source is given up after 4 s, the download once the source after
# it has been silent for 4 s more, also on a busy machine whose watch rounds come a second or two
# late (with 6 s, the mirror's curl sometimes gave up on its own before the download did). A curl
# of a source the installer has given up can outlive the job that started it, and would hold the
# run's output open for its 20 s times five tries.
curl_brief_on() {
  local shim="$BATS_TEST_TMPDIR/brief" real
  real=$(command -v curl)
  mkdir -p "$shim"
  cat > "$shim/curl" <<SH
#!/bin/bash
args=()
while [ \$# -gt 0 ]; do
  case "\$1" in
    --speed-time) args+=("\$1" 12); shift 2 ;;
    --retry) args+=("\$1" 0); shift 2 ;;
    *) args+=("\$1"); shift ;;
  esac
done
exec $(printf '%q' "$real") "\${args[@]}"
SH
  chmod +x "$shim/curl"
  PATH="$shim:$PATH"
}

# The tests replace or remove package files in the site's root; this puts the links back.
site_fill_back() {
  local f
  for f in Ornavel-fonts.zip Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    ln -sfn "$PKG/$f" "$SITE_WWW/primary/fonts/$f"
  done
  ln -sfn "$PKG/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
  for f in Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    ln -sfn "$PKG/$f" "$SITE_WWW/rel/$f"
  done
  site_sums
}

# site_sums: the primary site's checksums made anew from the packages it now serves, as the
# build makes them for a release.
site_sums() {
  "$ILVEX_ROOT/tools/package-sums" "$SITE_WWW/primary/fonts" > "$SITE_WWW/primary/packages.sha256"
}

# page_fonts TAG N: ~/Library/Fonts holds exactly N files "QPC-<tag>-p*.ttf": the installed
# ones, then stand-ins that are no fonts (only their number matters to the unchanged test).
page_fonts() {
  mkdir -p "$MAC_FONTS"
  # One shell for the whole loop: bats traces every command of its own.
  /bin/bash -c 'cd "$1" || exit 1
    for ((i = 1; i <= 700; i++)); do
      printf -v f "QPC-%s-p%03d.ttf" "$2" "$i"
      if [ "$i" -gt "$3" ]; then
        if [ -e "$f" ]; then rm -f "$f"; fi
      elif [ ! -e "$f" ]; then
        printf "page\n" > "$f"
      fi
    done' _ "$MAC_FONTS" "$1" "$2"
}

# head_state TAG...: the package state's line of each QPC version as the site's headers give it
# now ("<id>.zip <size> <etag>", the ETag empty when the site sends none), with " sha256:<hex>"
# when the primary site publishes the package's checksum, as an install that fetched them would
# have stored it.
head_state() {
  local tag headers sum
  for tag in "$@"; do
    headers=$(HOME="$MAC_HOME" curl -fsIL "$REL_BASE/Ornavel-QPC-$tag-fonts.zip" | tr -d '\r')
    sum=$(awk -v f="Ornavel-QPC-$tag-fonts.zip" '$2 == f { print $1 }' "$SITE_WWW/primary/packages.sha256" 2> /dev/null)
    printf 'qpc-%s.zip %s %s%s\n' "$tag" \
      "$(printf '%s\n' "$headers" | awk 'tolower($1) == "content-length:" { s = $2 } END { print s }')" \
      "$(printf '%s\n' "$headers" | awk 'tolower($1) == "etag:" { e = $2 } END { print e }')" \
      "${sum:+ sha256:$sum}"
  done
}

# main_of SIZE: the primary site's main package padded to SIZE bytes, its checksum published.
main_of() {
  local f="$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  rm -f "$f"
  exact_zip "$PKG/Ornavel-fonts.zip" "$f" "$1"
  site_sums
}

# serve_main FILE: the primary site serves FILE as its main package, its checksum published.
serve_main() {
  ln -sfn "$1" "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  site_sums
}

# in_order LINE...: each line is in the last run's output, once, after the one before it.
in_order() {
  local at=0 n
  while [ $# -gt 0 ]; do
    n=$(printf '%s\n' "$output" | grep -n -x -F -- "$1" | cut -d : -f 1)
    [ "$(printf '%s\n' "$n" | grep -c .)" -eq 1 ] || fail "not once in the output: $1"
    [ "$n" -gt "$at" ] || fail "too early in the output: $1"
    at=$n
    shift
  done
}

# wait_for CONDITION [TENTHS]: up to TENTHS tenths of a second (60 s unless given) for the shell
# condition to hold.
wait_for() {
  local i
  for ((i = 0; i < ${2:-600}; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  fail "never came: $1"
}

# start_install [OUT]: the whole installer against the private site in the background, its
# output into OUT (default $BATS_TEST_TMPDIR/out; a file or a FIFO) and its end into OUT.status;
# RUN_PID is the installer's process id, RUNNER its starter's. Signals are as a program that
# starts it leaves them, not ignored as for a background job (GNU env's --default-signal: the
# simulated Mac's env is Apple's, Debian's is at MACOS_DEBIAN_BIN).
start_install() {
  local out=${1:-$BATS_TEST_TMPDIR/out} pidfile="$BATS_TEST_TMPDIR/pid"
  stage_fresh
  rm -f "$pidfile" "$out.status"
  mac env ILVEX_UI=1 ILVEX_ONLY=fonts /bin/bash -c \
    '"${MACOS_DEBIAN_BIN:-/usr/bin}/env" --default-signal=INT,HUP,TERM,PIPE /bin/bash "$1" > "$2" 2>&1 & echo $! > "$3"
     wait $!; echo "$?" > "$2.status"' _ "$ILVEX_STAGE/embed/mac.sh" "$out" "$pidfile" 3>&- &
  RUNNER=$!
  wait_for "[ -s '$pidfile' ]"
  RUN_PID=$(cat "$pidfile")
}

# start_stalled OUT: the installer against the stalled site, started once every range is being
# asked for: the main package's and the page fonts' ones.
start_stalled() {
  start_install "$1"
  wait_for "pgrep -f '$MAC/.*main.zip/000' > /dev/null &&
    [ \"\$(pgrep -f '$MAC/.*qpc-V[124].zip/000' | wc -l)\" -ge 3 ]"
}

# stop_after_tail: an install stopped (TERM) once the short last range of the main package is in
# the cache, while the first is still coming.
stop_after_tail() {
  start_install
  wait_for "[ -f '$MAC_HOME/$CACHE_DIR_REL/main.zip/001' ]"
  kill -TERM "$RUN_PID"
  wait "$RUNNER"
}
