load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"
setup_file() { download_setup_file; }
@test "t" {
  stage_fresh
  strace -f -qq -e trace=execve -e signal=none -ttt -o /tmp/dl.tr "$MACOS_DIR/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_ONLY=fonts /bin/bash -c '. "$1"
    scan_fonts() { : > "$TMP/installed.txt"; }
    frame_start
    check_folders
    txn_prepare
    obtain_packages
    exit 0' _ "$ILVEX_STAGE/embed/mac.sh" > /tmp/dl.out 2>&1
}
