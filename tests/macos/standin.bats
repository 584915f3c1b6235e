#!/usr/bin/env bats
# The simulated Mac itself: the bridge, the font manager, the tools and the fake Word.
# shellcheck disable=SC2016 # the single-quoted texts are JavaScript, not shell

bats_require_minimum_version 1.5.0

load "${BATS_TEST_DIRNAME}/helpers"
load "${BATS_TEST_DIRNAME}/../assertions"

setup() {
  mac_setup
}

teardown() {
  mac_teardown
}

@test "the probe makes every bridge call the scripts make" {
  mac_font "${MAC_FONTS}/Home-Regular.ttf" Home-Regular
  mac_font "${MAC_SYSFONTS}/Sys-Regular.ttf" Sys-Regular
  mac_font "${MAC}/elsewhere/Outside-Regular.ttf" Outside-Regular
  printf 'Ilvex — قرآن\n' > "${MAC_FONTS}/text.txt"
  printf '\xff\xfe bad\n' > "${MAC_FONTS}/bad-utf8.txt"
  printf 'keep' > "${MAC_FONTS}/flagged.txt"
  mac chflags uchg "${MAC_FONTS}/flagged.txt"
  mac_register 2 "${MAC_FONTS}/Deleted-Regular.ttf"
  mac_word_place 16.90
  mac_set_build 24A1

  run mac osascript -l JavaScript "${BATS_TEST_DIRNAME}/probe.js" "${MAC_HOME}" \
    "$(base64 -w0 "${MAC_FONTS}/Home-Regular.ttf")" "${MAC_FONTS}/flagged.txt" \
    "${MAC_FONTS}/Deleted-Regular.ttf" "${MAC}/elsewhere/Outside-Regular.ttf" last-one
  assert_success
  assert_output --partial 'probe on standard error'
  assert_line --index 1 'ok'
  refute_output --partial "${MAC_FONTS}/Deleted-Regular.ttf"$'\n'
  run mac_registered 2
  assert_output "${MAC}/elsewhere/Outside-Regular.ttf"
}

@test "osascript prints results as osascript does and passes arguments to run" {
  local script="${BATS_TEST_TMPDIR}/args.js"
  printf 'function run(argv) { return argv; }\n' > "${script}"
  local cases=(
    '"a" + 1|a1'
    '[1, "b", true]|1, b, true'
    'undefined|'
    'null|null'
    '$.NSString.alloc.initWithUTF8String("x").length|1'
  )
  local c
  for c in "${cases[@]}"; do
    run mac osascript -l JavaScript -e "${c%%|*}"
    assert_success
    assert_output "${c#*|}"
  done
  run mac osascript -l JavaScript "${script}" one "two words"
  assert_output 'one, two words'
  run mac osascript -l JavaScript - x y < "${script}"
  assert_output 'x, y'
  run mac osascript -l JavaScript -e 'var a = 2;' -e 'function run(argv) { return a + argv.length; }' p q
  assert_output '4'
}

@test "osascript fails like osascript on errors and loudly outside what is emulated" {
  run mac osascript -l JavaScript -e 'throw new Error("boom")'
  assert_failure 1
  assert_output --partial 'execution error: Error: Error: boom (-2700)'
  run mac osascript -l JavaScript -e '$.NSHomeDirectory()' -e 'ObjC.import("CoreText"); $.CTFontManagerCopyAvailableFontURLs().count'
  assert_failure 1
  assert_output --partial 'castRefToObject'
  # Uses the real bridge would answer differently, or that nothing here emulates.
  local bad=(
    'try { $.NSWorkspace } catch (e) {} 1'
    'try { $.NSFileManager.defaultManager.homeDirectoryForCurrentUser } catch (e) {} 1'
    'ObjC.import("Carbon")'
    '({a: 1})'
    'typeof process === "undefined" && typeof require === "undefined" ? $("x") : 0'
  )
  local b
  for b in "${bad[@]}"; do
    run mac osascript -l JavaScript -e "${b}"
    assert_failure 64
    assert_output --partial 'stand-in:'
  done
  run mac osascript -e 'tell app "Finder" to quit'
  assert_failure 64
}

