# shellcheck shell=bash disable=SC2034 # the suites that load this use SUPPORT
# Shared by the fonts suites (installer-fonts*.bats): an installation from the small offline
# package folder made once per file, which a test starts from with mac_copy_of "$INSTALLED".
# Load after helpers.bash.

load "${BATS_TEST_DIRNAME}/../macos/helpers"

setup_file() {
  PKG="$BATS_FILE_TMPDIR/pkg"
  INSTALLED="$BATS_FILE_TMPDIR/installed"
  export PKG INSTALLED
  small_packages "$PKG"
  installed_sandbox "$INSTALLED" "$PKG"
}

teardown_file() {
  "$MACOS_DIR/sandbox" "$INSTALLED" --clean
}

setup() {
  mac_setup
  SUPPORT="$MAC_HOME/Library/Application Support/Ornavel"
}

teardown() {
  mac_teardown
}

# The .ttf and .otf files directly in ~/Library/Fonts, sorted as the list is.
installed_files() {
  find "$MAC_FONTS" -maxdepth 1 -type f \( -name '*.ttf' -o -name '*.otf' \) -exec basename {} \; | LC_ALL=C sort
}

# package_font ZIP NAME: the bytes of a package's font.
package_font() {
  unzip -p "$PKG/$1" "fonts/$2"
}
