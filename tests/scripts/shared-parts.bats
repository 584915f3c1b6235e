#!/usr/bin/env bats
# The parts the installer and the uninstaller share: the installed font list's rule as both
# staged scripts carry it, run by macOS's bash against the table of list lines that the
# detection's test reads too; and the package set and the places, written in their parts only.

load "${BATS_TEST_DIRNAME}/helpers.bash"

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
