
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

# listed_names: the entries of fonts.txt that name a file directly in ~/Library/Fonts, a
# trailing carriage return cut off. A line that cannot be such a name (a folder part, "." or
# "..", longer than the 255 bytes of a file name) is never acted upon: it could reach outside
# the folder or make every later deletion fail. Their number goes to "listed-bad".
listed_names() {
  : > "$TMP/listed-bad"
  if [ ! -f "$LIST" ]; then return 0; fi
  LC_ALL=C awk -v bad="$TMP/listed-bad" '
    { sub(/\r$/, "") }
    $0 == "" { next }
    $0 == "." || $0 == ".." || index($0, "/") || length($0) > 255 { n++; next }
    { print }
    END { if (n) print n > bad }' "$LIST"
}

# free_kb DIR: the free space of the volume of DIR in KiB, or nothing when df cannot tell.
free_kb() {
  local kb
  kb=$(df -Pk "$1" 2> /dev/null | awk 'NR == 2 { print $4 }')
  case "$kb" in '' | *[!0-9]*) kb= ;; esac
  printf '%s' "$kb"
}

# need_room DIR BYTES: the run stops, nothing changed, unless the volume of DIR has room for
# BYTES and a margin (a tenth more, and 64 MiB).
need_room() {
  local free need
  free=$(free_kb "$1")
  if [ -z "$free" ]; then return 0; fi
  need=$(($2 / 1024 + $2 / 10240 + 65536))
  if [ "$free" -ge "$need" ]; then return 0; fi
  need=$(((need + 1023) / 1024))
  free=$((free / 1024))
  stop_with "Not enough free space on the disk: the fonts need $need MB, $free MB are free. Nothing was changed." \
    "Not enough free space on the disk: the fonts need $need MB, $free MB are free. Nothing was changed. Free some space and run the installer again." \
    "Дискда жой етарли эмас: шрифтларга $need МБ керак, бўш жой $free МБ. Ҳеч нарса ўзгартирилмади. Жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Недостаточно места на диске: шрифтам нужно $need МБ, свободно $free МБ. Ничего не изменено. Освободите место и запустите установщик ещё раз." \
    "لا توجد مساحة كافية على القرص: تحتاج الخطوط إلى $need ميغابايت والمتاح $free ميغابايت. لم يتغيّر شيء. أفرغ بعض المساحة وأعد تشغيل المثبّت."
}

# font_bytes: the size of the unpacked fonts that are to be installed.
font_bytes() {
  find "$TMP" -mindepth 3 -maxdepth 3 -path "$TMP/x-*/fonts/*" -type f \
    \( -name '*.ttf' -o -name '*.otf' \) -exec wc -c {} + 2> /dev/null |
    awk '$2 != "total" { s += $1 } END { printf "%d", s }'
}

# unpack_one PACKAGE: unpacks one package; no file it writes may grow past a package's bound,
# whatever its archive announced.
unpack_one() {
  ulimit -f $((PACKAGE_MAX / 1024)) 2> /dev/null || true
  mkdir -p "$TMP/x-$1" && held unzip -q -o "$TMP/$1.zip" -d "$TMP/x-$1"
}

# unpack_failed PACKAGE: a package that could not be unpacked is a damaged one: without the
# main package the run stops; a QPC version keeps its installed fonts.
unpack_failed() {
  local tag
  if [ "$1" = main ]; then
    warn "$(published_name main.zip) could not be unpacked"
    stop_without_main
  fi
  tag=${1#qpc-}
  rm -rf "$TMP/x-$1" "$TMP/$1.zip"
  KEEP="$KEEP $tag"
  warn "QPC $tag could not be unpacked; the fonts installed before are kept"
}

# unpack_packages: every package obtained, unpacked in parallel beside the font scan, once the
# temporary folder has room for them all; then the home folder must have room for the fonts.
unpack_packages() {
  local pkg n bytes=0 running="" job
  for pkg in main qpc-V1 qpc-V2 qpc-V4; do
    if [ -e "$TMP/$pkg.zip" ]; then
      n=0
      IFS= read -r n < "$TMP/unpacked-$pkg" || true
      bytes=$((bytes + ${n:-0}))
    fi
  done
  need_room "$TMP" "$bytes"
  for pkg in main qpc-V1 qpc-V2 qpc-V4; do
    if [ -e "$TMP/$pkg.zip" ]; then
      unpack_one "$pkg" &
      running="$running $pkg:$!"
    fi
  done
  wait "$SCAN_JOB" || true
  for job in $running; do
    if ! wait "${job#*:}"; then unpack_failed "${job%%:*}"; fi
  done
  if [ -d "$FONTS" ]; then need_room "$FONTS" "$(font_bytes)"; else need_room "$HOME" "$(font_bytes)"; fi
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
  if [ -s "$TMP/listed-bad" ]; then
    warn "fonts.txt: $(cat "$TMP/listed-bad") lines that are no file names were skipped"
  fi
  if [ -f "$LIST" ]; then
    font_js urls 3 "$FONTS" "$TMP/listed" 0 > /dev/null || true
  fi
  if [ -d "$LEGACY" ]; then
    font_js folder 3 "$LEGACY" > /dev/null || true
    rm -rf "$LEGACY"
  fi
  delete_listed
  mkdir -p "$APP" "$FONTS"
  # Written anew, never through a link in its place.
  rm -f "$LIST"
  cat "$TMP/list-kept" > "$LIST"
}

# move_aside PATH: an older copy in the home folder goes to the old-fonts folder, never over a
# file already there (free_path, shared with the add-in step, picks a free name). A link moves
# as the link itself. Fails when it could not be moved.
move_aside() {
  local path=$1 dest
  mkdir -p "$OLD" 2> /dev/null || return 1
  dest=$(free_path "$OLD" "${path##*/}")
  mv "$path" "$dest" 2> /dev/null || return 1
  warn "old copy moved to ~/Ornavel-old-fonts: $path"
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
      "$HOME"/*) move_aside "$path" || true ;;
      *)
        warn "$file: already installed for all users ($path), using that copy"
        printf '%s\n' "$file" >> "$TMP/skip"
        ;;
    esac
  done < "$TMP/pairs"
}

# clear_way FONT: the place of a package font in ~/Library/Fonts is free for our copy. The
# previous installation's fonts are gone by now, so whatever is left there under that name is
# not ours: the same bytes are taken over as they are; a link (never written through) or a
# different font is moved aside. Fails when it cannot be moved; a folder is left to the copy.
clear_way() {
  local dest="$FONTS/${1##*/}"
  if [ ! -L "$dest" ]; then
    if [ ! -f "$dest" ] || cmp -s "$1" "$dest"; then return 0; fi
  fi
  if move_aside "$dest"; then return 0; fi
  warn "${1##*/}: a file of that name in ~/Library/Fonts could not be moved aside; this font is not installed"
  return 1
}

# install_dir DIR: installs one unpacked package and reports it.
install_dir() {
  local dir=$1 f skipped copied
  local -a files
  files=()
  # Only a real folder: a link in its place could lead anywhere.
  if [ ! -d "$dir/fonts" ] || [ -L "$dir/fonts" ]; then return 0; fi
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
    if [ -f "$f" ] && [ ! -L "$f" ] && clear_way "$f"; then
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