@test "bridge quirks: nil is a truthy wrapper, zero-argument methods are properties, CF arrays are not JS arrays" {
  run mac osascript -l JavaScript -e 'var n = $.NSData.dataWithContentsOfFile("/none"); [!!n, n.isNil(), n.js === undefined]'
  assert_output 'true, true, true'
  run mac osascript -l JavaScript -e '$.NSData.dataWithContentsOfFile("/none").length'
  assert_failure 1
  assert_output --partial 'sent to nil'
  run mac osascript -l JavaScript -e '$.NSFileManager.defaultManager()'
  assert_failure 1
  assert_output --partial 'is not a function'
  run mac osascript -l JavaScript -e 'ObjC.import("CoreText"); $.CTFontManagerRegisterFontsForURLs([$.NSURL.fileURLWithPath("/x.ttf")], 2, null)'
  assert_failure 1
  assert_output --partial 'expects NSArray'
  run mac osascript -l JavaScript -e '$.NSFont'
  assert_failure 1
  assert_output --partial 'ObjC.import'
}

@test "file handles: a closed one throws, bad offsets and folders throw, and a process runs out of them" {
  printf '0123456789' > "${MAC_HOME}/ten"
  # Each case on a fresh handle of "ten"; its result, or the error it throws.
  run mac osascript -l JavaScript -e '
    var home = ObjC.unwrap($.NSHomeDirectory());
    var cases = [
      function (h) { h.seekToFileOffset(20); return [h.readDataOfLength(4).length, h.offsetInFile]; },
      function (h) { h.readDataOfLength(4); return h.readDataOfLength(100).length; },
      function (h) { h.closeFile; return h.readDataOfLength(1); },
      function (h) { h.closeFile; h.closeFile; },
      function (h) { h.seekToFileOffset(-1); },
      function (h) { h.readDataOfLength(1.5); },
      function () { $.NSFileHandle.fileHandleForReadingAtPath(home).readDataOfLength(4); },
    ];
    cases.map(function (c) {
      var h = $.NSFileHandle.fileHandleForReadingAtPath(home + "/ten");
      try { return JSON.stringify(c(h)); } catch (e) { return e.message.split(":")[0]; }
    }).join("\n")'
  assert_success
  assert_output "$(printf '%s\n' '[0,20]' 6 NSFileHandleOperationException NSFileHandleOperationException \
    NSFileHandleOperationException NSFileHandleOperationException NSFileHandleOperationException)"
  run mac osascript -l JavaScript -e '$.NSFileHandle.fileHandleForReadingAtPath(ObjC.unwrap($.NSHomeDirectory()) + "/ten").readDataToEndOfFile'
  assert_failure 64
  assert_output --partial 'not emulated'
  # 256 descriptors, three of them the standard ones; closing one frees its place.
  run mac osascript -l JavaScript -e "
    var p = ObjC.unwrap(\$.NSHomeDirectory()) + '/ten', open = [];
    for (var k = 0; k < 300; k++) open.push(\$.NSFileHandle.fileHandleForReadingAtPath(p));
    var got = open.filter(function (h) { return !h.isNil(); });
    got[0].closeFile;
    [got.length, \$.NSFileHandle.fileHandleForReadingAtPath(p).isNil()]"
  assert_success
  assert_output '253, false'
}

@test "a font switched off at the persistent scope stays off when copied back, until registered again" {
  mac_font "${MAC_FONTS}/Home-Regular.ttf" Home-Regular
  cp "${MAC_FONTS}/Home-Regular.ttf" "${BATS_TEST_TMPDIR}/copy.ttf"
  local js='ObjC.import("CoreText"); ObjC.import("AppKit");
    function run(argv) {
      var urls = $([$.NSURL.fileURLWithPath(argv[1])]);
      if (argv[0] === "off") $.CTFontManagerUnregisterFontsForURLs(urls, 2, null);
      if (argv[0] === "on") return $.CTFontManagerRegisterFontsForURLs(urls, 2, null);
      return $.NSFont.fontWithNameSize("Home-Regular", 12).isNil() ? "missing" : "found";
    }'
  mac osascript -l JavaScript -e "${js}" off "${MAC_FONTS}/Home-Regular.ttf"
  rm "${MAC_FONTS}/Home-Regular.ttf"
  cp "${BATS_TEST_TMPDIR}/copy.ttf" "${MAC_FONTS}/Home-Regular.ttf"
  run mac osascript -l JavaScript -e "${js}" look x
  assert_output 'missing'
  run mac system_profiler SPFontsDataType -json
  refute_output --partial 'Home-Regular'
  run mac osascript -l JavaScript -e "${js}" on "${MAC_FONTS}/Home-Regular.ttf"
  assert_output 'true'
  run mac osascript -l JavaScript -e "${js}" look x
  assert_output 'found'
}

