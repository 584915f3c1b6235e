#!/usr/bin/env bats
# macOS's own shell on the simulated Mac: tests/macos/mac-bash binds MACOS_BASH (bash 3.2.57,
# built as the target macos-bash) over /bin/bash for the sandbox's command and its children.

bats_require_minimum_version 1.5.0

load "${BATS_TEST_DIRNAME}/helpers"
load "${BATS_TEST_DIRNAME}/../assertions"

setup() {
  mac_setup
}

teardown() {
  mac_teardown
}

@test "with MACOS_BASH the Mac's /bin/bash, env bash and an agent's bash are bash 3.2.57; outside, nothing changes" {
  [ -n "${MACOS_BASH:-}" ] || skip "MACOS_BASH names no build of macOS's bash (CTest sets it)"
  local plist="${MAC_HOME}/Library/LaunchAgents/example.bash.plist"
  run mac /bin/bash -c 'echo "${BASH_VERSION}"; env bash -c "echo \${BASH_VERSION}"'
  assert_success
  assert_output "$(printf '3.2.57(1)-release\n3.2.57(1)-release')"
  # The shell rejects what macOS's rejects.
  run mac /bin/bash -c 'declare -A m'
  assert_failure
  run -127 mac /bin/bash -c 'set -u; a=(); echo "${a[@]}"'
  assert_output --partial 'a[@]: unbound variable'
  mkdir -p "$(dirname "${plist}")"
  cat > "${plist}" << EOF2
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>example.bash</string>
	<key>ProgramArguments</key>
	<array>
		<string>/bin/bash</string>
		<string>-c</string>
		<string>echo "\${BASH_VERSION}"</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
</dict>
</plist>
EOF2
  run mac launchctl bootstrap "gui/$(id -u)" "${plist}"
  assert_success
  assert_equal "$(mac_agent_log example.bash)" '3.2.57(1)-release'
  run /bin/bash -c 'echo "${BASH_VERSINFO[0]}"'
  assert [ "${output}" -ge 4 ]
}

@test "with MACOS_BASH the Mac's own tools lie over /usr/bin; outside and for the stand-in, Debian's" {
  [ -n "${MACOS_BASH:-}" ] || skip "MACOS_BASH names no build of macOS's bash (CTest sets it)"
  # shellcheck disable=SC2016 # expanded by the Mac's shell
  run mac /bin/bash -c 'printf hi | wc -c; echo a1 | /usr/bin/sed -E "s/(a)\1/x/"; /bin/awk --version
    date -j -f %Y-%m-%d 2024-01-02 +%A; stat -f %z "$HOME/Library"
    find /dev/null -printf x 2>&1 || true
    case "$("$MACOS_DEBIAN_BIN/sed" --version)" in *"(GNU sed)"*) echo "Debian'"'"'s sed" ;; esac'
  assert_success
  assert_output "       2
x
awk version 20200816
Tuesday
$(stat -c %s "${MAC_HOME}/Library")
find: -printf: unknown primary or operator
Debian's sed"
  assert_equal "$(printf hi | wc -c)" 2
}

@test "mac-bash refuses a MACOS_BASH it cannot bind, and runs as it is without one" {
  run env MACOS_BASH=build/macos-bash/bash "${MACOS_DIR}/mac-bash" true
  assert_failure 64
  assert_output --partial 'MACOS_BASH must be an absolute path'
  run env MACOS_BASH="${BATS_TEST_TMPDIR}/none" "${MACOS_DIR}/mac-bash" true
  assert_failure 64
  assert_output --partial 'build the target macos-bash'
  run env -u MACOS_BASH "${MACOS_DIR}/mac-bash" /bin/bash -c 'echo "${BASH_VERSINFO[0]}"'
  assert_success
  assert [ "${output}" -ge 4 ]
}
