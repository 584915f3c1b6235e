# shellcheck shell=bash
# A private local site for one bats file (see README.md):
#   setup_file() { site_start_private; }   teardown_file() { site_stop_private; }
# The state lives in $BATS_FILE_TMPDIR/site; the variables of its env file are exported.

SITE_TOOL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/site"

# site_start_private [site start options]: starts the site and exports SITE_*.
site_start_private() {
  SITE_STATE="${BATS_FILE_TMPDIR:?}/site"
  "$SITE_TOOL" start "$SITE_STATE" "$@"
  # shellcheck source=/dev/null
  . "$SITE_STATE/env"
}

site_stop_private() {
  "$SITE_TOOL" stop "${BATS_FILE_TMPDIR:?}/site"
}

# site_mode [SPEC...]: switches the private site's modes; none = normal.
site_mode() {
  "$SITE_TOOL" mode "${SITE_STATE:?}" "$@"
}

# site_curlrc HOMEDIR [--refuse ROLE]...: the real curl in HOMEDIR reaches the private site.
site_curlrc() {
  "$SITE_TOOL" curlrc "${SITE_STATE:?}" "$@"
}
