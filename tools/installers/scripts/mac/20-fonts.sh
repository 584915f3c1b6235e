
# ---- Font installation: a clean reinstall into ~/Library/Fonts.

# The font manager's work, in JavaScript for Automation. Paths come in as arguments, never
# inside the script's text. Modes:
#   scan JSON                    "<PostScript name><tab><path>" per typeface of system_profiler's list
#   urls SCOPE DIR LISTFILE REG  (un)registers DIR/<line> for every non-empty line (REG 1 or 0)
#   folder SCOPE DIR             unregisters every entry of DIR
#   forget FONTSDIR              unregisters, at both scopes, fonts under FONTSDIR whose file is gone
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
function check(fonts) {
  var f = $.NSFont.fontWithNameSize("ScheherazadeNew-Regular", 12);
  var yes = f && !f.isNil() && f.fontName.js === "ScheherazadeNew-Regular";
  var scope = $.CTFontManagerGetScopeForURL($.NSURL.fileURLWithPath(fonts + "/ScheherazadeNew-Regular.ttf"));
  return (yes ? "yes" : "no") + " " + scope;
}
function run(argv) {
  switch (argv[0]) {
    case "scan": return scan(argv[1]);
    case "urls": return urls(Number(argv[1]), argv[2], argv[3], argv[4]);
    case "folder": return folder(Number(argv[1]), argv[2]);
    case "forget": return forget(argv[1]);
    case "check": return check(argv[1]);
  }
  throw new Error("unknown mode " + argv[0]);
}'

# font_js MODE ARG...: runs one mode of the font manager script; its errors are no concern
# of the run, so they are discarded and its status is the caller's to test or ignore.
font_js() {
  osascript -l JavaScript -e "$FONT_JS" "$@" 2> /dev/null
}

# scan_fonts: the system's fonts as "installed.txt" (background job of step 1).
scan_fonts() {
  if ! system_profiler SPFontsDataType -json > "$TMP/fonts.json" 2> /dev/null; then
    printf '{}' > "$TMP/fonts.json"
  fi
  font_js scan "$TMP/fonts.json" > "$TMP/installed.txt" || : > "$TMP/installed.txt"
}

# listed_names: the entries of fonts.txt that name a file directly in ~/Library/Fonts. A line
# with a folder part, or "." or "..", could reach outside it and is never acted upon.
listed_names() {
  local entry
  if [ ! -f "$LIST" ]; then return 0; fi
  while IFS= read -r entry || [ -n "$entry" ]; do
    case "$entry" in
      '' | . | .. | */*) continue ;;
    esac
    printf '%s\n' "$entry"
  done < "$LIST"
}

# unpack_packages: every package obtained, unpacked in parallel beside the font scan.
unpack_packages() {
  local pkg
  for pkg in main qpc-V1 qpc-V2 qpc-V4; do
    if [ -e "$TMP/$pkg.zip" ]; then
      (mkdir -p "$TMP/x-$pkg" && unzip -q -o "$TMP/$pkg.zip" -d "$TMP/x-$pkg") &
    fi
  done
  wait "$SCAN_JOB" || true
  wait || true
}

close_word() {
  if ! pgrep -x "Microsoft Word" > /dev/null 2>&1; then return 0; fi
  warn "Word is closed for the installation"
  printf '%s\n' "    Word ёпилади" "    Word будет закрыт" "    سيُغلق Word أثناء التثبيت"
  osascript -e 'quit app "Microsoft Word"' > /dev/null 2>&1 || true
  sleep 2
}

# delete_listed: the previous run's fonts go, except those of the QPC versions kept.
delete_listed() {
  local entry tag
  : > "$TMP/list-kept"
  while IFS= read -r entry; do
    case "$entry" in
      QPC-V1-* | QPC-V2-* | QPC-V4-*)
        tag=${entry#QPC-}
        tag=${tag%%-*}
        if kept "$tag"; then
          printf '%s\n' "$entry" >> "$TMP/list-kept"
          continue
        fi
        ;;
    esac
    # A folder of that name is nothing this installer put there.
    if [ -d "$FONTS/$entry" ] && [ ! -L "$FONTS/$entry" ]; then continue; fi
    rm -f "$FONTS/$entry"
  done < "$TMP/listed"
}

# remove_previous: the agent, the session registrations, the legacy folder and the listed
# fonts of the previous installation.
remove_previous() {
  launchctl bootout "gui/$(id -u)/$LABEL" > /dev/null 2>&1 || true
  rm -f "$AGENT" "$APP/register-fonts.js"
  listed_names > "$TMP/listed"
  if [ -f "$LIST" ]; then
    font_js urls 3 "$FONTS" "$TMP/listed" 0 > /dev/null || true
  fi
  if [ -d "$LEGACY" ]; then
    font_js folder 3 "$LEGACY" > /dev/null || true
    rm -rf "$LEGACY"
  fi
  delete_listed
  mkdir -p "$APP" "$FONTS"
  cat "$TMP/list-kept" > "$LIST"
}

# move_aside PATH: an older copy in the home folder goes to the old-fonts folder, never over a
# file already there (free_path, shared with the add-in step, picks a free name).
move_aside() {
  local path=$1 dest
  mkdir -p "$OLD" 2> /dev/null || return 0
  dest=$(free_path "$OLD" "${path##*/}")
  if mv "$path" "$dest" 2> /dev/null; then
    warn "old copy moved to ~/Ornavel-old-fonts: $path"
  fi
}