@test "system_profiler lists the active fonts in the real layout, with paths of this machine" {
  mac_font "${MAC_SYSFONTS}/Sys-Regular.ttf" Sys-Regular
  mac_collection "${MAC_FONTS}/Pair.ttc" PairA-Regular PairB-Bold
  mac_font "${MAC_FONTS}/Ornavel/Legacy-Regular.ttf" Legacy-Regular
  run mac system_profiler SPFontsDataType -json
  assert_success
  assert_line --index 1 '  "SPFontsDataType" : ['
  run /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
for e in d["SPFontsDataType"]:
    print(e["path"], *[t["_name"] for t in e["typefaces"]])' <<< "$(mac system_profiler SPFontsDataType -json)"
  assert_output "${MAC_SYSFONTS}/Sys-Regular.ttf Sys-Regular
${MAC_HOME}/Library/Fonts/Ornavel/Legacy-Regular.ttf Legacy-Regular
${MAC_FONTS}/Pair.ttc PairA-Regular PairB-Bold"
  mac_profiler_fails
  run mac system_profiler SPFontsDataType -json
  assert_failure 1
  run mac system_profiler SPFontsDataType
  assert_failure 64
}

@test "font names are read as fontTools reads them, damaged files and faces too" {
  local dir="${BATS_TEST_TMPDIR}/fonts"
  "${BATS_TEST_DIRNAME}/../fixtures/make-parser-fonts" "${dir}" > /dev/null
  mac_collection "${dir}/made.ttc" Made-Regular Made-Bold
  mac_font "${dir}/made.otf" Made-Italic "Made Fam" Italic
  printf 'no font\n' > "${dir}/text.ttf"
  : > "${dir}/empty.ttf"
  head -c 30 "${dir}/regular.ttf" > "${dir}/cut-directory.ttf"
  find "${dir}" -name '*.tt[fc]' -o -name '*.otf' | sort > "${BATS_TEST_TMPDIR}/list"
  /usr/bin/python3 -c 'import json, sys; print(json.dumps(sys.stdin.read().split("\n")[:-1]))' \
    < "${BATS_TEST_TMPDIR}/list" | /usr/bin/python3 "${MACOS_DIR}/lib/fontinfo.py" > "${BATS_TEST_TMPDIR}/fonttools.json"
  run node -e '
    const { fileInfo } = require(process.argv[1]);
    const want = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
    const kinds = { faces: 0, damagedFace: 0, noFace: 0 };
    for (const [file, faces] of Object.entries(want)) {
      const got = fileInfo(file);
      if (JSON.stringify(got) !== JSON.stringify(faces)) {
        console.log(file + "\n  fontTools: " + JSON.stringify(faces) + "\n  stand-in:  " + JSON.stringify(got));
      }
      kinds[faces.length === 0 ? "noFace" : faces.includes(null) ? "damagedFace" : "faces"]++;
    }
    console.log(JSON.stringify(kinds));' "${MACOS_DIR}/lib/fontinfo.js" "${BATS_TEST_TMPDIR}/fonttools.json"
  assert_success
  # Every kind of answer is among the cases, and the reader gives each exactly.
  assert_output --regexp '^\{"faces":[1-9][0-9]*,"damagedFace":[1-9][0-9]*,"noFace":[1-9][0-9]*\}$'
}

