// Every bridge call the scripts make, with its result checked. Run on the simulated Mac:
//   osascript -l JavaScript probe.js HOME DATA_BASE64 FLAGGED STALE OUTSIDE LAST
// Prints "ok", or fails with the first wrong result.
ObjC.import('Foundation');
ObjC.import('CoreText');
ObjC.import('AppKit');

function check(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(what + ': got ' + JSON.stringify(got) + ', want ' + JSON.stringify(want));
  }
}

function urls(paths) {
  const a = $.NSMutableArray.array;
  paths.forEach((p) => a.addObject($.NSURL.fileURLWithPath(p)));
  return a;
}

function available() {
  const all = ObjC.castRefToObject($.CTFontManagerCopyAvailableFontURLs());
  const out = [];
  for (let i = 0; i < all.count; i++) out.push(all.objectAtIndex(i).path.js);
  return out;
}

function sh(command) {
  const task = $.NSTask.alloc.init;
  const pipe = $.NSPipe.pipe;
  task.launchPath = '/bin/sh';
  task.arguments = $(['-c', command]);
  task.standardOutput = pipe;
  task.standardError = $.NSFileHandle.fileHandleWithNullDevice;
  task.launch;
  const data = pipe.fileHandleForReading.readDataToEndOfFile;
  task.waitUntilExit;
  return $.NSString.alloc.initWithDataEncoding(data, $.NSUTF8StringEncoding).js.trim();
}

function run(argv) {
  const [home, base64, flagged, stale, outside] = argv;
  const fm = $.NSFileManager.defaultManager;
  const fonts = home + '/Library/Fonts';

  check('home', $.NSHomeDirectory().js, home);
  check('arguments end with the last one', $.NSProcessInfo.processInfo.arguments.js.slice(-1)[0].js, argv[argv.length - 1]);

  // Files and folders, with /Library seen where the Mac has it.
  check('exists', [fm.fileExistsAtPath(fonts + '/Home-Regular.ttf'), fm.fileExistsAtPath(fonts + '/none.ttf')], [true, false]);
  check('system folder', fm.fileExistsAtPath('/Library/Fonts/Sys-Regular.ttf'), true);
  const names = fm.contentsOfDirectoryAtPathError(fonts, null);
  check('listing is shallowly unwrapped', typeof names.js[0].js, 'string');
  check('listing', ObjC.deepUnwrap(names).sort(), ['Home-Regular.ttf', 'bad-utf8.txt', 'flagged.txt', 'text.txt']);
  check('missing folder', fm.contentsOfDirectoryAtPathError(home + '/none', null).isNil(), true);

  // Text and bytes.
  const text = $.NSString.stringWithContentsOfFileEncodingError(fonts + '/text.txt', $.NSUTF8StringEncoding, null);
  check('utf-8 text', text.js, 'Ilvex — قرآن\n');
  check('invalid utf-8', $.NSString.stringWithContentsOfFileEncodingError(fonts + '/bad-utf8.txt', $.NSUTF8StringEncoding, null).isNil(), true);
  const data = $.NSData.dataWithContentsOfFile(fonts + '/Home-Regular.ttf');
  check('base64', data.base64EncodedStringWithOptions(0).js, base64);
  check('base64 back', $.NSData.alloc.initWithBase64EncodedStringOptions(base64, 0).length, data.length);
  check('missing data', $.NSData.dataWithContentsOfFile(fonts + '/none.ttf').isNil(), true);

  // Parts of a file through a file handle, as the font reader takes them.
  const handle = $.NSFileHandle.fileHandleForReadingAtPath(fonts + '/Home-Regular.ttf');
  check('handle: length', handle.seekToEndOfFile, data.length);
  handle.seekToFileOffset(3);
  check('handle: part', handle.readDataOfLength(3).base64EncodedStringWithOptions(0).js, base64.slice(4, 8));
  check('handle: offset moved on', handle.offsetInFile, 6);
  handle.seekToFileOffset(data.length - 2);
  check('handle: short at the end', handle.readDataOfLength(8).length, 2);
  handle.closeFile;
  check('handle: missing file', $.NSFileHandle.fileHandleForReadingAtPath(fonts + '/none.ttf').isNil(), true);

  // Atomic writes, and the flag stopping one.
  check('atomic write', $('new text').writeToFileAtomicallyEncodingError(home + '/written.txt', true, $.NSUTF8StringEncoding, null), true);
  check('written', $.NSString.stringWithContentsOfFileEncodingError(home + '/written.txt', $.NSUTF8StringEncoding, null).js, 'new text');
  check('flagged write', $('over').writeToFileAtomicallyEncodingError(flagged, true, $.NSUTF8StringEncoding, null), false);
  check('flagged kept', $.NSString.stringWithContentsOfFileEncodingError(flagged, $.NSUTF8StringEncoding, null).js, 'keep');
  check('flagged delete', fm.removeItemAtPathError(flagged, null), false);
  check('ls -lO', sh("ls -lO '" + flagged + "'").includes('uchg'), true);

  // Shell commands.
  check('sh output trimmed, errors dropped', sh('printf " a b \\n"; echo gone >&2'), 'a b');
  check('stamp command', sh("defaults read '/Applications/Microsoft Word.app/Contents/Info' CFBundleVersion 2>/dev/null; sw_vers -buildVersion"), '16.90\n24A1');

  // The font manager.
  const before = available();
  check('available: home, system, stale', [fonts + '/Home-Regular.ttf', '/Library/Fonts/Sys-Regular.ttf', stale].every((p) => before.includes(p)), true);
  check('stale file is gone', fm.fileExistsAtPath(stale), false);
  check('register outside', $.CTFontManagerRegisterFontsForURLs(urls([outside]), 2, null), true);
  check('register a text file fails', $.CTFontManagerRegisterFontsForURLs(urls([fonts + '/text.txt']), 3, null), false);
  check('register again fails', $.CTFontManagerRegisterFontsForURLs(urls([outside]), 2, null), false);
  check('folder font already registered', $.CTFontManagerRegisterFontsForURLs(urls([fonts + '/Home-Regular.ttf']), 2, null), false);
  check('scopes', [outside, fonts + '/Home-Regular.ttf', fonts + '/none.ttf'].map((p) => $.CTFontManagerGetScopeForURL($.NSURL.fileURLWithPath(p))), [2, 2, 0]);
  check('forget stale at 2', $.CTFontManagerUnregisterFontsForURLs($([$.NSURL.fileURLWithPath(stale)]), 2, null), true);
  check('stale gone', available().includes(stale), false);
  check('forget stale again fails', $.CTFontManagerUnregisterFontsForURLs(urls([stale]), 2, null), false);

  // NSFont by PostScript name.
  const font = $.NSFont.fontWithNameSize('Home-Regular', 12);
  check('NSFont', [font.isNil(), font.fontName.js], [false, 'Home-Regular']);
  check('NSFont of a system font', $.NSFont.fontWithNameSize('Sys-Regular', 12).fontName.js, 'Sys-Regular');
  check('NSFont missing', $.NSFont.fontWithNameSize('Nope-Regular', 12).isNil(), true);

  console.log('probe on standard error');
  return 'ok';
}
