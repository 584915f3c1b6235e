#!/usr/bin/env bats
# The parts the installer and the uninstaller share: the installed font list's rule as both
# staged scripts carry it, run by macOS's bash against the table of list lines that the
# detection's test reads too, and by the site's diagnostic; and the package set and the places,
# written in their parts only.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"

teardown() {
  if [ -n "${MAC:-}" ]; then mac_teardown; fi
}

TABLE="$ILVEX_ROOT/tests/fixtures/font-list-lines.tsv"

# decode CELL: the bytes a cell of the table stands for (its escapes, and {N*C} for N times C).
decode() {
  local text=$1 unit n out
  while [[ $text =~ \{([0-9]+)\*([^}]+)\} ]]; do
    n=${BASH_REMATCH[1]}
    unit=${BASH_REMATCH[2]}
    out=
    while [ "$n" -gt 0 ]; do
      out="$out$unit"
      n=$((n - 1))
    done
    text=${text/"${BASH_REMATCH[0]}"/$out}
  done
  printf '%b' "$text"
}

# table_list LIST RULE NAMES: the table's lines into the list LIST, what the scripts' rule makes
# of them into RULE (a name, or "/" for a refused line), the names alone into NAMES; prints the
# number of refused lines.
table_list() {
  local row line result refused=0
  : > "$1"
  : > "$2"
  : > "$3"
  while IFS= read -r row; do
    case "$row" in '#'*) continue ;; esac
    line=${row%%$'\t'*}
    result=${row#*$'\t'}
    result=${result%%$'\t'*}
    { decode "$line"; printf '\n'; } >> "$1"
    case "$result" in
      =*)
        { decode "${result#=}"; printf '\n'; } | tee -a "$2" >> "$3"
        ;;
      refused)
        printf '/\n' >> "$2"
        refused=$((refused + 1))
        ;;
      empty) ;;
      *) fail "unknown result in the table: $result" ;;
    esac
  done < "$TABLE"
  printf '%s' "$refused"
}

@test "the installer and the uninstaller take exactly the names of the table of list lines" {
  local dir=$BATS_TEST_TMPDIR script functions refused
  stage_fresh
  refused=$(table_list "$dir/fonts.txt" "$dir/rule" "$dir/names")
  [ "$refused" -gt 10 ]
  for script in mac.sh mac-uninstall.sh; do
    functions=$(sed -n -e '/^name_rule() {/,/^}/p' -e '/^listed_names() {/,/^}/p' \
      "$ILVEX_STAGE/embed/$script")
    [ -n "$functions" ] || fail "$script carries no rule"
    # shellcheck disable=SC2016 # expanded by the shell that runs the rule
    run "${MACOS_BASH:-bash}" -c "$functions"'
      name_rule "$1" > "$2.rule"
      listed_names "$1" "$2.bad" > "$2.names"' _ "$dir/fonts.txt" "$dir/$script"
    assert_success
    cmp "$dir/rule" "$dir/$script.rule" || fail "$script: $(diff "$dir/rule" "$dir/$script.rule" | cat -A)"
    cmp "$dir/names" "$dir/$script.names" || fail "$script: $(diff "$dir/names" "$dir/$script.names" | cat -A)"
    assert_equal "$(cat "$dir/$script.bad")" "$refused"
  done
}