@test "launchctl loads a checked agent, runs it at load, and fails as launchctl for loaded and unknown agents" {
  local uid plist="${MAC_HOME}/Library/LaunchAgents/example.agent.plist"
  uid="$(id -u)"
  mkdir -p "$(dirname "${plist}")"
  cat > "${plist}" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>example.agent</string>
	<key>ProgramArguments</key>
	<array>
		<string>/usr/bin/osascript</string>
		<string>-l</string>
		<string>JavaScript</string>
		<string>-e</string>
		<string>\$.NSHomeDirectory().js</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
	<key>WatchPaths</key>
	<array>
		<string>/Library/Fonts</string>
	</array>
</dict>
</plist>
EOF
  run mac launchctl bootout "gui/${uid}/example.agent"
  assert_failure 3
  assert_output 'Boot-out failed: 3: No such process'
  run mac launchctl bootstrap "gui/${uid}" "${plist}"
  assert_success
  mac_loaded example.agent
  assert_equal "$(mac_agent_log example.agent)" "${MAC_HOME}"
  run mac launchctl bootstrap "gui/${uid}" "${plist}"
  assert_failure 5
  assert_output 'Bootstrap failed: 5: Input/output error'
  mac_kickstart example.agent
  assert_equal "$(mac_agent_log example.agent | wc -l)" 2
  run mac launchctl bootout "gui/${uid}/example.agent"
  assert_success
  run ! mac_loaded example.agent
  run mac launchctl bootstrap "gui/$((uid + 1))" "${plist}"
  assert_failure 64
}

@test "launchctl refuses a plist with wrong types or unknown keys" {
  local uid plist="${BATS_TEST_TMPDIR}/a.plist"
  uid="$(id -u)"
  local head='<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>Label</key><string>x.y</string>'
  printf '%s<key>ProgramArguments</key><string>/bin/true</string></dict></plist>\n' "${head}" > "${plist}"
  run mac launchctl bootstrap "gui/${uid}" "${plist}"
  assert_failure 5
  assert_equal "$(cat "${MAC_STATE}/launchd/errors")" "${plist}: ProgramArguments is not a list"
  printf '%s<key>ProgramArguments</key><array><string>/bin/true</string></array><key>KeepAlive</key><true/></dict></plist>\n' "${head}" > "${plist}"
  run mac launchctl bootstrap "gui/${uid}" "${plist}"
  assert_failure 64
  printf '<plist version="1.0"><dict><key>Label</key><string>x.y</string></dict></plist>\n' > "${plist}"
  run mac launchctl bootstrap "gui/${uid}" "${plist}"
  assert_failure 5
  run ! mac_loaded x.y
}

@test "chflags uchg really stops a write, a rename over and a deletion; ls -lO shows it" {
  local f="${MAC_HOME}/list.json"
  printf 'old' > "${f}"
  run mac ls -lO "${f}"
  assert_output --regexp '^-rw-r--r--  1  [^ ]+  [^ ]+  - 3 '
  mac chflags uchg "${f}"
  mac_flagged "${f}"
  printf 'x' > "${BATS_TEST_TMPDIR}/other"
  if [ "$(cat "${MAC_STATE}/uchg-mode")" = "chattr" ]; then
    run bash -c "printf new > '${f}'"
    assert_failure
    run mv -f "${BATS_TEST_TMPDIR}/other" "${f}"
    assert_failure
    run rm -f "${f}"
    assert_failure
  fi
  assert_equal "$(cat "${f}")" 'old'
  mac chflags nouchg "${f}"
  run ! mac_flagged "${f}"
  run mac chflags uchg "${MAC_HOME}/none"
  assert_failure 1
  assert_output "chflags: ${MAC_HOME}/none: No such file or directory"
  run mac chflags -R uchg "${f}"
  assert_failure 64
}

@test "sw_vers and defaults answer in the real formats" {
  mac_set_build 23H222
  mac_set_languages en-US ru uz-Cyrl-UZ
  run mac sw_vers -buildVersion
  assert_output '23H222'
  run mac defaults read -g AppleLanguages
  assert_output '(
    "en-US",
    ru,
    "uz-Cyrl-UZ"
)'
  run mac defaults read '/Applications/Microsoft Word.app/Contents/Info' CFBundleVersion
  assert_failure 1
  assert_output --partial 'The domain/default pair of (/Applications/Microsoft Word.app/Contents/Info, CFBundleVersion) does not exist'
  mac_word_place 16.93
  run mac defaults read '/Applications/Microsoft Word.app/Contents/Info' CFBundleVersion
  assert_output '16.93'
  run mac sw_vers -productVersion
  assert_failure 64
}

