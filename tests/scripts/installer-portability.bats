#!/usr/bin/env bats
# The portability check must catch what macOS's bash 3.2 and BSD tools lack, and pass what
# they have.

load "${BATS_TEST_DIRNAME}/helpers.bash"

# check_each WANT: runs the portability check once over a tiny script for every line of
# standard input, the line inside a function; each must be "rejected" or "passed".
check_each() {
  local want=$1 line n=0 hit
  local -a lines=()
  while IFS= read -r line; do
    n=$((n + 1))
    lines[n]=$line
    printf '#!/bin/bash\nf() {\n  %s\n}\nf "$@"\n' "$line" > "$BATS_TEST_TMPDIR/t$n.sh"
  done
  run "$ILVEX_ROOT/tools/check-scripts" --portability "$BATS_TEST_TMPDIR"/t*.sh
  for ((i = 1; i <= n; i++)); do
    hit=$(printf '%s\n' "$output" | grep -F "/t$i.sh:3: " || true)
    case "$want:$hit" in
      rejected:) fail "not rejected: ${lines[i]}" ;;
      passed:?*) fail "rejected: ${lines[i]}: $hit" ;;
    esac
  done
  if [ "$want" = passed ]; then assert_success; else assert_failure; fi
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
case $1 in a) echo a ;& b) echo b ;; esac
case $1 in a) echo a ;;& b) echo b ;; esac
declare -l x=$1; echo "$x"
local -u x=$1; echo "$x"
a=(1 2); echo "${a[-1]}"
exec {fd}> /tmp/log; echo x >&"$fd"
read -r -N 1 c < "$1"; echo "$c"
read -e -i default x; echo "$x"
echo {01..03}
echo {1..9..2}
[[ -v HOME ]] && echo set
shopt -s inherit_errexit
printf '%s\n' "$1" | xargs -d '\n' echo
find "$1" -type f -printf '%s\n'
sort -V "$1"
base64 -d < "$1"
date +%s%N
sed 's/a\+/b/' "$1"
sed -n -e 's/a\|b/c/p' "$1"
realpath "$1"
x=$(realpath "$1"); echo "$x"
md5sum "$1"
touch -d yesterday "$1"
head -n -1 "$1"
set -u; a=(); printf '%s\n' "${a[@]}"
set -o nounset; a=(); printf '%s\n' "x${a[*]}"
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
case $1 in a) echo a ;; b) echo b ;; esac
local -r x=$1; declare -a a; echo "$x"
a=(1 2); echo "${a[${#a[@]}-1]}" "${a[@]: -1}"
exec 3> /tmp/log; echo "${x}>" >&3
read -r -n 1 c < "$1"; read -r -d '' -t 5 i < "$1"; echo "$c$i"
echo {1..3} {a..c} {x,y}
[ -n "${HOME+set}" ] && echo set
shopt -s nullglob
printf '%s\0' "$1" | xargs -0 echo
find "$1" -type f -print0 | xargs -0 stat -f %z
sort -n -t . -k 1,1 "$1"
base64 --decode < "$1"
sed -E 's/a+/b/' "$1"
(cd "$1" && pwd -P)
md5 -q "$1"; shasum -a 256 "$1"
touch -t 202401010000 "$1"
sed '$d' "$1"; tail -n +2 "$1"; head -n 1 "$1"
set -u; a=(); printf '%s\n' ${a[@]+"${a[@]}"} "${#a[@]}"
a=(); printf '%s\n' "${a[@]}"
LINES
}

@test "the staged installer and uninstaller are clean" {
  stage_fresh
  run "$ILVEX_ROOT/tools/check-scripts" --mac "$ILVEX_STAGE/embed/mac.sh" "$ILVEX_STAGE/embed/mac-uninstall.sh"
  assert_success
}
