#!/usr/bin/env bats
# The download cache: a stopped download resumes from it, a changed package is fetched anew, it
# goes with a successful install, and the uninstaller removes only its own folders.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"
load "${BATS_TEST_DIRNAME}/hostile-packages.bash"

setup_file() {
  download_setup_file
  # A main package of two ranges, the second short.
  MAIN_17M="$BATS_FILE_TMPDIR/main-17m.zip"
  export MAIN_17M
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_17M" $((16777216 + 1048576))
}

@test "a stopped download keeps its whole ranges: the next run fetches only the others; a changed package is fetched anew; the cache goes with a successful install" {
  local cache="$MAC_HOME/$CACHE_DIR_REL"
  # Two ranges: the short second one is whole long before the first, which the rate holds back.
  serve_main "$MAIN_17M"
  site_mode primary/rate=1m:zip

  stop_after_tail
  assert_equal "$(cat "$BATS_TEST_TMPDIR/out.status")" 143
  assert [ -f "$cache/main.zip/key" ]
  assert [ ! -e "$cache/main.zip/000" ]
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  local kept
  kept=$(stat -c %s "$cache/main.zip/000.part")

  # The next run asks only for what is missing: the rest of the range the stop cut short, and
  # none of the QPC packages, whose ranges all came in.
  site_mode
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "$kept-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V1-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  refute_line --partial "@@warn"
  assert [ ! -e "$cache" ]

  # Stopped again, then the package changes on the site: nothing kept of it is used.
  site_mode primary/rate=1m:zip
  stop_after_tail
  touch -t 202501010000 "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
  site_mode
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  assert [ ! -e "$cache" ]

  # Stopped in the middle of the join: the first range and a little of the second are joined,
  # and their pieces gone. The join goes on from the whole range it holds; nothing is fetched.
  site_mode primary/rate=1m:zip
  stop_after_tail
  site_mode
  rm -f "$cache/main.zip/000.part"
  head -c $((16777216 + 100)) "$SITE_WWW/primary/fonts/Ornavel-fonts.zip" > "$cache/main.zip/package.part"
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  refute_line --partial "@@warn"
}

@test "a package is joined and tested while the others still download" {
  local cache="$MAC_HOME/$CACHE_DIR_REL"
  # The release location takes the requests for the QPC packages and sends nothing.
  site_mode rel/stall:zip
  start_install
  wait_for "[ -f '$cache/main.zip/package' ] && ls '$MAC'/tmp/ilvex-setup.*/main.zip > /dev/null 2>&1"
  # Its range is gone from the store, which holds each package once.
  assert [ ! -e "$cache/main.zip/000" ]
  # It is unpacked beside the fonts folder before the others come.
  wait_for "ls '$MAC_HOME/Library/Ornavel-install/x-main/fonts/'*.ttf > /dev/null 2>&1"
  run pgrep -f "$cache/qpc-V1.zip/000"
  assert_success
  kill -TERM "$RUN_PID"
  wait "$RUNNER"
  assert [ ! -e "$MAC_HOME/Library/Ornavel-install" ]
}

@test "a package unpacked while the others download is refused for what its unpacking found" {
  hostile Ornavel-fonts.zip liar "$BATS_TEST_TMPDIR/liar.zip"
  serve_main "$BATS_TEST_TMPDIR/liar.zip"
  run_download
  assert_failure 1
  in_order "@@warn Ornavel-fonts.zip: fonts/Liar.ttf unpacked to 2097152 bytes, its listing says 1000" \
    "@@warn Ornavel-fonts.zip could not be unpacked" \
    "@@error The font package Ornavel-fonts.zip from the site is damaged. Nothing was changed."
  assert [ ! -e "$MAC_HOME/$CACHE_DIR_REL/main.zip" ]
}

