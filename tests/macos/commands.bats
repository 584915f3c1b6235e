#!/usr/bin/env bats
# The stand-in's commands that the real-Mac checks (tests/onmac) use beside the scripts':
# sw_vers -productVersion, launchctl print and screencapture, each as strict as the others.

bats_require_minimum_version 1.5.0

load "${BATS_TEST_DIRNAME}/helpers"
load "${BATS_TEST_DIRNAME}/../assertions"

setup() {
  mac_setup
}

teardown() {
  mac_teardown
}

@test "sw_vers -productVersion: the default build's version, state/version, and loudly for another build" {
  run mac sw_vers -productVersion
  assert_success
  assert_output '15.6'
  mac_set_build 25A354
  run mac sw_vers -productVersion
  assert_failure 64
  assert_output --partial 'stand-in: sw_vers -productVersion: no state/version for build 25A354'
  printf '26.0\n' > "${MAC_STATE}/version"
  run mac sw_vers -productVersion
  assert_output '26.0'
  run mac sw_vers
  assert_failure 64
}

@test "launchctl print describes a loaded agent, fails as launchctl for an unknown one, and only for a service" {
  local uid plist="${MAC_HOME}/Library/LaunchAgents/example.agent.plist"
  uid="$(id -u)"
  mkdir -p "$(dirname "${plist}")"
  cat > "${plist}" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>example.agent</string>
	<key>ProgramArguments</key>
	<array>
		<string>/usr/bin/true</string>
	</array>
</dict>
</plist>
EOF
  run mac launchctl print "gui/${uid}/example.agent"
  assert_failure 113
  assert_output "Could not find service \"example.agent\" in domain for user gui: ${uid}"
  mac launchctl bootstrap "gui/${uid}" "${plist}"
  run mac launchctl print "gui/${uid}/example.agent"
  assert_success
  assert_line --index 0 "gui/${uid}/example.agent = {"
  assert_line "	path = ${plist}"
  assert_line "	program = /usr/bin/true"
  run mac launchctl print "gui/${uid}"
  assert_failure 64
  run mac launchctl print "gui/$((uid + 1))/example.agent"
  assert_failure 64
  mac launchctl bootout "gui/${uid}/example.agent"
  run mac launchctl print "gui/${uid}/example.agent"
  assert_failure 113
}

@test "screencapture -x takes the display as a PNG, fails as a Mac without a screen, and nothing else" {
  run env -u DISPLAY "${MACOS_DIR}/sandbox" "${MAC}" screencapture -x "${MAC}/shot.png"
  assert_failure 1
  assert_output 'could not create image from display'
  run mac screencapture "${MAC}/shot.png"
  assert_failure 64
  run mac screencapture -x -t jpg "${MAC}/shot.jpg"
  assert_failure 64
  run xvfb-run -a -n 181 -s "-noreset -screen 0 1280x1024x24" "${MACOS_DIR}/sandbox" "${MAC}" screencapture -x "${MAC}/shot.png"
  assert_success
  assert_equal "$(head -c 4 "${MAC}/shot.png" | od -An -tx1 | tr -d ' ')" '89504e47'
}
