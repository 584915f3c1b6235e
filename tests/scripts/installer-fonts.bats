#!/usr/bin/env bats
# Font installation in the macOS stand-in, from a small offline package folder: the clean
# reinstall, other copies of the product's fonts, the previous installation's leftovers and the
# installed list's odd lines. Packages that cannot be used are in installer-fonts-refused.bats.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/fonts-helpers.bash"

@test "a first install lists exactly the fonts it put in place; .TTF and .ttc stay out" {
  # The install every other test starts from: its output and what it left.
  mac_copy_of "$INSTALLED"
  run cat "$INSTALLED.out"
  assert_line "@@ok 0 fonts found"
  assert_line --regexp '^@@ok [0-9]+ installed$'
  assert_line "@@ok ready"
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
  refute_line --partial "@@warn"

  assert_equal "$(fonts_list)" "$(installed_files)"
  assert_equal "$(fonts_list | grep -c '^QPC-V4-p')" 3
  assert_equal "$(LC_ALL=C sort -u "$SUPPORT/fonts.txt" | grep -c .)" "$(grep -c '' "$SUPPORT/fonts.txt")"
  run find "$MAC_FONTS" \( -name '*.TTF' -o -name '*.ttc' \)
  assert_output ""
  run grep -E '\.(TTF|ttc)$' "$SUPPORT/fonts.txt"
  assert_failure
  run find "$MAC_FONTS" -maxdepth 1 -type f ! -perm 644
  assert_output ""
  assert_equal "$(cut -d ' ' -f 1,3 "$SUPPORT/packages.txt" | LC_ALL=C sort | tr '\n' '|')" \
    "main.zip local|qpc-V1.zip local|qpc-V2.zip local|qpc-V4.zip local|"
  assert_tmp_gone
}

