# Helpers for the suites of Word's font list completion, the agent and the uninstaller.
# Load after helpers.bash and the stand-in's helpers (mac_setup must have run for most).

# The completion script exactly as the staged installer writes it.
staged_word_fonts() {
  stage_fresh
  awk '
    /<<.ILVEX_WORD_FONTS_END.( |$)/ { on = 1; next }
    /^ILVEX_WORD_FONTS_END$/ { on = 0 }
    on { print }
  ' "$ILVEX_STAGE/embed/mac.sh"
}

# put_word_fonts: writes the completion script into the sandbox's support folder, as the
# installer does, and sets WORD_FONTS to its path.
put_word_fonts() {
  WORD_FONTS="$MAC_HOME/Library/Application Support/Ornavel/word-fonts.js"
  mkdir -p "${WORD_FONTS%/*}"
  staged_word_fonts > "$WORD_FONTS"
  [ -s "$WORD_FONTS" ] || fail "no completion script in the staged installer"
}

# complete [remove]: one run of the completion script in the sandbox.
complete() {
  run mac osascript -l JavaScript "$WORD_FONTS" "$@"
}

stamp_file() {
  printf '%s\n' "$MAC_HOME/Library/Application Support/Ornavel/word-fonts.stamp"
}

# list_py EXPR: EXPR evaluated by Python over Word's list as `d`; prints the result as compact
# JSON (a text as it is).
list_py() {
  /usr/bin/python3 - "$MAC_WORDLIST" "$1" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
r = eval(sys.argv[2])
print(r if isinstance(r, str) else json.dumps(r, separators=(",", ":"), ensure_ascii=False))
PY
}

# write_list JSON: Word's list as given, unflagged, with Word's cache folder.
write_list() {
  mkdir -p "${MAC_WORDLIST%/*}"
  if [ -e "$MAC_WORDLIST" ]; then mac chflags nouchg "$MAC_WORDLIST"; fi
  printf '%s' "$1" > "$MAC_WORDLIST"
}

# A record as Word writes it, for a file that may or may not exist.
word_record() {
  local path=$1 ts=$2
  printf '{"i":"%s","p":"%s","s":1,"ts":%s,"l":1,"ft":[{"fi":0,"fa":["en-US","X"]}]}' \
    "${path##*/}" "$path" "$ts"
}

# The file's inode and modification time: an atomic replacement changes both.
file_id() {
  stat -c '%i %y' "$1"
}