# word_named_process [env -i]: a process named "Microsoft Word" for ten seconds, with the
# caller's environment (with "env -i": none, as a process that is ending reads).
word_named_process() {
  exec "$@" /usr/bin/python3 -c 'import ctypes, time
ctypes.CDLL(None).prctl(15, b"Microsoft Word", 0, 0, 0)
time.sleep(10)'
}

# word_named PID: the process is named "Microsoft Word" by now.
word_named() {
  [ "$(cat "/proc/$1/comm" 2> /dev/null)" = "Microsoft Word" ]
}

# word_zombie: a process whose child named "Microsoft Word" has ended and is not reaped for ten
# seconds.
word_zombie() {
  exec /usr/bin/python3 -c 'import ctypes, os, time
if os.fork() == 0:
    ctypes.CDLL(None).prctl(15, b"Microsoft Word", 0, 0, 0)
    os._exit(0)
time.sleep(10)'
}

@test "the fake Word is found by pgrep -x on its own Mac only, and ended by quit app" {
  mac_word_place --user 16.90
  mac_word_start
  local pid
  pid="$(cat "${MAC_STATE}/word/pid")"
  run pgrep -x "Microsoft Word"
  assert_output --partial "${pid}"
  run mac pgrep -x "Microsoft Word"
  assert_output "${pid}"
  run "${MACOS_DIR}/sandbox" "${BATS_TEST_TMPDIR}/other" pgrep -x "Microsoft Word"
  "${MACOS_DIR}/sandbox" "${BATS_TEST_TMPDIR}/other" --clean
  assert_failure 1
  # Nor is a Word of a Mac that is being removed (its marker gone, the process still ending), one
  # whose environment reads empty (ending), nor one that has ended and is not yet reaped.
  local gone="${BATS_TEST_TMPDIR}/gone" ending zombie
  HOME="${gone}/home" MACOS_SANDBOX="${gone}" word_named_process &
  gone=$!
  word_named_process env -i &
  ending=$!
  word_zombie &
  zombie=$!
  local _
  for _ in $(seq 100); do
    word_named "${gone}" && word_named "${ending}" &&
      pgrep -P "${zombie}" -x "Microsoft Word" > /dev/null && break
    sleep 0.05
  done
  run mac pgrep -x "Microsoft Word"
  kill "${gone}" "${ending}" "${zombie}"
  assert_output "${pid}"
  run mac osascript -e 'quit app "Microsoft Word"'
  assert_success
  assert_output ''
  run ! mac_word_running
  run mac osascript -e 'quit app "Microsoft Word"'
  assert_success
}

@test "the fake Word cuts its list: system fonts first, then the user's by family, whole files" {
  mac_collection "${MAC_ROOT}/System/Library/Fonts/Core.ttc" CoreA-Regular CoreB-Regular
  mac_font "${MAC_SYSFONTS}/Sys-Regular.ttf" Sys-Regular
  mac_font "${MAC_FONTS}/a-file.ttf" Zulu-Regular Zulu
  mac_font "${MAC_FONTS}/z-file.ttf" Alpha-Regular alpha
  mac_font "${MAC_FONTS}/m-file.ttf" Mike-Regular Mike
  mac_font "${MAC_FONTS}/Sub/Deep-Regular.ttf" Deep-Regular
  mac_word_place 16.90
  mac_word_cut 5
  mac_word_start
  run /usr/bin/python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(d["vm"], d["fc"], list(d))
for r in d["fl"]:
    print(r["p"], [f["ps"][1] for f in r["ft"]])' "${MAC_WORDLIST}"
  assert_output "1 5 ['vm', 'vi', 'fc', 'fl']
/System/Library/Fonts/Core.ttc ['CoreA-Regular', 'CoreB-Regular']
/Library/Fonts/Sys-Regular.ttf ['Sys-Regular']
${MAC_FONTS}/z-file.ttf ['Alpha-Regular']
${MAC_FONTS}/m-file.ttf ['Mike-Regular']"
}

