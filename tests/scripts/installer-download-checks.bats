#!/usr/bin/env bats
# What a download is checked against: the published checksums (also of a stale cache and of an
# offline folder), a main package that came damaged, and the room on the disk.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  # A main package of two ranges, the second short, and another sound package of the same make,
  # which every test but the checksum passes. Its main package carries a padding of random bytes:
  # built within the same second, the two main packages would be the same bytes.
  MAIN_17M="$BATS_FILE_TMPDIR/main-17m.zip"
  OTHER="$BATS_FILE_TMPDIR/other"
  export MAIN_17M OTHER
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_17M" $((16777216 + 1048576))
  "$ILVEX_ROOT/tests/fixtures/make-packages" "$OTHER" --pages 4 --pad-main-mb 1 > /dev/null
}

@test "bytes that differ from the published SHA-256 are refused, from the site, the mirror or a stale cache, and the next source is tried" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" other="$OTHER"
  local row where warns result
  for row in "primary:2:success" "both:3:failure"; do
    where=${row%%:*} warns=${row#*:} result=${warns#*:} warns=${warns%%:*}
    site_fill_back
    ln -sfn "$other/Ornavel-fonts.zip" "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
    if [ "$where" = both ]; then ln -sfn "$other/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"; fi
    run_download
    "assert_$result"
    assert_line "@@warn Ornavel-fonts.zip from $MAIN_URL differs from its published SHA-256: refused"
    assert_equal "$(printf '%s\n' "$output" | grep -c 'differs from its published SHA-256')" "$warns"
    if [ "$where" = both ]; then
      assert_line "@@warn Ornavel-fonts.zip from $MIRROR_URL differs from its published SHA-256: refused"
      # The checksum is the cause, not the connection.
      assert_line "@@error The font package Ornavel-fonts.zip from the site differs from its published checksum (SHA-256). Nothing was changed."
      assert_line "  Пакет шрифтов Ornavel-fonts.zip с сайта не совпадает с опубликованной контрольной суммой (SHA-256). Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам."
      refute_line --partial "Check the internet connection"
    fi
  done
  ln -sfn "$PKG/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"

  # A stale cache: the key of the site's package, bytes of another. The joined package is
  # refused (here by the archive test, which comes first and says nothing), the cache entry
  # dropped, and the package fetched whole.
  site_fill_back
  serve_main "$MAIN_17M"
  site_mode primary/rate=1m:zip
  stop_after_tail
  site_mode
  head -c 16777216 /dev/zero > "$cache/main.zip/000"
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(curl_wholes "$MAIN_URL")" 1
  assert [ ! -e "$cache" ]

  # No list on the primary site: said once, and the archives are tested as before. The mirror's
  # list is never asked for.
  site_fill_back
  mv "$SITE_WWW/primary/packages.sha256" "$BATS_TEST_TMPDIR/sums"
  run_download
  mv "$BATS_TEST_TMPDIR/sums" "$SITE_WWW/primary/packages.sha256"
  assert_success
  assert_line "@@warn the packages' checksums could not be fetched from ilvex.example: the packages are tested as archives only"
  refute grep -q 'mirror.ilvex.example/ilvex-site/packages.sha256' "$CURL_LOG"

  # A list without a package's line: that package is named, and tested as an archive.
  grep -v 'QPC-V2' "$SITE_WWW/primary/packages.sha256" > "$BATS_TEST_TMPDIR/sums"
  mv "$BATS_TEST_TMPDIR/sums" "$SITE_WWW/primary/packages.sha256"
  run_download
  assert_success
  assert_line "@@warn Ornavel-QPC-V2-fonts.zip has no line in packages.sha256: it is tested as an archive only"
  assert_equal "$(printf '%s\n' "$output" | grep -c 'has no line in')" 1
  site_sums

  # Offline: a folder that carries the list is checked against it.
  local off="$BATS_TEST_TMPDIR/offline"
  cp -R "$PKG" "$off"
  "$ILVEX_ROOT/tools/package-sums" "$other" > "$off/packages.sha256"
  run_download ILVEX_SRC="$off"
  assert_failure 1
  assert_line "@@warn Ornavel-fonts.zip from $off differs from its published SHA-256: refused"
  assert_line "@@error No valid Ornavel-fonts.zip in $off. Nothing was changed."
  "$ILVEX_ROOT/tools/package-sums" "$off" | grep -v 'QPC-V4' > "$off/packages.sha256"
  run_download ILVEX_SRC="$off"
  assert_success
  assert_line "@@warn Ornavel-QPC-V4-fonts.zip has no line in $off/packages.sha256: it is tested as an archive only"
}

