#!/usr/bin/env bats
# Sites that take the requests and send nothing: the window is told, each source is given up
# after its silence, the whole download after twice that; and the watches' setting.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  main_2m_setup
}

@test "a site that takes the requests and never answers: the window says so, each source is given up after its silence, the download after twice that" {
  serve_main "$MAIN_2M"
  site_mode stall:zip
  # The watches scaled down from 60 s: the warning after a quarter, each source given up after
  # the whole, the download (the primary site and the release location at once, then the
  # mirror) after twice that. curl keeps its own patience (20 s, with retries): a source given up
  # ends its transfers itself, and no curl outlives the run, looked at the moment it ends.
  local out="$BATS_TEST_TMPDIR/out" status=0
  mac env ILVEX_UI=1 ILVEX_ONLY=fonts ILVEX_STALL_SECONDS=4 /bin/bash "$ILVEX_STAGE/embed/mac.sh" \
    > "$out" 2>&1 || status=$?
  run pgrep -af "$MAC/"
  assert_failure
  assert_equal "$status" 1
  run cat "$out"
  # Each source: first the warning, then given up; the mirror only after the primary site.
  local note="is not answering; after 4 s without a byte the next source is tried"
  local gone="has sent nothing for 4 s: it is given up, the next source is tried"
  # The mirror ends by its own silence, or on a slow machine, whose rounds take longer than
  # their second, by that of the whole download, whichever comes first.
  local mirror_end="@@warn mirror.ilvex.example $gone"
  if ! printf '%s\n' "$output" | grep -qxF -- "$mirror_end"; then
    mirror_end="@@warn no source has sent a byte for 8 s: the download is given up"
  fi
  in_order "@@warn ilvex.example $note" "@@warn ilvex.example $gone" \
    "@@warn mirror.ilvex.example $note" "$mirror_end" \
    "@@error The fonts could not be downloaded. Nothing was changed."
  in_order "@@warn downloads.ilvex.example $note" "@@warn downloads.ilvex.example $gone"
  assert_line --regexp '^@@pct 0 0 / 2 MB .*ilvex.example is not answering'
  # The transfers given up end quietly: no notice of the shell's own about their jobs.
  refute_line --partial "Terminated"
  # The primary site, given up for its ranges, is not asked again for the whole package.
  assert_equal "$(curl_wholes "$MAIN_URL")" 0
  assert_tmp_gone
  run pgrep -f "$MAC/"
  assert_failure
}

@test "when no source has sent a byte for twice the silence of one, the whole download is given up" {
  # The page fonts are unchanged, so only the main package is fetched: from the primary site,
  # then from the mirror. The release location, asked for headers only, is never silent itself:
  # the download's own watch gives it up with the others.
  site_mode stall:zip
  mkdir -p "$SUPPORT"
  head_state V1 V2 V4 > "$SUPPORT/packages.txt"
  page_fonts V1 604
  page_fonts V2 604
  page_fonts V4 604
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  printf 'Old.ttf\n' > "$SUPPORT/fonts.txt"
  cp "$SUPPORT/packages.txt" "$BATS_TEST_TMPDIR/state"
  curl_brief_on
  run_download ILVEX_STALL_SECONDS=4
  assert_failure 1
  in_order "@@warn ilvex.example has sent nothing for 4 s: it is given up, the next source is tried" \
    "@@warn could not get a valid zip from $MAIN_URL" \
    "@@warn no source has sent a byte for 8 s: the download is given up" \
    "@@error The fonts could not be downloaded. Nothing was changed."
  refute_line --partial "downloads.ilvex.example has sent nothing"
  refute_line --partial "downloads.ilvex.example is not answering"
  assert_line "@@warn could not get a valid zip from $MIRROR_URL"
  assert_equal "$(curl_wholes "$MIRROR_URL")" 1
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_equal "$(cat "$SUPPORT/fonts.txt")" Old.ttf
  assert_equal "$(cat "$SUPPORT/packages.txt")" "$(cat "$BATS_TEST_TMPDIR/state")"
  assert_tmp_gone
  run pgrep -f "$MAC/"
  assert_failure
}

@test "a site that trickles is too slow, not silent: each source is given up as such" {
  serve_main "$MAIN_2M"
  ln -sfn "$MAIN_2M" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
  # A tenth of curl's lowest speed: bytes keep coming, too few (a page-font package would take
  # 19 s).
  site_mode rate=100:zip
  curl_brief_on
  run_download ILVEX_STALL_SECONDS=4
  assert_failure 1
  local slow="is too slow (less than 1 KiB/s for 20 s): it is given up, the next source is tried"
  assert_line "@@warn ilvex.example $slow"
  assert_line "@@warn mirror.ilvex.example $slow"
  assert_line "@@warn downloads.ilvex.example $slow"
  refute_line --partial "has sent nothing"
  refute_line --partial "Terminated"
  assert_line "@@error The fonts could not be downloaded. Nothing was changed."
  assert_tmp_gone
}

@test "the watches' setting takes only a whole number of seconds from 4 to 3600" {
  local row value said stall
  for row in "3:yes:60" "4x:yes:60" "99999999999999999999:yes:60" "3601:yes:60" "-5:yes:60" \
    "0060:no:60" "4:no:4" "3600:no:3600" ":no:60"; do
    IFS=: read -r value said stall <<< "$row"
    run mac env ILVEX_UI=1 ILVEX_STALL_SECONDS="$value" /bin/bash -c '. "$1"
      UI=1
      watch_times
      printf "times: %s %s %s\n" "$STALL" "$NOTE" "$QUIET_MAX"' _ "$ILVEX_STAGE/embed/mac.sh"
    assert_success
    assert_line "times: $stall $((stall / 4)) $((stall * 2))"
    if [ "$said" = yes ]; then
      assert_line "@@warn ILVEX_STALL_SECONDS is no whole number of seconds from 4 to 3600: 60 s are used"
    else
      refute_line --partial "ILVEX_STALL_SECONDS"
    fi
  done
}