@test "the fake Word cannot replace a flagged list and rebuilds after an update" {
  mac_font "${MAC_FONTS}/One-Regular.ttf" One-Regular
  mac_word_place 16.90
  mac_word_start
  mac_word_stop
  printf '{"vm":1,"fl":[],"mine":1}' > "${MAC_WORDLIST}"
  mac chflags uchg "${MAC_WORDLIST}"
  run mac_word_rebuild
  assert_failure 1
  assert_equal "$(cat "${MAC_WORDLIST}")" '{"vm":1,"fl":[],"mine":1}'
  mac_word_start
  assert_equal "$(cat "${MAC_WORDLIST}")" '{"vm":1,"fl":[],"mine":1}'
  mac_word_stop
  mac chflags nouchg "${MAC_WORDLIST}"
  mac_word_place 16.91
  mac_word_start
  run cat "${MAC_WORDLIST}"
  assert_output --partial '"One-Regular"'
}

@test "clean removes a sandbox with flagged files and refuses any other folder" {
  mkdir -p "${MAC_HOME}/Library/Fonts"
  printf 'x' > "${MAC_FONTS}/f"
  mac chflags uchg "${MAC_FONTS}/f"
  mac_word_place 16.90
  mac_word_start
  local pid
  pid="$(cat "${MAC_STATE}/word/pid")"
  run "${MACOS_DIR}/sandbox" "${MAC}" --clean
  assert_success
  [ ! -e "${MAC}" ]
  run pgrep -x "Microsoft Word"
  refute_output --partial "${pid}"
  mkdir -p "${BATS_TEST_TMPDIR}/plain"
  run "${MACOS_DIR}/sandbox" "${BATS_TEST_TMPDIR}/plain" --clean
  assert_failure 64
  [ -d "${BATS_TEST_TMPDIR}/plain" ]
}

@test "df reports the free space a test sets; a refused Word container refuses the bridge's changes there only" {
  printf '%s\n' "2048 ${MAC_HOME}" "4096 ${MAC_HOME}/Library" > "${MAC_STATE}/switches/df-free"
  run mac df -Pk "${MAC_HOME}" "${MAC_HOME}/Library" "${MAC}/tmp"
  assert_success
  assert_line --index 0 --regexp '^Filesystem +1024-blocks +Used +Available +Capacity +Mounted on$'
  assert_equal "$(printf '%s\n' "${output}" | awk 'NR > 1 { print $4 }' | head -n 2 | tr '\n' ' ')" "2048 4096 "
  [ "$(printf '%s\n' "${output}" | awk 'NR == 4 { print $4 }')" -gt 4096 ]
  run mac df -h "${MAC_HOME}"
  assert_failure 64

  local word="${MAC_HOME}/Library/Containers/com.microsoft.Word/Data"
  mkdir -p "${word}"
  : > "${MAC_STATE}/switches/word-refused"
  run mac osascript -l JavaScript -e '
    const w = $.NSHomeDirectory().js + "/Library/Containers/com.microsoft.Word/Data";
    const fm = $.NSFileManager.defaultManager;
    [$("x").writeToFileAtomicallyEncodingError(w + "/list.json", true, $.NSUTF8StringEncoding, null),
     fm.createDirectoryAtPathWithIntermediateDirectoriesAttributesError(w + "/sub", true, $(), null),
     $("x").writeToFileAtomicallyEncodingError($.NSHomeDirectory().js + "/mine.txt", true, $.NSUTF8StringEncoding, null)]'
  assert_success
  assert_output "false, false, true"
  [ ! -e "${word}/list.json" ] && [ ! -e "${word}/sub" ] && [ -f "${MAC_HOME}/mine.txt" ]

  # Reads below the container are refused too, as Foundation reports it; whether a path
  # exists is still answered, and reads elsewhere work.
  printf 'text\n' > "${word}/list.json"
  run mac osascript -l JavaScript -e '
    const w = $.NSHomeDirectory().js + "/Library/Containers/com.microsoft.Word/Data";
    const fm = $.NSFileManager.defaultManager;
    const e = Ref(), l = Ref();
    const s = $.NSString.stringWithContentsOfFileEncodingError(w + "/list.json", $.NSUTF8StringEncoding, e);
    [s.isNil(), e[0].code, e[0].localizedDescription.js,
     fm.contentsOfDirectoryAtPathError(w, l).isNil(), l[0].code,
     $.NSData.dataWithContentsOfFile(w + "/list.json").isNil(),
     fm.isReadableFileAtPath(w + "/list.json"),
     $.NSFileHandle.fileHandleForReadingAtPath(w + "/list.json").isNil(),
     fm.fileExistsAtPath(w + "/list.json"),
     $.NSString.stringWithContentsOfFileEncodingError($.NSHomeDirectory().js + "/mine.txt", $.NSUTF8StringEncoding, null).js]'
  assert_success
  assert_output "true, 257, Operation not permitted, true, 257, true, false, true, true, x"
}

