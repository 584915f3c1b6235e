# shellcheck shell=bash disable=SC2154 # $output, $status and $lines come from bats' run
# Shared helpers of the script suites (bats). Load with:
#   load "${BATS_TEST_DIRNAME}/helpers.bash"
# ILVEX_STAGE: the staged carried files (CTest passes build/stage); ILVEX_BUILD: the build folder.

load "${BATS_TEST_DIRNAME}/../assertions"

# The project folder: bats gives every suite's folder (tests/<suite>) as an absolute path.
ILVEX_ROOT=${BATS_TEST_DIRNAME%/*/*}
ILVEX_BUILD=${ILVEX_BUILD:-$ILVEX_ROOT/build}
if [ -z "${ILVEX_STAGE:-}" ]; then
  ILVEX_STAGE=$ILVEX_BUILD/stage
  ILVEX_STAGE_BY_HAND=1
fi
export ILVEX_ROOT ILVEX_BUILD ILVEX_STAGE

# stage_fresh: under CTest the build has staged the scripts; by hand they are staged anew.
stage_fresh() {
  if [ -n "${ILVEX_STAGE_BY_HAND:-}" ] || [ ! -s "$ILVEX_STAGE/embed/mac.sh" ]; then
    "$ILVEX_ROOT/tools/build_installers" "$ILVEX_STAGE" > /dev/null
  fi
}

# ---- The installer in the macOS stand-in (load the stand-in's helpers too:
#   load "${BATS_TEST_DIRNAME}/../macos/helpers").

# small_packages OUT: an offline package folder with three page fonts per QPC version.
small_packages() {
  "$ILVEX_ROOT/tests/fixtures/make-packages" "$1" --pages 3 > /dev/null
}

# run_installer [NAME=VALUE...]: the staged installer in the sandbox, in UI mode unless the
# arguments say otherwise; bats' $status, $output and $lines hold the result.
run_installer() {
  stage_fresh
  run mac env ILVEX_UI=1 "$@" /bin/bash "$ILVEX_STAGE/embed/mac.sh"
}

# installed_sandbox DIR PKG: a sandbox at DIR after a fonts install from PKG, for setup_file:
# each test starts from a copy of it (mac_copy_of) instead of installing again. The run's
# output goes to DIR.out; a failed run shows it and fails.
installed_sandbox() {
  stage_fresh
  "$ILVEX_ROOT/tests/macos/sandbox" "$1" env ILVEX_UI=1 ILVEX_SRC="$2" ILVEX_ONLY=fonts \
    /bin/bash "$ILVEX_STAGE/embed/mac.sh" > "$1.out" 2>&1 || { cat "$1.out" >&2; return 1; }
}

# progress_lines: the "@@" lines of the last run.
progress_lines() {
  printf '%s\n' "$output" | grep '^@@' || true
}

# step_lines: the "@@step" lines of the last run, one per line.
step_lines() {
  printf '%s\n' "$output" | grep '^@@step ' || true
}

# assert_tmp_gone: the installer's temporary folder and its work folder beside the fonts went
# with the run.
assert_tmp_gone() {
  local left
  left=$(find "$MAC/tmp" -mindepth 1 -maxdepth 1 -name 'ilvex-*' 2> /dev/null)
  [ -z "$left" ] || fail "temporary folder left: $left"
  [ ! -e "$MAC_HOME/Library/Ornavel-install" ] || fail "work folder left: $MAC_HOME/Library/Ornavel-install"
}

# fonts_list: the installed font list.
fonts_list() {
  cat "$MAC_HOME/Library/Application Support/Ornavel/fonts.txt"
}

# curl_log_on: from now on every curl of the sandbox writes its arguments into $CURL_LOG.
curl_log_on() {
  local shim="$BATS_TEST_TMPDIR/shim" real
  real=$(command -v curl)
  mkdir -p "$shim"
  CURL_LOG="$BATS_TEST_TMPDIR/curl.log"
  : > "$CURL_LOG"
  printf '#!/bin/bash\nprintf "%%s\\n" "$*" >> %q\nexec %q "$@"\n' "$CURL_LOG" "$real" > "$shim/curl"
  chmod +x "$shim/curl"
  PATH="$shim:$PATH"
}

# exact_zip SRC OUT SIZE: SRC with a stored padding member and an archive comment added, so
# that OUT is a sound zip of exactly SIZE bytes.
exact_zip() {
  /usr/bin/python3 - "$@" <<'PY'
import os, shutil, sys, zipfile
src, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
shutil.copyfile(src, out)
with zipfile.ZipFile(out, "a", zipfile.ZIP_STORED) as z:
    z.writestr("padding.bin", os.urandom(size - os.path.getsize(src) - 40000))
rest = size - os.path.getsize(out)
with zipfile.ZipFile(out, "a") as z:
    z.comment = b"x" * rest
assert os.path.getsize(out) == size, os.path.getsize(out)
PY
}

# curl_ranges FILE: the ranges fetched for the published FILE, in the order of the log.
curl_ranges() {
  grep -- "/$1\$" "$CURL_LOG" | grep -- ' -r ' | sed -e 's/.* -r \([^ ]*\) .*/\1/' || true
}

