#!/usr/bin/env bats
# A fonts install refuses what it cannot do safely before it touches anything, and says what:
# folders that cannot be written, a disk without room, a file of the installation that cannot be
# set aside, the installer's own files as links, a user's file at the work folder's name.

load "${BATS_TEST_DIRNAME}/transaction-helpers.bash"

setup() { transaction_setup; }

@test "a folder that cannot be written stops the run before anything is fetched or touched" {
  previous_install
  export_state
  local dir
  for dir in "$SUPPORT" "$MAC_FONTS" "$MAC_HOME/Library/LaunchAgents"; do
    faulted "ro:$dir" -- "$MACOS_DIR/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_SRC="$PKG" /bin/bash "$ILVEX_STAGE/embed/mac.sh"
    assert_failure 1
    assert_equal "$(progress_lines)" "@@error The folder $dir cannot be written. Nothing was changed."
    assert_line "  Запись в папку $dir невозможна. Ничего не изменено. Проверьте, что у вашего пользователя есть право записи в неё (Finder → Свойства → Общий доступ и права доступа) и что диск доступен для записи, затем запустите установщик ещё раз."
    refute_line --partial "@@step"
    assert_equal "$(cat "$BATS_TEST_TMPDIR/after")" "$(cat "$BATS_TEST_TMPDIR/before")"
    assert_tmp_gone
  done
  # A missing folder that can be made is no obstacle.
  rm -rf "$MAC_HOME/Library/LaunchAgents"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert [ -f "$AGENT" ]
}

@test "no inodes left for the new fonts: nothing changed, and the message says the disk is full" {
  previous_install
  export_state
  faulted "inodes:$MAC_HOME/Library:8" -- "$MACOS_DIR/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_SRC="$PKG" ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_failure
  assert_equal "$(progress_lines | grep '^@@error')" \
    "@@error There is no room left on the disk of $MAC_HOME/Library/Ornavel-install. Nothing was changed."
  refute_line --partial "could not be downloaded"
  refute_line "@@step 2 5 scan"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/after")" "$(cat "$BATS_TEST_TMPDIR/before")"
  assert_tmp_gone
}

@test "a file of the installation that cannot be set aside is named with its path, never the shell's command" {
  previous_install
  export_state
  faulted "ro:$SUPPORT/packages.txt" -- "$MACOS_DIR/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_SRC="$PKG" ILVEX_ONLY=fonts /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_failure 1
  assert_equal "$(progress_lines | grep -c '^@@error')" 1
  assert_line "@@error Failed during: moving $SUPPORT/packages.txt into $MAC_HOME/Library/Ornavel-install. The previous installation was put back."
  assert_equal "$(cat "$BATS_TEST_TMPDIR/after")" "$(cat "$BATS_TEST_TMPDIR/before")"
}

@test "the installer's own files as links to a user's files: each is replaced by a file of its own, the user's files stay as they were" {
  previous_install
  local docs="$MAC_HOME/Documents" kind name path
  mkdir -p "$docs"
  for kind in symlink hardlink; do
    for name in packages.txt word-fonts.js fonts.txt agent; do
      path="$SUPPORT/$name"
      if [ "$name" = agent ]; then path=$AGENT; fi
      printf "the user's own %s\n" "$name" > "$docs/$name"
      rm -f "$path"
      if [ "$kind" = symlink ]; then ln -s "$docs/$name" "$path"; else ln "$docs/$name" "$path"; fi
    done
    run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
    assert_success
    for name in packages.txt word-fonts.js fonts.txt agent; do
      path="$SUPPORT/$name"
      if [ "$name" = agent ]; then path=$AGENT; fi
      assert_equal "$(cat "$docs/$name")" "the user's own $name"
      assert [ ! -L "$path" ]
      assert_equal "$(stat -c %h "$path")" 1
    done
    # A linked list names none of the installer's fonts: what the previous one listed stays.
    assert_equal "$(installed_files | grep -v -x Retired.ttf)" "$(fonts_list)"
    assert_tmp_gone
  done
}

@test "a user's file or folder at the work folder's name is left alone: the run stops before touching anything, naming it" {
  previous_install
  export_state
  local work="$MAC_HOME/Library/Ornavel-install" kind before
  for kind in file folder journal-folder; do
    rm -rf "$work"
    case "$kind" in
      file) printf 'mine\n' > "$work" ;;
      folder) mkdir "$work" && printf 'mine\n' > "$work/notes.txt" ;;
      # A folder that looks like a journal, but has none of the installer's form.
      journal-folder) mkdir -p "$work/old" && printf 'mine\n' > "$work/journal" ;;
    esac
    before=$(state)
    for only in fonts word; do
      run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=$only
      assert_failure 1
      assert_equal "$(progress_lines)" "@@error $work is not the installer's work folder: it is left as it is. Nothing was changed."
      assert_equal "$(state)" "$before"
    done
    # The uninstaller leaves it alone too.
    run mac /bin/bash "$ILVEX_STAGE/embed/mac-uninstall.sh"
    assert_success
    assert [ -e "$work" ]
  done
  # The installer's own folder from a run of an earlier release, without the mark, is still its.
  rm -rf "$work"
  mkdir -p "$work/old"
  printf 'open 1\n' > "$work/journal"
  run_installer ILVEX_SRC="$PKG" ILVEX_ONLY=fonts
  assert_success
  assert_tmp_gone
}