@test "the package set and the places of an installation are written only in their shared parts" {
  local dir="$ILVEX_ROOT/tools/installers/scripts"
  # Names of one package (working name, published name, unpack folder, versions in a row) and
  # the places, in code outside packages.sh and paths.sh (comments may name them).
  run bash -c 'grep -n -E -e "qpc-V[0-9]|Ornavel-(QPC-V[0-9]-)?fonts[.]zip|x-(main|qpc)|V1 V2" \
    -e "com[.]microsoft[.]Word|Library/(Fonts|LaunchAgents)[\"/]|Application Support/Ornavel" \
    "$@" | grep -v -E "^[^:]+:[0-9]+: *#"' _ \
    "$dir"/mac/*.sh "$dir/mac-uninstall.sh" "$dir/lock.sh" "$dir/journal.sh" "$dir/cache.sh" \
    "$dir/font-list.sh" "$dir/font-manager.sh"
  assert_failure 1
  assert_output ""
}

@test "the site's diagnostic counts the installed list by the same rule and the table's versions" {
  local app list
  stage_fresh
  mac_setup
  app="$MAC_HOME/Library/Application Support/Ornavel"
  list="$app/fonts.txt"
  mkdir -p "$app"
  mac_font "$MAC_FONTS/Listed.ttf" Listed-Regular
  mac_font "$MAC_FONTS/QPC-V2-p001.ttf" QPC-V2-p001
  mac_font "$MAC_HOME/Library/Victim.ttf" Victim-Regular
  printf 'Listed.ttf\nQPC-V2-p001.ttf\nGone.ttf\n../Victim.ttf\nUser\000Font.ttf\n\n' > "$list"
  run mac /bin/bash "$ILVEX_STAGE/web/mac-check.sh"
  assert_success
  assert_line "  missing: Gone.ttf"
  assert_line "  odd entries: 2 lines that are no file names"
  assert_line "  5 listed, 2 present, 1 missing"
  assert_line "  QPC V1 page fonts in ~/Library/Fonts: 0"
  assert_line "  QPC V2 page fonts in ~/Library/Fonts: 1"
  assert_line "  QPC V4 page fonts in ~/Library/Fonts: 0"
}

@test "one run of the font manager does its modes in the order given; a failing mode leaves the later ones" {
  local script fm docs list
  mac_setup
  docs="$MAC_HOME/Documents"
  list="$BATS_TEST_TMPDIR/list"
  mac_font "$docs/Mine.ttf" Mine-Regular
  printf 'Mine.ttf\n' > "$list"
  for script in mac.sh mac-uninstall.sh; do
    fm=$(sed -n -e "/^FONT_JS='/,/^}'\$/p" -e '/^font_js() {/,/^}/p' "$ILVEX_STAGE/embed/$script")
    [ -n "$fm" ] || fail "$script carries no font manager"
    mac_register 2 "$MAC_FONTS/Gone.ttf"
    # shellcheck disable=SC2016 # expanded by the shell that runs the font manager
    run mac /bin/bash -c "$fm"'
      font_js urls 3 "$1" "$2" 0 + urls 3 "$1" "$2" 1 + bogus + forget "$3"' _ "$docs" "$list" "$MAC_FONTS"
    assert_success
    assert_output 1
    assert_equal "$(mac_registered 3)" "$docs/Mine.ttf"
    assert_equal "$(mac_registered 2)" ""
    # shellcheck disable=SC2016
    run mac /bin/bash -c "$fm"'
      font_js urls 3 "$1" "$2" 1 + urls 3 "$1" "$2" 0' _ "$docs" "$list"
    assert_equal "$(mac_registered 3)" ""
    # shellcheck disable=SC2016
    run mac /bin/bash -c "$fm"'font_js forget "$1" + bogus' _ "$MAC_FONTS"
    assert_failure
  done
}

# own_files_run CODE: CODE run by macOS's bash on the simulated Mac with the installer's
# functions defined; bats' $status and $output hold the result.
own_files_run() {
  stage_fresh
  run mac /bin/bash -c ". \"\$1\"; $1" _ "$ILVEX_STAGE/embed/mac.sh"
}

@test "the installer's own files are written new and renamed into place, never through a link" {
  mac_setup
  local d="$MAC_HOME/own" mine="$MAC_HOME/mine.txt" dir="$MAC_HOME/mine-dir"
  mkdir -p "$d" "$dir"
  printf 'user\n' > "$mine"
  ln -s "$mine" "$d/symlink"
  ln "$mine" "$d/hardlink"
  ln -s "$dir" "$d/dirlink"
  ln -s "$d/nowhere" "$d/dangling"
  mkdir "$d/folder"
  printf 'own\n' > "$d/plain"
  chmod 600 "$d/plain"
  # Who is what: only a plain file with one name counts as the scripts' own.
  own_files_run 'for f in plain symlink hardlink dirlink dangling folder missing; do
      if own_file "$HOME/own/$f"; then echo "own $f"; else echo "not $f"; fi; done'
  assert_success
  assert_output "$(printf '%s\n' 'own plain' 'not symlink' 'not hardlink' 'not dirlink' \
    'not dangling' 'not folder' 'not missing')"
  # Every link is replaced by a file of its own; the user's file and folder stay as they were.
  own_files_run 'for f in plain symlink hardlink dirlink dangling missing; do
      printf "new %s\n" "$f" | write_new "$HOME/own/$f" || echo "failed $f"; done
    printf "x\n" | write_new "$HOME/own/folder" || echo "failed folder"
    printf "more\n" | append_own "$HOME/own/plain" || echo "failed append plain"
    printf "more\n" | append_own "$HOME/own/appended" || echo "failed append new"'
  assert_success
  assert_output "failed folder"
  assert_equal "$(cat "$mine")" user
  assert_equal "$(find "$dir" -mindepth 1 | wc -l)" 0
  assert [ ! -e "$d/nowhere" ]
  local f
  for f in plain symlink hardlink dirlink dangling missing; do
    assert [ -f "$d/$f" ]
    assert [ ! -L "$d/$f" ]
  done
  assert_equal "$(cat "$d/symlink")" "new symlink"
  assert_equal "$(cat "$d/plain")" "new plain"$'\n'"more"
  assert_equal "$(cat "$d/appended")" "more"
  assert_equal "$(stat -c %a "$d/hardlink")" 644
  # Nothing of the fresh files is left beside them.
  assert_equal "$(find "$d" -name '.*' | wc -l)" 0

  # append_own refuses what is not its own.
  ln -s "$mine" "$d/s2"
  ln "$mine" "$d/h2"
  own_files_run 'for f in s2 h2 folder; do
      printf "more\n" | append_own "$HOME/own/$f" 2> /dev/null || echo "refused $f"; done'
  assert_output "$(printf '%s\n' 'refused s2' 'refused h2' 'refused folder')"
  assert_equal "$(cat "$mine")" user
}
