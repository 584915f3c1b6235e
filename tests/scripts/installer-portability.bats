#!/usr/bin/env bats
# The portability check must catch what macOS's bash 3.2 and BSD tools lack, and pass what
# they have.

load "${BATS_TEST_DIRNAME}/helpers.bash"

# check_each WANT [CHECK]: runs a check of tools/check-scripts (--portability, or the one named:
# --pipes-and-traps) once over a tiny script for every line of standard input, the line inside
# a function (under pipefail for the pipe check); each must be "rejected" or "passed".
check_each() {
  local want=$1 check=${2:---portability} line n=0 hit prologue='' at=3
  local -a lines=()
  if [ "$check" = --pipes-and-traps ]; then prologue='set -euo pipefail\n' at=4; fi
  while IFS= read -r line; do
    n=$((n + 1))
    lines[n]=$line
    printf '#!/bin/bash\n%bf() {\n  %s\n}\nf "$@"\n' "$prologue" "$line" > "$BATS_TEST_TMPDIR/t$n.sh"
  done
  run "$ILVEX_ROOT/tools/check-scripts" "$check" "$BATS_TEST_TMPDIR"/t*.sh
  for ((i = 1; i <= n; i++)); do
    hit=$(grep -F "/t$i.sh:$at: " <<< "$output" || true)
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

@test "under pipefail, a pipe into a reader that may stop early is rejected" {
  check_each rejected --pipes-and-traps <<'LINES'
printf '%s\n' "$1" | grep -qxF "$HOME/x"
system_profiler SPFontsDataType -json | grep -F -q "$HOME"
ls -lO "$1" | grep -q ' uchg ' || exit 1
grep x "$1" | grep -m 1 y
ls "$1" | grep --quiet x
ls "$1" | grep -l x
x=$(ls "$1" | head -n 1); echo "$x"
ls "$1" | head
ls "$1" | read -r first
ls "$1" | { IFS= read -r first; echo "$first"; }
ls "$1" | sed 1q
ls "$1" | sed -n '3q'
ls "$1" | awk '/x/ { print; exit }'
LINES
}

@test "pipes whose reader reads to the end, and searches without a pipe, pass" {
  check_each passed --pipes-and-traps <<'LINES'
grep -qxF "$HOME/x" <<< "$1"
grep -q x "$1" || grep -q -m 1 y "$1"
ls "$1" | grep x > /dev/null
ls "$1" | grep -c x
ls "$1" | sed -n 1p
ls "$1" | tail -n 1
ls "$1" | while IFS= read -r l; do echo "$l"; done
ls "$1" || head -n 1 "$1"
head -n 1 "$1" | tr a b
ls "$1" | head -n 1 # sigpipe-ok: a folder of one entry
LINES
  # Without pipefail the reader's status is the pipeline's: nothing to reject.
  printf '#!/bin/bash\nset -eu\nls "$1" | grep -q x\n' > "$BATS_TEST_TMPDIR/no-pipefail.sh"
  run "$ILVEX_ROOT/tools/check-scripts" --pipes-and-traps "$BATS_TEST_TMPDIR/no-pipefail.sh"
  assert_success
}

@test "a function reached only through a trap needs the SC2329 directive" {
  local t="$BATS_TEST_TMPDIR"
  printf '#!/bin/bash\n# the end\ncleanup() {\n  rm -f x\n}\ntrap cleanup EXIT\nexit 0\n' > "$t/bare.sh"
  printf '#!/bin/bash\non_signal() {\n  kill -s "$1" "$$"\n}\ntrap '"'"'on_signal INT'"'"' INT\n' > "$t/signal.sh"
  printf '#!/bin/bash\n# the end\n# shellcheck disable=SC2317,SC2329 # reached through the exit trap\ncleanup() {\n  rm -f x\n}\ntrap cleanup EXIT\n' > "$t/marked.sh"
  printf '#!/bin/bash\ncleanup() {\n  rm -f x\n}\ntrap cleanup EXIT\ncleanup\n' > "$t/called.sh"
  run "$ILVEX_ROOT/tools/check-scripts" --pipes-and-traps "$t/bare.sh" "$t/signal.sh" "$t/marked.sh" "$t/called.sh"
  assert_failure
  assert_line --partial "$t/bare.sh:3: cleanup is reached only through a trap"
  assert_line --partial "$t/signal.sh:2: on_signal is reached only through a trap"
  refute_output --partial marked.sh
  refute_output --partial called.sh
}

@test "a file sourced under pipefail gets the pipe check as well" {
  local t="$BATS_TEST_TMPDIR"
  printf '# shellcheck shell=bash\nhas() {\n  ls "$1" | grep -q x\n}\n' > "$t/lib.bash"
  printf '#!/bin/bash\nset -euo pipefail\n# shellcheck source=%s\n. "%s"\nhas /\n' "$t/lib.bash" "$t/lib.bash" > "$t/main.sh"
  run "$ILVEX_ROOT/tools/check-scripts" --pipes-and-traps "$t/main.sh"
  assert_failure
  assert_line --partial "$t/lib.bash:3: a pipe into grep -q"
  # Alone, without pipefail, the same helper is fine.
  run "$ILVEX_ROOT/tools/check-scripts" --pipes-and-traps "$t/lib.bash"
  assert_success
}

@test "a bare write onto the installer's own files is rejected" {
  check_each rejected --own-files <<'LINES'
printf 'x' > "$STATE"
printf 'x' >> "$WORK/moves"
cat "$TMP/state" > "${AGENT}"
echo x 2> "$LIST"
cp -p "$1" "$WORK/saved/$1"
cp -f "${1}" "${WEF}/Ornavel.xml"
dd if=/dev/null of="$part" bs=1 seek=1
tee -a "$part" < "$1"
: > "$entry/key"
cat > "${script}" < "$1"
LINES
}

@test "the own-file helpers, writes onto other files and reads of the installer's own files pass" {
  check_each passed --own-files <<'LINES'
write_new "$STATE" < "$TMP/state"
printf 'x\n' | append_own "$WORK/moves"
cut_own "$part" 16
printf ok > "$TMP/state"
cp "$STATE" "$TMP/x"
cat "$STATE" > /dev/null
grep -qxF "$1" "$STATE" 2> /dev/null
printf x > "$LISTING"
tee -a "$part" < "$1" # own-file-ok: checked by the caller
LINES
}