# curl_wholes URL: how many whole-file downloads of URL were started.
curl_wholes() {
  grep -- " $1\$" "$CURL_LOG" | grep -v -e ' -r ' -e '-fsIL' | grep -c -- ' -o ' || true
}

# curl_trickle_on: from now on curl's own messages come out one byte per write, a little apart,
# as a curl that prints them byte by byte does when many downloads fail at once.
curl_trickle_on() {
  local shim="$BATS_TEST_TMPDIR/trickle" real
  real=$(command -v curl)
  mkdir -p "$shim"
  cat > "$shim/curl" <<SH
#!/bin/bash
exec /usr/bin/python3 -c '
import os, subprocess, sys, time
done = subprocess.run(sys.argv[1:], stderr=subprocess.PIPE)
for byte in done.stderr:
    os.write(2, bytes([byte]))
    time.sleep(0.002)
sys.exit(done.returncode)
' $(printf '%q' "$real") "\$@"
SH
  chmod +x "$shim/curl"
  PATH="$shim:$PATH"
}

# curl_impatient_on [--retry-once] [URL]: from now on curl gives up on a silent server after a
# second or two and does not try again (with --retry-once: once more, a second later), so that
# a test of a dead server ends soon; a transfer of URL, when given, runs as the installer asked.
# The arguments as the installer gave them go to $CURL_ASKED, one call per line.
curl_impatient_on() {
  local shim="$BATS_TEST_TMPDIR/impatient" real retries=0
  if [ "${1:-}" = --retry-once ]; then
    retries=1
    shift
  fi
  local keep=${1:-}
  real=$(command -v curl)
  CURL_ASKED="$BATS_TEST_TMPDIR/curl-asked.log"
  : > "$CURL_ASKED"
  mkdir -p "$shim"
  cat > "$shim/curl" <<SH
#!/bin/bash
printf '%s\\n' "\$*" >> $(printf '%q' "$CURL_ASKED")
if [ -n $(printf '%q' "$keep") ] && [ "\${!#}" = $(printf '%q' "$keep") ]; then
  exec $(printf '%q' "$real") "\$@"
fi
args=()
while [ \$# -gt 0 ]; do
  case "\$1" in
    --speed-time | --retry-delay) args+=("\$1" 1); shift 2 ;;
    --retry) args+=("\$1" $retries); shift 2 ;;
    --connect-timeout) args+=("\$1" 2); shift 2 ;;
    *) args+=("\$1"); shift ;;
  esac
done
exec $(printf '%q' "$real") "\${args[@]}"
SH
  chmod +x "$shim/curl"
  PATH="$shim:$PATH"
}