@test "the uninstaller removes the cache's own folders, never a link or what it did not make" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" elsewhere="$BATS_TEST_TMPDIR/elsewhere"
  mkdir -p "$cache/main.zip" "$cache/qpc-V1.zip" "$elsewhere"
  printf 'x\n' > "$cache/main.zip/000"
  printf 'keep\n' > "$elsewhere/000"
  ln -s "$elsewhere" "$cache/qpc-V2.zip"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert [ ! -e "$cache/main.zip" ]
  assert [ ! -e "$cache/qpc-V1.zip" ]
  assert [ -L "$cache/qpc-V2.zip" ]
  assert_equal "$(cat "$elsewhere/000")" keep

  # Only the cache's own folders were in it: the folder goes too. A link in its place stays.
  rm "$cache/qpc-V2.zip"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert [ ! -e "$cache" ]
  ln -s "$elsewhere" "$cache"
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert [ -L "$cache" ]
  assert_equal "$(cat "$elsewhere/000")" keep
}

@test "a killed run's cache holding links, a folder or a wrong size: that entry is dropped, the user's files stay, the download goes on" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" kept="$BATS_TEST_TMPDIR/kept" mine="$BATS_TEST_TMPDIR/mine"
  local case entry
  serve_main "$MAIN_17M"
  site_mode primary/rate=1m:zip
  stop_after_tail
  site_mode
  assert [ -f "$cache/main.zip/000.part" ]
  assert [ -f "$cache/main.zip/001" ]
  cp -a "$cache/main.zip" "$kept"
  for case in symlink:000.part hardlink:000.part symlink:package.part hardlink:package.part \
    folder:001 short:001 symlink:key; do
    # The user's file: the beginning of the package, as a range a stop cut short would hold it,
    # or a whole range and a little more, as a join would.
    case "$case" in
      *:package.part) head -c $((16777216 + 100)) "$MAIN_17M" > "$mine" ;;
      *) head -c 100 "$MAIN_17M" > "$mine" ;;
    esac
    cp "$mine" "$mine.was"
    entry="$cache/main.zip"
    rm -rf "$entry"
    mkdir -p "$cache"
    cp -a "$kept" "$entry"
    rm -rf "${entry:?}/${case#*:}"
    case "$case" in
      symlink:*) ln -s "$mine" "$entry/${case#*:}" ;;
      hardlink:*) ln "$mine" "$entry/${case#*:}" ;;
      folder:*) mkdir "$entry/${case#*:}" && printf 'x\n' > "$entry/${case#*:}/x" ;;
      short:*) printf 'x' > "$entry/${case#*:}" ;;
    esac
    : > "$CURL_LOG"
    run_download
    assert_success
    refute_line --partial "@@error"
    cmp "$mine" "$mine.was" || fail "$case: the user's file was changed"
    # What it held was not used: the whole package came anew (a range of a wrong size alone
    # comes anew), and the cache went with the install.
    case "$case" in
      short:*) ;;
      *) assert_equal "$(curl_ranges Ornavel-fonts.zip | sort | tr '\n' ' ')" "0-16777215 16777216-33554431 " ;;
    esac
    assert [ ! -e "$cache" ]
  done
}

@test "a resumed download's estimate counts only the bytes of this run and its time" {
  # 100 MB to fetch, 40 of them in the store when the run began, 50 there now after 10 s: 10 MB
  # in 10 s, 50 MB left, so 50 s; counting the store's 40 MB would make it 10 s.
  run mac env ILVEX_UI=1 /bin/bash -c '. "$1"
    UI=1
    TMP=$(mktemp -d)
    STORE="$TMP/store"
    mkdir -p "$STORE/main.zip"
    printf "main.zip 104857600\n" > "$TMP/sizes"
    dd if=/dev/null of="$STORE/main.zip/000" bs=1 seek=52428800 2> /dev/null
    DL_BASE=40
    DL0=0
    SECONDS=10
    progress
    rm -rf "$TMP"' _ "$ILVEX_STAGE/embed/mac.sh"
  assert_success
  # A clock second may pass between the setting of SECONDS and progress's reading of it: 11 s
  # then, and 55 s left.
  assert_output --regexp '^@@pct 50 50 / 100 MB · left ~0:5[05]$'
}