# spoilt_main CASE OUT: the main package of $PKG spoilt, still a sound archive: "no-fonts" holds
# none of its fonts; "unpack-fails" has a font's name also as a folder, so unpacking it fails.
spoilt_main() {
  /usr/bin/python3 - "$PKG/Ornavel-fonts.zip" "$2" "$1" <<'PY'
import sys, zipfile
src, out, case = sys.argv[1:4]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, "w") as b:
    fonts = [i.filename for i in a.infolist() if i.filename.endswith(".ttf")]
    for info in a.infolist():
        if case != "no-fonts" or not info.filename.startswith("fonts/"):
            b.writestr(info, a.read(info))
    if case == "unpack-fails":
        b.writestr(fonts[0] + "/x.ttf", b"x")
PY
}

@test "a main package that came damaged is said to be so, found by its listing or by its unpacking; nothing changed" {
  local case f="$BATS_TEST_TMPDIR/spoilt.zip"
  mkdir -p "$MAC_FONTS"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  for case in no-fonts unpack-fails; do
    spoilt_main "$case" "$f"
    ln -sfn "$f" "$SITE_WWW/primary/fonts/Ornavel-fonts.zip"
    ln -sfn "$f" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
    site_sums
    run_download
    assert_failure 1
    assert_line "@@error The font package Ornavel-fonts.zip from the site is damaged. Nothing was changed."
    assert_line "  Пакет шрифтов Ornavel-fonts.zip с сайта повреждён. Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам."
    refute_line --partial "could not be downloaded"
    # Nothing of it is kept for the next run.
    assert [ ! -e "$MAC_HOME/$CACHE_DIR_REL/main.zip" ]
    assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
    assert_tmp_gone
  done
  ln -sfn "$PKG/Ornavel-fonts.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
}

@test "a disk without room stops the run before the download, a disk that fills stops it as full, naming the folder; nothing changed" {
  local cache="$MAC_HOME/$CACHE_DIR_REL" mnt="$MAC_HOME/Library/Caches"
  mkdir -p "$MAC_FONTS" "$mnt"
  printf 'mine\n' > "$MAC_FONTS/Old.ttf"
  main_of 3145728

  # Too little room, as df tells it: no range is asked for.
  printf '1024 %s\n' "$mnt" > "$MAC_STATE/switches/df-free"
  run_download
  assert_failure 1
  assert_line --regexp "^@@error Not enough free space for the download in $cache: [0-9]+ MB are needed, 1 MB are free. Nothing was changed.\$"
  assert_line --regexp "Недостаточно места для загрузки в $cache"
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" ""
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_tmp_gone

  # df says there is room, but the disk is a 1 MiB one: the writes fail, and that is what the
  # run says, not a network failure.
  printf '99999999 %s\n' "$mnt" > "$MAC_STATE/switches/df-free"
  curl_impatient_on
  mount -t tmpfs -o size=1m tmpfs "$mnt"
  run_download
  umount "$mnt"
  assert_failure 1
  assert_line "@@error The disk of $cache became full during the download. Nothing was changed."
  assert_line "  Во время загрузки диск с папкой $cache заполнился. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз."
  refute_line --partial "Check the internet connection"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@error')" 1
  assert_equal "$(cat "$MAC_FONTS/Old.ttf")" mine
  assert_tmp_gone
}
