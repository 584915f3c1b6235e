# Bats helpers for tests that run scripts on the simulated Mac. Load with
#   load "${BATS_TEST_DIRNAME}/../macos/helpers"
# and call mac_setup in setup and mac_teardown in teardown. See README.md beside this file.

# This folder, beside the suite's own: bats gives every suite's folder (tests/<suite>) as an
# absolute path.
MACOS_DIR=${BATS_TEST_DIRNAME%/*}/macos

mac_setup() {
  MAC="${BATS_TEST_TMPDIR}/mac"
  "${MACOS_DIR}/sandbox" "${MAC}" --prepare
  MAC="$(cd "${MAC}" && pwd -P)"
  MAC_HOME="${MAC}/home"
  MAC_ROOT="${MAC}/root"
  MAC_STATE="${MAC}/state"
  MAC_FONTS="${MAC_HOME}/Library/Fonts"
  MAC_SYSFONTS="${MAC_ROOT}/Library/Fonts"
  MAC_WORDLIST="${MAC_HOME}/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"
  export MAC MAC_HOME MAC_ROOT MAC_STATE MAC_FONTS MAC_SYSFONTS MAC_WORDLIST MACOS_DIR
}

mac_teardown() {
  [ -n "${MAC:-}" ] && "${MACOS_DIR}/sandbox" "${MAC}" --clean
}

# mac_copy_of SRC: this test's Mac becomes a copy of the sandbox SRC (a state prepared once per
# file), its absolute paths in SRC's text files turned into this sandbox's. Flags (uchg) are
# not copied. SRC must not run a fake Word.
mac_copy_of() {
  local src
  src="$(cd "$1" && pwd -P)"
  "${MACOS_DIR}/sandbox" "${MAC}" --clean
  cp -a "${src}" "${MAC}"
  grep -rlIF --null -e "${src}" "${MAC}" | xargs -0 -r sed -i -e "s|${src//./\\.}|${MAC}|g"
}

# mac CMD [ARG...]: runs CMD on the simulated Mac.
mac() {
  "${MACOS_DIR}/sandbox" "${MAC}" "$@"
}

# mac_font OUT PSNAME [FAMILY [STYLE]]: a small TrueType font.
mac_font() {
  mkdir -p "$(dirname "$1")"
  /usr/bin/python3 "${MACOS_DIR}/lib/make-font.py" "$@"
}

# mac_collection OUT PSNAME...: a collection with one face per name.
mac_collection() {
  mkdir -p "$(dirname "$1")"
  /usr/bin/python3 "${MACOS_DIR}/lib/make-font.py" --ttc "$@"
}

# mac_fonts DIR NAME...: DIR/NAME.ttf for each NAME (family NAME, PostScript name NAME-Regular),
# all in one run: for fonts made once per file and copied into each test's Mac.
mac_fonts() {
  mkdir -p "$1"
  /usr/bin/python3 "${MACOS_DIR}/lib/make-font.py" --each "$@"
}

mac_set_build() {
  printf '%s\n' "$1" > "${MAC_STATE}/build"
}

mac_set_languages() {
  printf '%s\n' "$@" > "${MAC_STATE}/languages"
}

mac_profiler_fails() {
  : > "${MAC_STATE}/switches/system_profiler-fails"
}

# mac_register SCOPE PATH: an explicit registration, as if an earlier program had made it.
mac_register() {
  printf '%s\t%s\n' "$1" "$2" >> "${MAC_STATE}/fonts/registered"
}

# mac_registered SCOPE: the paths registered explicitly at SCOPE.
mac_registered() {
  local scope="$1"
  awk -F '\t' -v s="${scope}" '$1 == s { print $2 }' "${MAC_STATE}/fonts/registered"
}

mac_switched_off() {
  cat "${MAC_STATE}/fonts/off"
}

mac_loaded() {
  [ -f "${MAC_STATE}/launchd/$1.plist" ]
}

mac_agent_log() {
  cat "${MAC_STATE}/launchd/$1.log" 2> /dev/null || true
}

mac_kickstart() {
  mac launchctl kickstart "gui/$(id -u)/$1"
}

# mac_flagged FILE: whether FILE carries the flag uchg.
mac_flagged() {
  mac ls -lO "$1" | grep -q ' uchg '
}

mac_unflag_all() {
  if [ "$(cat "${MAC_STATE}/uchg-mode")" = "chattr" ]; then
    find "${MAC}" \( -type f -o -type d \) -exec chattr -i {} + 2> /dev/null || true
  else
    : > "${MAC_STATE}/uchg"
  fi
}

mac_word_place() {
  "${MACOS_DIR}/fake-word" "${MAC}" place "$@"
}

mac_word_start() {
  "${MACOS_DIR}/fake-word" "${MAC}" start
}

mac_word_stop() {
  "${MACOS_DIR}/fake-word" "${MAC}" stop
}

mac_word_rebuild() {
  "${MACOS_DIR}/fake-word" "${MAC}" rebuild
}

mac_word_running() {
  "${MACOS_DIR}/fake-word" "${MAC}" running
}

mac_word_cut() {
  printf '%s\n' "$1" > "${MAC_STATE}/word/cut"
}

# mac_word_quit_delay SECONDS|never: how long Word takes to end once asked to quit.
mac_word_quit_delay() {
  mkdir -p "${MAC_STATE}/word"
  printf '%s\n' "$1" > "${MAC_STATE}/word/quit-delay"
}
