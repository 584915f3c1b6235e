#!/usr/bin/env bats
# A fonts install as a transaction, tried as a hostile world would: failures and signals
# half-way, a run killed outright before or after its commit, a disk that fills during the swap.
# Each run ends with the new installation or the previous one as it was, and says what failed.

load "${BATS_TEST_DIRNAME}/transaction-helpers.bash"

setup() { transaction_setup; }

# kill_at_switch_on SIGNAL: a stand-in osascript that, when the installer switches the new fonts on
# (every font is in place and the list replaced by then), sends SIGNAL to the installer (its pid
# is in the account's lock) and fails.
kill_at_switch_on() {
  local shim="$BATS_TEST_TMPDIR/shim"
  mkdir -p "$shim"
  cat > "$shim/osascript" <<SH
#!/bin/bash
case " \$* " in
  *" urls 2 "*)
    kill -$1 "\$(cat "\$HOME/Library/Ornavel-setup.lock/pid")"
    exit 1 ;;
esac
exec $(printf '%q' "$MACOS_DIR/bin/osascript") "\$@"
SH
  chmod +x "$shim/osascript"
  SHIM_PATH="$shim:$MACOS_DIR/bin:$PATH"
}

# fill_at_move PATTERN KIND: a stand-in mv that, the first time its arguments hold PATTERN,
# fills the disk of ~/Library (KIND "blocks": no byte more; "inodes": no file more), as another
# program would, then moves. SHIM_PATH is the PATH that has it.
fill_at_move() {
  local shim="$BATS_TEST_TMPDIR/fill"
  mkdir -p "$shim"
  rm -rf "$BATS_TEST_TMPDIR/filled"
  cat > "$shim/mv" <<SH
#!/bin/bash
case "\$*" in
  *$(printf '%q' "$1")*)
    if mkdir $(printf '%q' "$BATS_TEST_TMPDIR/filled") 2> /dev/null; then
      if [ $2 = blocks ]; then
        dd if=/dev/zero of="\$HOME/Library/.fill" bs=65536 2> /dev/null
      else
        i=0
        while : 2> /dev/null > "\$HOME/Library/.fill-\$i"; do i=\$((i + 1)); done
      fi
    fi ;;
esac
exec /bin/mv "\$@"
SH
  chmod +x "$shim/mv"
  SHIM_PATH="$shim:$MACOS_DIR/bin:$PATH"
}

# on_small_disk CMD...: CMD (a command of the simulated Mac) with ~/Library on a small disk of
# its own (a tmpfs in a mount namespace of the run's own, holding its content, with a little
# room for blocks and inodes, while df tells of plenty, so that the room check passes); the
# state taken inside before ("$BATS_TEST_TMPDIR/before") and after ("after"), what the filling
# left removed first. bats' $status and $output are CMD's.
on_small_disk() {
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  run unshare --mount --propagation private -- /bin/bash -c '
    dir=$1 out=$2
    shift 2
    set -e
    copy=$(mktemp -d)
    cp -a "$dir/." "$copy/"
    used=$(find "$copy" | wc -l)
    kib=$(du -sk "$copy" | cut -f1)
    mount -t tmpfs -o "size=$((kib * 3 + 8192))k,nr_inodes=$((used * 3 + 500))" tmpfs "$dir"
    cp -a "$copy/." "$dir/"
    rm -rf "$copy"
    set +e
    (. "$out/state.sh"; state) > "$out/before"
    "$@"
    status=$?
    rm -rf "$dir"/.fill*
    (. "$out/state.sh"; state) > "$out/after"
    exit "$status"
  ' on_small_disk "$MAC_HOME/Library" "$BATS_TEST_TMPDIR" "$@"
}

