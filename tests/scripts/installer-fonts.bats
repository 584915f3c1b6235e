#!/usr/bin/env bats
# Font installation in the macOS stand-in, from a small offline package folder: the clean
# reinstall, other copies of the product's fonts, the previous installation's leftovers, and a
# run that stops half-way.

load "${BATS_TEST_DIRNAME}/helpers.bash"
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

# package_member ZIP NAME: the bytes of a package's font.
package_font() {
  unzip -p "$PKG/$1" "fonts/$2"
}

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

@test "offline with only the main package: the QPC fonts of the last install stay" {
  mac_copy_of "$INSTALLED"
  local first tag src="$BATS_TEST_TMPDIR/only-main"
  first=$(fonts_list)
  mkdir -p "$src"
  cp "$PKG/Ornavel-fonts.zip" "$PKG/manifest.xml" "$src/"

  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  for tag in V1 V2 V4; do
    assert_line "@@warn no valid Ornavel-QPC-$tag-fonts.zip in $src"
    assert_line "@@warn QPC $tag not downloaded now; the fonts installed before are kept"
    assert [ -f "$MAC_FONTS/QPC-$tag-p003.ttf" ]
  done
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@ok 3 kept from the last installation$')" 3
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt")" "main.zip"
}

@test "an install that fails half-way puts the previous one back, and says what failed" {
  mac_copy_of "$INSTALLED"
  local first before
  first=$(fonts_list)
  # A folder in the way of one page font makes the move of the V2 package fail.
  rm "$MAC_FONTS/QPC-V2-p002.ttf"
  mkdir "$MAC_FONTS/QPC-V2-p002.ttf"
  before=$(installed_state)

  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_failure
  assert_equal "$(progress_lines | grep '^@@error')" \
    "@@error Failed during: moving the new fonts into $MAC_FONTS. The previous installation was put back."
  assert_line "  Сбой при выполнении: moving the new fonts into $MAC_FONTS. Прежняя установка восстановлена."
  assert_line "@@step 4 5 qpc"
  refute_line "@@done"
  assert_tmp_gone
  assert_equal "$(installed_state)" "$before"

  rmdir "$MAC_FONTS/QPC-V2-p002.ttf"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(installed_files)" "$first"
}

# hostile PACKAGE CASE OUT [TARGET]: a copy of a package of $PKG, spoilt as CASE says:
#   link-folder   its "fonts" is a link to TARGET
#   link-font     a font that is a link to TARGET
#   no-fonts      nothing in "fonts"
#   big-font      a font of 65 MiB
#   unpack-fails  sound, but a font's name is also a folder, so unpacking it fails
#   escape        an entry "fonts/../../../Evil.ttf", which unzip writes as fonts/Evil.ttf
#   liar          a font whose listing says 1,000 bytes and that unpacks to 2 MiB
#   no-index      no fonts-index.txt, and a member outside "fonts" (not hostile: it installs)
hostile() {
  /usr/bin/python3 - "$PKG/$1" "$3" "$2" "${4:-}" <<'PY'
import sys, zipfile
src, out, case, target = sys.argv[1:5]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as b:
    def add(name, data, mode=0o100644):
        info = zipfile.ZipInfo(name, (2026, 10, 10, 0, 0, 0))
        info.external_attr = mode << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        b.writestr(info, data)
    fonts = [i.filename for i in a.infolist() if i.filename.startswith("fonts/") and i.filename.endswith(".ttf")]
    for info in a.infolist():
        if case in ("link-folder", "no-fonts") and info.filename.startswith("fonts/"):
            continue
        if case == "no-index" and info.filename == "fonts-index.txt":
            continue
        b.writestr(info, a.read(info))
    if case == "link-folder":
        add("fonts", target, 0o120777)
    elif case == "link-font":
        add("fonts/Evil.ttf", target, 0o120777)
    elif case == "big-font":
        add("fonts/Huge.ttf", bytes(65 << 20))
    elif case == "unpack-fails":
        add(fonts[0] + "/x.ttf", b"x")
    elif case == "escape":
        add("fonts/../../../Evil.ttf", b"evil")
    elif case == "liar":
        add("fonts/Liar.ttf", bytes(2 << 20))
    elif case == "no-index":
        add("notes.txt", b"not a font")
if case == "liar":
    # The sizes in the local header and the central directory both claim 1,000 bytes.
    data = bytearray(open(out, "rb").read())
    name = b"fonts/Liar.ttf"
    at = data.find(name)
    while at >= 0:
        if data[at - 30:at - 26] == b"PK\x03\x04":
            data[at - 8:at - 4] = (1000).to_bytes(4, "little")
        elif data[at - 46:at - 42] == b"PK\x01\x02":
            data[at - 22:at - 18] = (1000).to_bytes(4, "little")
        at = data.find(name, at + 1)
    open(out, "wb").write(bytes(data))
PY
}