@test "Scheherazade New for all users: the system copy is used, and the check still passes" {
  local sys="$MAC_SYSFONTS/ScheherazadeNew-Regular.ttf"
  mac_font "$sys" ScheherazadeNew-Regular "Scheherazade New" Regular
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn ScheherazadeNew-Regular.ttf: already installed for all users ($sys), using that copy"
  assert_line --regexp '^@@ok [0-9]+ installed, 1 system copies kept$'
  assert_line --regexp '^@@ok [0-9]+ fonts in ~/Library/Fonts, Scheherazade New works$'
  assert [ ! -e "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
  refute grep -qx 'ScheherazadeNew-Regular.ttf' "$SUPPORT/fonts.txt"
  assert [ -f "$sys" ]
}

@test "copies in the home folder are moved aside, also under a package file's name; none is written through a link" {
  local old="$MAC_HOME/Ornavel-old-fonts" docs="$MAC_HOME/Documents"
  mkdir -p "$MAC_FONTS" "$old" "$docs"
  mac_font "$MAC_FONTS/MyScheherazade.ttf" ScheherazadeNew-Regular "Scheherazade New" Regular
  printf 'moved here by an earlier run\n' > "$old/MyScheherazade.ttf"
  # The user's own font under a package file's name, not in any list of ours.
  mac_font "$MAC_FONTS/ScheherazadeNew-Bold.ttf" ScheherazadeNew-Bold "Scheherazade New" Bold
  cp "$MAC_FONTS/ScheherazadeNew-Bold.ttf" "$BATS_TEST_TMPDIR/users-bold.ttf"
  # The very bytes of a package font: taken over as they are.
  package_font Ornavel-fonts.zip OrnavelNaskh-Bold.ttf > "$MAC_FONTS/OrnavelNaskh-Bold.ttf"
  # Links: one at a package file's name, one under a name of the user's own.
  printf 'my own document\n' > "$docs/MyCustom.ttf"
  printf 'secret\n' > "$docs/private.key"
  chmod 600 "$docs/private.key"
  ln -s "$docs/MyCustom.ttf" "$MAC_FONTS/OrnavelQuran-Regular.ttf"
  ln -s "$docs/private.key" "$MAC_FONTS/Key.ttf"
  mac_font "$MAC_FONTS/Unrelated.ttf" Unrelated-Regular

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn old copy moved to ~/Ornavel-old-fonts: $MAC_FONTS/MyScheherazade.ttf"
  assert_line "@@warn old copy moved to ~/Ornavel-old-fonts: $MAC_FONTS/ScheherazadeNew-Bold.ttf"
  assert_line "@@warn old copy moved to ~/Ornavel-old-fonts: $MAC_FONTS/OrnavelQuran-Regular.ttf"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@warn')" 3
  assert_line "  Old font copies: $old"
  assert [ ! -e "$MAC_FONTS/MyScheherazade.ttf" ]
  assert_equal "$(cat "$old/MyScheherazade.ttf")" "moved here by an earlier run"
  assert [ -f "$old/MyScheherazade-2.ttf" ]
  cmp "$old/ScheherazadeNew-Bold.ttf" "$BATS_TEST_TMPDIR/users-bold.ttf"
  assert_equal "$(readlink "$old/OrnavelQuran-Regular.ttf")" "$docs/MyCustom.ttf"
  assert_equal "$(cat "$docs/MyCustom.ttf")" "my own document"
  assert_equal "$(stat -c %a "$docs/private.key")" 600
  local name
  for name in ScheherazadeNew-Bold.ttf OrnavelNaskh-Bold.ttf OrnavelQuran-Regular.ttf; do
    assert [ ! -L "$MAC_FONTS/$name" ]
    cmp "$MAC_FONTS/$name" <(package_font Ornavel-fonts.zip "$name")
    grep -qx "$name" "$SUPPORT/fonts.txt"
  done
  assert [ -f "$MAC_FONTS/Unrelated.ttf" ]
  refute grep -qx -e 'Unrelated.ttf' -e 'Key.ttf' "$SUPPORT/fonts.txt"
}

@test "the previous installation's leftovers: legacy folder, session registrations, a stale registration" {
  local legacy="$MAC_FONTS/Ornavel"
  mkdir -p "$legacy"
  mac_font "$legacy/ScheherazadeNew-Regular.ttf" ScheherazadeNew-Regular "Scheherazade New" Regular
  mac_register 3 "$legacy/ScheherazadeNew-Regular.ttf"
  mac_register 2 "$MAC_FONTS/DeletedByHand.ttf"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert [ ! -e "$legacy" ]
  assert [ ! -e "$MAC_HOME/Ornavel-old-fonts" ]
  refute_line --partial "old copy moved"
  refute_line --partial "Old font copies"
  assert_line "  removed 1 registrations of missing font files"
  run mac_registered 3
  refute_output --partial "$legacy"
  run mac_registered 2
  refute_output --partial "DeletedByHand.ttf"
  assert [ -f "$MAC_FONTS/ScheherazadeNew-Regular.ttf" ]
}

@test "a running Word is asked to quit first" {
  mac_word_place
  mac_word_start
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn Word is closed for the installation"
  assert_line "    Word будет закрыт"
  run mac_word_running
  assert_failure
}

@test "Word that takes its time to quit is waited for until it has gone; Word that stays, for a bounded time" {
  local run_close='. "$1"; UI=1; WORD_QUIT_WAIT=$2; close_word; if word_running; then echo running; else echo gone; fi'
  stage_fresh
  mac_word_place
  mac_word_start
  # Longer than the fixed pause of two seconds that an installer might take instead.
  mac_word_quit_delay 3
  run mac /bin/bash -c "$run_close" _ "$ILVEX_STAGE/embed/mac.sh" 10
  assert_success
  assert_line "@@warn Word is closed for the installation"
  assert_line gone

  # A document asks to be saved: the quit is not answered, and the install goes on.
  mac_word_quit_delay never
  mac_word_start
  run mac /bin/bash -c "$run_close" _ "$ILVEX_STAGE/embed/mac.sh" 1
  assert_success
  assert_line running
}

@test "a reinstall removes what the list names, and never anything outside the fonts folder" {
  mac_copy_of "$INSTALLED"
  local first
  first=$(fonts_list)
  printf 'victim\n' > "$MAC_HOME/victim.txt"
  mkdir -p "$MAC_FONTS/sub"
  printf 'kept\n' > "$MAC_FONTS/sub/x.ttf"
  printf 'gone\n' > "$MAC_FONTS/Retired.ttf"
  printf '%s\n' ../../victim.txt "$MAC_HOME/victim.txt" . .. sub/x.ttf sub Retired.ttf >> "$SUPPORT/fonts.txt"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(cat "$MAC_HOME/victim.txt")" victim
  assert_equal "$(cat "$MAC_FONTS/sub/x.ttf")" kept
  assert [ ! -e "$MAC_FONTS/Retired.ttf" ]
  assert_equal "$(fonts_list)" "$first"
  assert [ ! -e "$MAC_HOME/Ornavel-old-fonts" ]
}

# spoil_list CASE: the installed list spoilt as CASE says, beside user's files of similar names:
#   crlf-long     every line ends in CR, and two lines are too long for a file name (300 bytes,
#                 1 MiB); a listed font with a CR (Retired.ttf) is still ours
#   nul-control   a line with a NUL (User<NUL>Font.ttf) and one with a tab, beside the user's
#                 own User, UserFont.ttf and Tab
spoil_list() {
  local long
  case "$1" in
    crlf-long)
      printf 'gone\n' > "$MAC_FONTS/Retired.ttf"
      long=$(head -c 300 /dev/zero | tr '\0' a)
      { sed -e 's/$/\r/' "$SUPPORT/fonts.txt"
        printf 'Retired.ttf\r\n%s.ttf\n' "$long"
        head -c 1048576 /dev/zero | tr '\0' b
        printf '\n'
      } > "$BATS_TEST_TMPDIR/list"
      ;;
    nul-control)
      printf 'mine\n' | tee "$MAC_FONTS/User" "$MAC_FONTS/UserFont.ttf" "$MAC_FONTS/Tab" > /dev/null
      { cat "$SUPPORT/fonts.txt"; printf 'User\000Font.ttf\nTab\tX.ttf\n'; } > "$BATS_TEST_TMPDIR/list"
      ;;
  esac
  mv "$BATS_TEST_TMPDIR/list" "$SUPPORT/fonts.txt"
}