# duplicates DIR: other copies of the package's fonts (by PostScript name, from the scan taken
# at the start) are moved aside in the home folder or, outside it, used instead.
duplicates() {
  local dir=$1 file path
  [ -f "$dir/fonts-index.txt" ] || return 0
  [ -f "$TMP/installed.txt" ] || return 0
  awk -F '\t' 'NR == FNR { if ($1 != "") paths[$1] = paths[$1] "\n" $2; next }
    ($2 in paths) {
      n = split(substr(paths[$2], 2), p, "\n")
      for (i = 1; i <= n; i++) {
        pair = $1 "\t" p[i]
        if (p[i] != "" && !(pair in seen)) { seen[pair] = 1; print pair }
      }
    }' "$TMP/installed.txt" "$dir/fonts-index.txt" > "$TMP/pairs"
  while IFS="$(printf '\t')" read -r file path; do
    if [ -z "$file" ] || [ ! -e "$path" ]; then continue; fi
    if [ "$path" = "$FONTS/$file" ]; then continue; fi
    case "$path" in
      "$OLD"/*) ;;
      "$HOME"/*) move_aside "$path" ;;
      *)
        warn "$file: already installed for all users ($path), using that copy"
        printf '%s\n' "$file" >> "$TMP/skip"
        ;;
    esac
  done < "$TMP/pairs"
}

# install_dir DIR: installs one unpacked package and reports it.
install_dir() {
  local dir=$1 f skipped copied
  local -a files
  files=()
  [ -d "$dir/fonts" ] || return 0
  : > "$TMP/skip"
  duplicates "$dir"
  skipped=0
  while IFS= read -r f; do
    case "$f" in '' | */* | . | ..) continue ;; esac
    rm -f "$dir/fonts/$f"
    skipped=$((skipped + 1))
  done < "$TMP/skip"
  for f in "$dir"/fonts/*.ttf "$dir"/fonts/*.otf; do
    # Only plain files: a link inside an archive could point anywhere.
    if [ -f "$f" ] && [ ! -L "$f" ]; then
      printf '%s\n' "${f##*/}" >> "$LIST"
      files[${#files[@]}]=$f
    fi
  done
  copied=${#files[@]}
  if [ "$copied" -gt 0 ]; then
    cp -f "${files[@]}" "$FONTS/"
  fi
  if [ "$skipped" -gt 0 ]; then
    ok "$copied installed, $skipped system copies kept"
  else
    ok "$copied installed"
  fi
}

# count_lines FILE: non-empty lines.
count_lines() {
  if [ -f "$1" ]; then grep -c . "$1" || true; else printf '0'; fi
}

install_qpc() {
  local tag n
  for tag in V1 V2 V4; do
    printf '  QPC %s\n' "$tag"
    if [ -d "$TMP/x-qpc-$tag" ]; then
      install_dir "$TMP/x-qpc-$tag"
    else
      n=$(grep -c "^QPC-$tag-" "$LIST" || true)
      ok "${n:-0} kept from the last installation"
    fi
  done
}

# sort_list: the installed font list sorted, without repeats and without empty lines.
sort_list() {
  LC_ALL=C sort -u "$LIST" > "$TMP/list-sorted"
  sed -e '/^$/d' "$TMP/list-sorted" > "$LIST"
}

# register_listed: the listed fonts switched on at the persistent scope, where an earlier
# installer had switched them off while replacing them.
register_listed() {
  listed_names > "$TMP/listed"
  font_js urls 2 "$FONTS" "$TMP/listed" 1 > /dev/null || true
}

forget_missing() {
  local n
  n=$(font_js forget "$FONTS") || n=0
  case "$n" in '' | *[!0-9]*) n=0 ;; esac
  if [ "$n" -gt 0 ]; then
    printf '  removed %s registrations of missing font files\n' "$n"
  else
    printf '\n'
  fi
}

final_check() {
  local result
  result=$(font_js check "$FONTS") || result=
  case "$result" in
    yes*) ok "$(count_lines "$LIST") fonts in ~/Library/Fonts, Scheherazade New works" ;;
    *)
      warn "Scheherazade New is not active yet ($result). Restart the Mac and open Word again; if it stays, send the output of:"
      printf '    curl -fsSL %s/mac-check.sh | bash\n' "$SITE"
      ;;
  esac
}