# The state a refused run must leave exactly as it was.
installed_state() {
  (cd "$MAC_HOME" && find . -printf '%y %s %p\n' | LC_ALL=C sort)
  cat "$SUPPORT/fonts.txt" "$SUPPORT/packages.txt"
}

@test "a main package that is no fit package stops the run before anything installed is touched" {
  mac_copy_of "$INSTALLED"
  local before src="$BATS_TEST_TMPDIR/src" case reason
  before=$(installed_state)
  mkdir -p "$src"
  while IFS='|' read -r case reason; do
    hostile Ornavel-fonts.zip "$case" "$src/Ornavel-fonts.zip" "$MAC_FONTS"
    run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
    assert_failure 1
    assert_line "@@warn $reason"
    assert_line "@@error No valid Ornavel-fonts.zip in $src. Nothing was changed."
    refute_line "@@step 2 5 scan"
    assert_equal "$(installed_state)" "$before"
    assert_tmp_gone
  done <<'CASES'
link-folder|Ornavel-fonts.zip: it holds fonts, which is no plain file or folder
link-font|Ornavel-fonts.zip: it holds fonts/Evil.ttf, which is no plain file or folder
no-fonts|Ornavel-fonts.zip: it holds none of its fonts
big-font|Ornavel-fonts.zip: fonts/Huge.ttf is larger than 64 MiB
unpack-fails|Ornavel-fonts.zip could not be unpacked
escape|Ornavel-fonts.zip: fonts/Evil.ttf is not in its listing
liar|Ornavel-fonts.zip: fonts/Liar.ttf unpacked to 2097152 bytes, its listing says 1000
CASES
}

@test "a package without its index, holding more than its fonts, still installs its fonts" {
  local src="$BATS_TEST_TMPDIR/src" f
  mkdir -p "$src"
  cp "$PKG"/Ornavel-QPC-*-fonts.zip "$src"/
  hostile Ornavel-fonts.zip no-index "$src/Ornavel-fonts.zip"
  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  refute_line --partial "@@warn"
  refute_line --partial "not matched"
  for f in $(unzip -Z1 "$src/Ornavel-fonts.zip" 'fonts/*.ttf'); do
    cmp "$MAC_FONTS/${f#fonts/}" <(unzip -p "$src/Ornavel-fonts.zip" "$f")
  done
}

@test "a QPC package without its page fonts, or one that cannot be unpacked, keeps its version's installed fonts" {
  mac_copy_of "$INSTALLED"
  local first src="$BATS_TEST_TMPDIR/src"
  first=$(fonts_list)
  mkdir -p "$src"
  cp "$PKG"/* "$src/"
  hostile Ornavel-QPC-V1-fonts.zip no-fonts "$src/Ornavel-QPC-V1-fonts.zip"
  hostile Ornavel-QPC-V2-fonts.zip unpack-fails "$src/Ornavel-QPC-V2-fonts.zip"
  printf 'old\n' > "$MAC_FONTS/QPC-V1-p002.ttf"
  printf 'old\n' > "$MAC_FONTS/QPC-V2-p002.ttf"

  run_installer ILVEX_SRC="$src" ILVEX_ONLY=fonts
  assert_success
  assert_line "@@warn Ornavel-QPC-V1-fonts.zip: it holds none of its fonts"
  assert_line "@@warn QPC V1 not downloaded now; the fonts installed before are kept"
  assert_line "@@warn QPC V2 could not be unpacked; the fonts installed before are kept"
  assert_equal "$(cat "$MAC_FONTS/QPC-V1-p002.ttf" "$MAC_FONTS/QPC-V2-p002.ttf")" "old
old"
  cmp "$MAC_FONTS/QPC-V4-p002.ttf" <(package_font Ornavel-QPC-V4-fonts.zip QPC-V4-p002.ttf)
  assert_equal "$(fonts_list)" "$first"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt" | LC_ALL=C sort | tr '\n' ' ')" "main.zip qpc-V4.zip "
}

@test "without room on the disk of the fonts the run stops with nothing changed" {
  mac_copy_of "$INSTALLED"
  local before folder
  before=$(installed_state)
  for folder in "$MAC_HOME" "$MAC_HOME/Library"; do
    printf '2048 %s\n' "$folder" > "$MAC_STATE/switches/df-free"
    run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
    assert_failure 1
    assert_line --regexp '^@@error Not enough free space on the disk: the fonts need 6[0-9] MB, 2 MB are free. Nothing was changed.$'
    assert_line --regexp '^  Недостаточно места на диске: шрифтам нужно 6[0-9] МБ, свободно 2 МБ. Ничего не изменено.'
    refute_line "@@step 2 5 scan"
    assert_equal "$(installed_state)" "$before"
    assert_tmp_gone
  done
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