@test "list lines that are no file names are skipped: nothing is stranded, the user's files of similar names stay" {
  local case kept gone first name
  while IFS='|' read -r case kept gone; do
    mac_copy_of "$INSTALLED"
    first=$(fonts_list)
    spoil_list "$case"

    run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
    assert_success
    assert_line "@@warn fonts.txt: 2 lines that are no file names were skipped"
    assert_equal "$(fonts_list)" "$first"
    for name in $kept; do assert_equal "$(cat "$MAC_FONTS/$name")" mine; done
    for name in $gone; do assert [ ! -e "$MAC_FONTS/$name" ]; done
    # shellcheck disable=SC2086 # one name per word
    assert_equal "$(installed_files)" \
      "$({ printf '%s\n' "$first"; printf '%s\n' $kept; } | grep -E '\.(ttf|otf)$' | LC_ALL=C sort)"
  done <<'CASES'
crlf-long||Retired.ttf
nul-control|User UserFont.ttf Tab|
CASES
}

@test "older registered copies: their registrations are forgotten wherever they were; other programs keep theirs" {
  local docs="$MAC_HOME/Documents/Fonts" other="$MAC_HOME/Library/Application Support/OtherApp/Fonts"
  mac_font "$docs/Scheherazade.ttf" ScheherazadeNew-Regular "Scheherazade New" Regular
  mac_font "$other/NaskhBold.ttf" OrnavelNaskh-Bold "Ornavel Naskh" Bold
  mac_register 2 "$docs/Scheherazade.ttf"
  mac_register 3 "$docs/Scheherazade.ttf"
  mac_register 2 "$other/NaskhBold.ttf"

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn old copy moved to ~/Ornavel-old-fonts: $docs/Scheherazade.ttf"
  assert_line "@@warn OrnavelNaskh-Bold.ttf: another program's copy ($other/NaskhBold.ttf) is left where it is"
  assert [ -f "$MAC_HOME/Ornavel-old-fonts/Scheherazade.ttf" ]
  assert [ -f "$other/NaskhBold.ttf" ]
  run mac_registered 2
  refute_line "$docs/Scheherazade.ttf"
  assert_line "$other/NaskhBold.ttf"
  assert_equal "$(mac_registered 3 | grep -cxF "$docs/Scheherazade.ttf")" 0
}
