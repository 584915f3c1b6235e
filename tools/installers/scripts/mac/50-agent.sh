
# ---- The login agent that repeats the completion of Word's font list -------------------

# A path as XML text: the home folder may hold "&" or "<".
xml_text() {
  printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'
}

# The agent runs the completion script at load and whenever Word's font list or one of the
# two font folders changes. Every path is absolute: launchd expands no "~".
write_agent_plist() {
  local label script list folder
  label="$(xml_text "${LABEL}")"
  script="$(xml_text "$(word_fonts_path)")"
  list="$(xml_text "${WORD_LIST}")"
  folder="$(xml_text "${FONTS}")"
  write_new "${AGENT}" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>${label}</string>
	<key>ProgramArguments</key>
	<array>
		<string>/usr/bin/osascript</string>
		<string>-l</string>
		<string>JavaScript</string>
		<string>${script}</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
	<key>WatchPaths</key>
	<array>
		<string>${list}</string>
		<string>${folder}</string>
		<string>/Library/Fonts</string>
	</array>
</dict>
</plist>
PLIST
}

# The first run is ours, so that its result shows; then launchd takes over. Its own run at
# load normally ends in "nothing to do", since the list has just been completed and flagged.
# The previous agent's file and the 2.0.x script go into the journal, in case the install does
# not complete.
install_agent() {
  local uid result status=0 refused
  journal_save agent
  journal_save legacy-script
  mkdir -p "${AGENT%/*}" || fail_writing "making the folder ${AGENT%/*}" "${HOME}/Library"
  write_agent_plist || fail_writing "writing the login agent ${AGENT}" "${AGENT%/*}"
  result="$(run_word_fonts)" || status=$?
  report_word_fonts "$result" "$status"
  uid="$(id -u)"
  # A refusal (no GUI session over SSH, a plist launchd rejects) does not stop the install, but
  # the user learns that later font changes will not reach Word's list, in launchctl's words.
  if ! refused="$(launchctl bootstrap "gui/${uid}" "${AGENT}" 2>&1 > /dev/null)"; then
    warn "login agent not loaded: $(printf '%s' "${refused:-launchctl bootstrap failed}" | tr -s '\n' ' ')"
  fi
}