@test "failures and stops half-way: the previous installation comes back whole, the agent loaded" {
  previous_install
  local before
  before=$(state)

  # A folder where the package state goes: the install fails after its fonts are in place.
  mv "$SUPPORT/packages.txt" "$BATS_TEST_TMPDIR/packages.txt"
  mkdir "$SUPPORT/packages.txt"
  local with_folder
  with_folder=$(state)
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_failure
  assert_equal "$(progress_lines | grep '^@@error')" \
    "@@error Failed during: replacing $SUPPORT/packages.txt: a folder stands in its place. The previous installation was put back."
  assert_line "  فشل أثناء: replacing $SUPPORT/packages.txt: a folder stands in its place. أُعيد التثبيت السابق كما كان."
  assert_equal "$(state)" "$with_folder"
  assert_tmp_gone
  rmdir "$SUPPORT/packages.txt"
  mv "$BATS_TEST_TMPDIR/packages.txt" "$SUPPORT/packages.txt"

  # TERM, INT and HUP after every font is in place and the list replaced.
  local sig code
  for sig in TERM:143 INT:130 HUP:129; do
    code=${sig#*:}
    sig=${sig%:*}
    kill_at_switch_on "$sig"
    run_installer PATH="$SHIM_PATH" ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
    assert_equal "$status" "$code"
    assert_line "@@step 5 5 wordfonts"
    refute_line --partial "@@error"
    assert_equal "$(state)" "$before"
    assert_tmp_gone
  done
}

@test "a run killed outright half-way is rolled back by the next run, installer or uninstaller" {
  previous_install
  local before
  before=$(state)
  kill_at_switch_on KILL

  run_installer PATH="$SHIM_PATH" ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_equal "$status" 137
  # Left mixed: the new list is in place, the old fonts lie in the journal, the agent is gone.
  assert [ -f "$MAC_HOME/Library/Ornavel-install/journal" ]
  run grep -c Retired.ttf "$SUPPORT/fonts.txt"
  assert_output 0
  refute mac_loaded "$LABEL"
  run find "$MAC/tmp" -maxdepth 1 -name 'ilvex-setup.*'
  refute_output ""

  # The next run (here only the add-in) puts the previous installation back first, and removes
  # the killed run's temporary folder.
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  assert_success
  assert_line "@@warn The installation stopped last time was undone: the fonts of the one before are back in place"
  assert_tmp_gone
  assert_equal "$(state | grep -v -e '/wef' -e 'WebKit' -e ' ./Library/Containers')" \
    "$(printf '%s\n' "$before" | grep -v -e '/wef' -e 'WebKit' -e ' ./Library/Containers')"

  # The same kill, then the uninstaller: the whole previous installation goes, Retired.ttf too.
  run_installer PATH="$SHIM_PATH" ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_equal "$status" 137
  run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
  assert_line "The installation stopped last time was undone first."
  assert_line "Ilvex removed. Restart Word."
  assert [ ! -e "$MAC_HOME/Library/Ornavel-install" ]
  assert [ ! -e "$SUPPORT" ]
  run find "$MAC_FONTS" -type f
  assert_output ""
}

@test "a run killed outright after its commit is finished by the next one" {
  previous_install
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  local after
  after=$(state)
  # As a run killed between writing "commit" and removing its folder leaves it.
  mkdir -p "$MAC_HOME/Library/Ornavel-install/old"
  printf 'retired\n' > "$MAC_HOME/Library/Ornavel-install/old/Retired.ttf"
  printf 'open 1\ncommit\n' > "$MAC_HOME/Library/Ornavel-install/journal"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=word
  assert_success
  refute_line --partial "undone"
  assert [ ! -e "$MAC_HOME/Library/Ornavel-install" ]
  assert [ ! -e "$MAC_FONTS/Retired.ttf" ]
}

@test "a disk that fills at any moment of the swap, of bytes or of files: the previous installation comes back, and the message says the disk is full" {
  previous_install
  export_state
  printf '104857600 %s\n' "$MAC_HOME" > "$MAC/state/switches/df-free"
  local fill at kind
  # Where the disk fills: as the previous fonts go into the journal, as the new fonts and the
  # page fonts come in, and as the list, the package state, the completion script and the agent's
  # file are replaced; of bytes or of files, in turn.
  for fill in Ornavel-install/old:blocks /x-main/fonts/:inodes /x-qpc-V4/fonts/:blocks \
    /fonts.txt:inodes /fonts.txt:blocks /packages.txt:inodes /word-fonts.js:blocks .plist:inodes; do
    at=${fill%:*}
    kind=${fill##*:}
    fill_at_move "$at" "$kind"
    on_small_disk "$MACOS_DIR/sandbox" "$MAC" env PATH="$SHIM_PATH" ILVEX_UI=1 ILVEX_SRC="$PKG" ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh"
    assert [ -d "$BATS_TEST_TMPDIR/filled" ]
    assert_failure 1
    assert_equal "$(progress_lines | grep -c '^@@error')" 1 || fail "filled at $fill"
    assert_line --regexp "^@@error There is no room left on the disk of $MAC_HOME/Library.*\. The previous installation was put back\.$"
    assert_equal "$(cat "$BATS_TEST_TMPDIR/after")" "$(cat "$BATS_TEST_TMPDIR/before")"
  done
}

@test "the add-in's manifest goes with the fonts: a rollback puts the previous one back, a commit keeps the new one" {
  previous_install
  local wef="$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents/wef" id
  id=$(sed -n 's/^ILVEX_ADDIN_ID=//p' "$ILVEX_ROOT/tools/installers/product.conf")
  mkdir -p "$wef"
  printf '<OfficeApp><Id>%s</Id><Version>0.9</Version></OfficeApp>\n' "$id" > "$wef/Ornavel.xml"
  cp "$wef/Ornavel.xml" "$BATS_TEST_TMPDIR/previous.xml"
  # A folder where the package state goes: the install fails after the add-in's step.
  mv "$SUPPORT/packages.txt" "$BATS_TEST_TMPDIR/packages.txt"
  mkdir "$SUPPORT/packages.txt"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts,word
  assert_failure 1
  assert_line "@@ok Home -> Ilvex"
  assert_line --partial "The previous installation was put back."
  cmp "$wef/Ornavel.xml" "$BATS_TEST_TMPDIR/previous.xml"
  assert_tmp_gone

  rmdir "$SUPPORT/packages.txt"
  mv "$BATS_TEST_TMPDIR/packages.txt" "$SUPPORT/packages.txt"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts,word
  assert_success
  cmp "$wef/Ornavel.xml" "$PKG/manifest.xml"
  assert_tmp_gone
}