@test "a refused Word container refuses every process of the Mac, the shell's tools too, and nothing outside it" {
  local data="${MAC_HOME}/Library/Containers/com.microsoft.Word/Data"
  : > "${MAC_STATE}/switches/word-refused"
  # macOS asks only for a Word that has run: no container, no refusal to stand in for.
  run mac true
  assert_failure 64
  assert_output --partial "Word's container"

  mkdir -p "${data}/Documents/wef" "${data}/Library/Caches/WebKit/NetworkCache"
  printf 'old\n' > "${data}/Documents/wef/Ornavel.xml"
  printf 'new\n' > "${MAC_HOME}/manifest.xml"
  (cd "${MAC_HOME}" && find . | sort) > "${BATS_TEST_TMPDIR}/before"
  # Each line: what was tried, its status and the first line of what it said.
  run mac /bin/bash -c '
    w="$HOME/Library/Containers/com.microsoft.Word/Data"
    try() {
      local name="$1" said status=0
      shift
      said=$("$@" 2>&1) || status=$?
      printf "%s %s %s\n" "$name" "$status" "$(printf "%s\n" "$said" | head -n 1)"
    }
    try mkdir mkdir -p "$w/Documents/wef/sub"
    try cp cp -f "$HOME/manifest.xml" "$w/Documents/wef/Ornavel.xml"
    try mv-in mv -f "$HOME/manifest.xml" "$w/Documents/wef/new.xml"
    try mv-out mv -f "$w/Documents/wef/Ornavel.xml" "$HOME/taken.xml"
    try rm rm -f "$w/Documents/wef/Ornavel.xml"
    try rm-r rm -rf "$w/Library/Caches/WebKit/NetworkCache"
    try cat cat "$w/Documents/wef/Ornavel.xml"
    try ls ls "$w/Documents/wef"
    try write sh -c "echo x >> \"\$1\"" _ "$w/Documents/wef/Ornavel.xml"
    try grep grep -q old "$w/Documents/wef/Ornavel.xml"
    try touch touch "$w/Documents/wef/Ornavel.xml"
    try exists test -f "$w/Documents/wef/Ornavel.xml"
    try absent test -e "$w/Documents/wef/none.xml"
    try readable test -r "$w/Documents/wef/Ornavel.xml"
    try cd cd "$w/Documents"
    try rm-missing rm -rf "$w/Documents/none"
    try elsewhere cp "$HOME/manifest.xml" "$HOME/copy.xml"
    try osascript osascript -l JavaScript -e "\$.NSString.stringWithContentsOfFileEncodingError(\"$w/Documents/wef/Ornavel.xml\", \$.NSUTF8StringEncoding, null).isNil()"'
  assert_success
  local refused="Operation not permitted"
  for name in mkdir cp mv-in mv-out rm rm-r cat ls write grep touch; do
    assert_line --regexp "^${name} [12] .*${refused}\$"
  done
  assert_line "exists 0 "
  assert_line "absent 1 "
  assert_line "readable 1 "
  assert_line "cd 0 "
  assert_line "rm-missing 0 "
  assert_line "elsewhere 0 "
  assert_line "osascript 0 true"
  # Nothing below the container changed; outside it the command's copy is there.
  assert_equal "$(cat "${data}/Documents/wef/Ornavel.xml")" "old"
  rm "${MAC_HOME}/copy.xml"
  assert_equal "$(cd "${MAC_HOME}" && find . | sort)" "$(cat "${BATS_TEST_TMPDIR}/before")"
  # Only the Mac's commands are refused, each while it runs: not the test, not the fake Word.
  mac_word_place
  mac_word_rebuild
  [ -s "${MAC_WORDLIST}" ]
  rm "${MAC_STATE}/switches/word-refused"
  run mac cp -f "${MAC_HOME}/manifest.xml" "${data}/Documents/wef/Ornavel.xml"
  assert_success
  assert_equal "$(cat "${data}/Documents/wef/Ornavel.xml")" "new"
}
