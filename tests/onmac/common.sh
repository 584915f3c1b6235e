# shellcheck shell=bash disable=SC2034 # the variables are read by the scripts that source this
# Shared by the scripts of this folder, which run on a real Mac under its own /bin/bash 3.2.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
STAGE=${ILVEX_STAGE:-$ROOT/build/stage}
LABEL=$(sed -n 's/^ILVEX_AGENT_LABEL=//p' "$ROOT/tools/installers/product.conf")
SUPPORT="$HOME/Library/Application Support/Ornavel"
WORDLIST="$HOME/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"

say() {
  printf '== %s\n' "$*"
}

die() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}

# product_files: every file of the places the product touches, as paths under the home folder
# (the old-fonts folder aside: older copies are moved there and stay).
product_files() {
  local place
  for place in "Library/Fonts" "Library/LaunchAgents" "Library/Application Support/Ornavel" \
    "Library/Containers/com.microsoft.Word"; do
    if [ -d "$HOME/$place" ]; then
      (cd "$HOME" && find "$place" ! -type d)
    fi
  done | LC_ALL=C sort
}

agent_loaded() {
  launchctl print "gui/$(id -u)/$LABEL" > /dev/null 2>&1
}
