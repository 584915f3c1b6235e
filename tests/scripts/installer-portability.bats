#!/usr/bin/env bats
# The portability check must catch what macOS's bash 3.2 and BSD tools lack, and pass what
# they have.

load "${BATS_TEST_DIRNAME}/helpers.bash"

# check_each WANT: runs the Mac check on a tiny script for every line of standard input, the
# line inside a function; each must be "rejected" or "passed".
check_each() {
  local want=$1 line file="$BATS_TEST_TMPDIR/t.sh"
  while IFS= read -r line; do
    printf '#!/bin/bash\nf() {\n  %s\n}\nf "$@"\n' "$line" > "$file"
    run "$ILVEX_ROOT/tools/check-scripts" --portability "$file"
    case "$want:$status" in
      rejected:0) fail "not rejected: $line" ;;
      passed:0 | rejected:*) ;;
      *) fail "rejected: $line: $output" ;;
    esac
  done
}

@test "bash-4 features and GNU-only tool uses are rejected" {
  check_each rejected <<'LINES'
mapfile -t a < /dev/null; echo "${a[@]}"
readarray -t a < /dev/null; echo "${a[@]}"
declare -A m; m[x]=1; echo "${m[x]}"
local -A m=(); echo "${m[@]}"
x=$1; echo "${x,,}"
x=$1; echo "${x^^}"
sleep 1 & wait -n
ls |& cat
ls &>> /tmp/log
coproc cat
echo "$EPOCHSECONDS"
stat -c %s "$1"
sed -i 's/a/b/' "$1"
sed -e 's/a/b/' -i "$1"
date -d yesterday
grep -P '\d' "$1"
echo x | xargs -r echo
readlink -f "$1"
timeout 5 sleep 1
sha256sum "$1"
sort --unique "$1"
cp --force "$1" /tmp/x
LINES
}

@test "the portable forms pass" {
  check_each passed <<'LINES'
sed -i.bak -e 's/a/b/' "$1"
wc -c < "$1"
date +%s
grep -E 'a|b' "$1"
printf '%s\n' "$1" | xargs -n 1 echo
curl -fsSL --retry 4 --retry-delay 2 --retry-all-errors -o /tmp/x "$1"
local x=$1; echo "${x%,*}" "${x#^}"
LINES
}

@test "the staged installer and uninstaller are clean" {
  stage_fresh
  run "$ILVEX_ROOT/tools/check-scripts" --mac "$ILVEX_STAGE/embed/mac.sh" "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
}
