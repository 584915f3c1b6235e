# The font manager's work, in JavaScript for Automation, shared by the installer and the
# uninstaller (both carry this text). Paths come in as arguments, never inside the script's
# text. One run does one mode or several joined by the argument "+" (no other argument is "+":
# paths are absolute), one after the other in the order given, for the cost of one start of
# osascript. Its result is the last mode's; an earlier mode that fails leaves the later ones to
# run, as separate runs would. Modes:
#   scan JSON                    "<PostScript name><tab><path>" per typeface of system_profiler's list
#   urls SCOPE DIR LISTFILE REG  (un)registers DIR/<line> for every non-empty line (REG 1 or 0)
#   folder SCOPE DIR             unregisters every entry of DIR
#   forget FONTSDIR              unregisters, at both scopes, fonts under FONTSDIR whose file is gone
#   paths LISTFILE               unregisters, at both scopes, every path listed (files moved away)
#   check FONTSDIR               "yes|no <scope>" for Scheherazade New
FONT_JS='ObjC.import("Foundation");
ObjC.import("CoreText");
ObjC.import("AppKit");
function text(path) {
  var s = $.NSString.stringWithContentsOfFileEncodingError(path, $.NSUTF8StringEncoding, null);
  return (s && !s.isNil()) ? s.js : "";
}
function urlArray(paths) {
  var a = $.NSMutableArray.array;
  paths.forEach(function (p) { a.addObject($.NSURL.fileURLWithPath(p)); });
  return a;
}
function scan(json) {
  var t = text(json), out = [];
  var data = JSON.parse(t === "" ? "{}" : t);
  (data.SPFontsDataType || []).forEach(function (e) {
    (e.typefaces || []).forEach(function (f) {
      if (f._name) out.push(f._name + "\t" + (e.path || ""));
    });
  });
  return out.join("\n");
}
function urls(scope, dir, list, reg) {
  var paths = text(list).split("\n").filter(function (l) { return l !== ""; })
    .map(function (l) { return dir + "/" + l; });
  if (paths.length === 0) return "";
  if (reg === "1") $.CTFontManagerRegisterFontsForURLs(urlArray(paths), scope, null);
  else $.CTFontManagerUnregisterFontsForURLs(urlArray(paths), scope, null);
  return "";
}
function folder(scope, dir) {
  var names = $.NSFileManager.defaultManager.contentsOfDirectoryAtPathError(dir, null);
  if (!names || names.isNil()) return "";
  var paths = names.js.map(function (n) { return dir + "/" + n.js; });
  if (paths.length > 0) $.CTFontManagerUnregisterFontsForURLs(urlArray(paths), scope, null);
  return "";
}
function forget(fonts) {
  var all = ObjC.castRefToObject($.CTFontManagerCopyAvailableFontURLs());
  var fm = $.NSFileManager.defaultManager, gone = [], i, p;
  for (i = 0; i < all.count; i++) {
    p = all.objectAtIndex(i).path.js;
    if (p && p.indexOf(fonts + "/") === 0 && !fm.fileExistsAtPath(p)) gone.push(p);
  }
  if (gone.length > 0) {
    $.CTFontManagerUnregisterFontsForURLs(urlArray(gone), 2, null);
    $.CTFontManagerUnregisterFontsForURLs(urlArray(gone), 3, null);
  }
  return String(gone.length);
}
function paths(list) {
  var p = text(list).split("\n").filter(function (l) { return l !== ""; });
  if (p.length === 0) return "";
  $.CTFontManagerUnregisterFontsForURLs(urlArray(p), 2, null);
  $.CTFontManagerUnregisterFontsForURLs(urlArray(p), 3, null);
  return "";
}
function check(fonts) {
  var f = $.NSFont.fontWithNameSize("ScheherazadeNew-Regular", 12);
  var yes = f && !f.isNil() && f.fontName.js === "ScheherazadeNew-Regular";
  var scope = $.CTFontManagerGetScopeForURL($.NSURL.fileURLWithPath(fonts + "/ScheherazadeNew-Regular.ttf"));
  return (yes ? "yes" : "no") + " " + scope;
}
function mode(argv) {
  switch (argv[0]) {
    case "scan": return scan(argv[1]);
    case "urls": return urls(Number(argv[1]), argv[2], argv[3], argv[4]);
    case "folder": return folder(Number(argv[1]), argv[2]);
    case "forget": return forget(argv[1]);
    case "paths": return paths(argv[1]);
    case "check": return check(argv[1]);
  }
  throw new Error("unknown mode " + argv[0]);
}
function run(argv) {
  var calls = [[]], last;
  argv.forEach(function (a) {
    if (a === "+") calls.push([]);
    else calls[calls.length - 1].push(a);
  });
  last = calls.pop();
  calls.forEach(function (c) {
    try { mode(c); } catch (e) { /* as a separate run that failed */ }
  });
  return mode(last);
}'

# font_js MODE ARG... [+ MODE ARG...]: one run of the font manager script for the modes given;
# its errors are no concern of the run, so they are discarded and its status is the caller's to
# test or ignore.
font_js() {
  osascript -l JavaScript -e "$FONT_JS" "$@" 2> /dev/null
}

# session_off NAMES: the fonts of ~/Library/Fonts named in the file NAMES and every entry of the
# legacy folder are unregistered from the login session, in one run: releases 3.0 to 3.4 also
# registered the listed fonts there, and the agent of 2.0 to 2.0.2 the legacy folder's. Nothing
# runs when there is neither a list nor a legacy folder.
session_off() {
  if [ ! -f "$LIST" ] && [ ! -d "$LEGACY" ]; then return 0; fi
  font_js urls 3 "$FONTS" "$1" 0 + folder 3 "$LEGACY" > /dev/null || true
}

# font_job MODE ARG...: font_js as a job of its own (started with "&"), its output discarded: the
# job's shell becomes osascript, so that ending the job ends the script itself.
font_job() {
  exec osascript -l JavaScript -e "$FONT_JS" "$@" > /dev/null 2>&1
}
