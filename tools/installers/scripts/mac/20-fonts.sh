
# ---- Font installation: a clean reinstall into ~/Library/Fonts.

@ILVEX_FONT_MANAGER_SH@

# scan_fonts: the system's fonts as "installed.txt" (background job of step 1).
scan_fonts() {
  if ! system_profiler SPFontsDataType -json > "$TMP/fonts.json" 2> /dev/null; then
    printf '{}' > "$TMP/fonts.json"
  fi
  font_js scan "$TMP/fonts.json" > "$TMP/installed.txt" || : > "$TMP/installed.txt"
}

# check_folders: every folder a fonts install writes can be written, or made, before anything
# is fetched or touched: ~/Library (where the new fonts are staged), the fonts folder, the
# support folder and the folder of the login agent.
check_folders() {
  local dir
  for dir in "$HOME/Library" "$FONTS" "$APP" "${AGENT%/*}"; do
    if ! writable "$dir"; then cannot_write "$dir"; fi
  done
}

# ---- The fonts as one transaction (the journal's layout is in journal.sh). TXN is "" before
# the work folder exists, "ready" while only the new fonts are staged, "open" once anything
# installed has been touched, "committed" after the commit.
TXN=
UNDONE_EN=
UNDONE_UZ=
UNDONE_RU=
UNDONE_AR=

# txn_prepare: the work folder where the new fonts are unpacked and checked, made new by this
# run and marked as the installer's (the run that is gone before it left none: journal_recover).
txn_prepare() {
  mkdir "$WORK" 2> /dev/null || fail_during "making the folder $WORK"
  TXN=ready
  printf 'Ilvex Setup work folder\n' | write_new "$WORK_MARK" || fail_writing "writing into $WORK" "$WORK"
}

# no_room DIR: the volume of DIR has no room left: no file can be made there (no free inode),
# or it cannot take 1 MiB more.
no_room() {
  local probe status=1
  probe=$(mktemp "$1/.ilvex-room.XXXXXX" 2> /dev/null) || return 0
  dd if=/dev/zero of="$probe" bs=65536 count=16 2> /dev/null || status=0
  rm -f "$probe"
  return "$status"
}

# fail_writing WHAT DIR: a write into DIR failed: the run stops with "There is no room left on
# the disk of DIR" when its volume is full (looked at now, before the rollback frees room), else
# with "Failed during: WHAT".
fail_writing() {
  if [ -d "$2" ] && no_room "$2"; then disk_full "$2"; fi
  fail_during "$1"
}

# txn_begin: from here on the journal tells how to put the previous installation back.
txn_begin() {
  mkdir "$WORK/old" "$WORK/saved" 2> /dev/null || fail_writing "making the folders in $WORK" "$WORK"
  write_new "$WORK/placed" < /dev/null || fail_writing "writing the journal $WORK/placed" "$WORK"
  write_new "$WORK/moves" < /dev/null || fail_writing "writing the journal $WORK/moves" "$WORK"
  printf 'open %s\n' "$$" | write_new "$WORK/journal" ||
    fail_writing "writing the journal $WORK/journal" "$WORK"
  TXN=open
}

# journal_move FROM TO: moves a file or folder aside, written in the journal first.
journal_move() {
  printf '%s\t%s\n' "$1" "$2" | append_own "$WORK/moves" || return 1
  mv -f "$1" "$2" 2> /dev/null
}

# journal_save KEY: the installed file KEY stands for (journal.sh) is moved into the journal
# before this run writes it anew (a link as the link itself). Only the first time counts. A
# folder in its place is nothing this installer made.
journal_save() {
  local path
  path=$(saved_path "$1")
  if [ -d "$path" ] && [ ! -L "$path" ]; then fail_during "replacing $path: a folder stands in its place"; fi
  journal_keep "$1" || fail_writing "moving $path into $WORK" "$WORK"
}

# journal_keep KEY: the same, failing instead of stopping the run.
journal_keep() {
  local key=$1 path
  path=$(saved_path "$key")
  if [ -e "$WORK/saved/$key" ] || [ -L "$WORK/saved/$key" ] || [ -e "$WORK/saved/$key.absent" ]; then
    return 0
  fi
  if [ -d "$path" ] && [ ! -L "$path" ]; then return 1; fi
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then
    write_new "$WORK/saved/$key.absent" < /dev/null
  else
    mv -f "$path" "$WORK/saved/$key" 2> /dev/null
  fi
}

# txn_commit: the new installation is complete: the previous one, kept until now, goes. The
# registrations of the copies moved out of the home folder's other places are forgotten next,
# in the final check's run of the font manager.
txn_commit() {
  printf 'commit\n' | append_own "$WORK/journal" ||
    fail_writing "writing the journal $WORK/journal" "$WORK"
  TXN=committed
  remove_folder "$WORK" || true
}

# undo_fonts: on every way out before the commit, the previous installation comes back; the
# outcome, in the four languages, goes to UNDONE_EN, _UZ, _RU and _AR for the failure report.
# shellcheck disable=SC2317 # reached through the traps
undo_fonts() {
  case "$TXN" in
    ready)
      remove_folder "$WORK"
      UNDONE_EN="Nothing was changed."
      UNDONE_UZ="Ҳеч нарса ўзгартирилмади."
      UNDONE_RU="Ничего не изменено."
      UNDONE_AR="لم يتغيّر شيء."
      ;;
    open)
      if journal_rollback 2> /dev/null; then
        UNDONE_EN="The previous installation was put back."
        UNDONE_UZ="Олдинги ўрнатиш қайта тикланди."
        UNDONE_RU="Прежняя установка восстановлена."
        UNDONE_AR="أُعيد التثبيت السابق كما كان."
      else
        UNDONE_EN="The previous installation could not be put back completely: run the installer again."
        UNDONE_UZ="Олдинги ўрнатишни тўлиқ тиклаб бўлмади: ўрнатувчини қайта ишга туширинг."
        UNDONE_RU="Прежнюю установку не удалось восстановить полностью: запустите установщик ещё раз."
        UNDONE_AR="تعذّرت استعادة التثبيت السابق بالكامل: أعد تشغيل المثبّت."
      fi
      ;;
    '')
      if want fonts; then
        UNDONE_EN="Nothing was changed."
        UNDONE_UZ="Ҳеч нарса ўзгартирилмади."
        UNDONE_RU="Ничего не изменено."
        UNDONE_AR="لم يتغيّر شيء."
      fi
      ;;
  esac
  TXN=
}

# free_kb DIR: the free space of the volume of DIR in KiB, or nothing when df cannot tell.
free_kb() {
  local kb
  kb=$(df -Pk "$1" 2> /dev/null | awk 'NR == 2 { print $4 }')
  case "$kb" in '' | *[!0-9]*) kb= ;; esac
  printf '%s' "$kb"
}

# room_for DIR BYTES: the volume of DIR has room for BYTES and a margin (a tenth more, and
# 64 MiB), or df cannot tell. NEED_KB and FREE_KB become the figures.
NEED_KB=0
FREE_KB=
room_for() {
  FREE_KB=$(free_kb "$1")
  NEED_KB=$(($2 / 1024 + $2 / 10240 + 65536))
  [ -z "$FREE_KB" ] || [ "$FREE_KB" -ge "$NEED_KB" ]
}

# need_room DIR BYTES: the run stops, nothing changed, unless room_for finds the room.
need_room() {
  local free need
  if room_for "$1" "$2"; then return 0; fi
  need=$(((NEED_KB + 1023) / 1024))
  free=$((FREE_KB / 1024))
  stop_with "Not enough free space on the disk: the fonts need $need MB, $free MB are free. Nothing was changed." \
    "Not enough free space on the disk: the fonts need $need MB, $free MB are free. Nothing was changed. Free some space and run the installer again." \
    "Дискда жой етарли эмас: шрифтларга $need МБ керак, бўш жой $free МБ. Ҳеч нарса ўзгартирилмади. Жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Недостаточно места на диске: шрифтам нужно $need МБ, свободно $free МБ. Ничего не изменено. Освободите место и запустите установщик ещё раз." \
    "لا توجد مساحة كافية على القرص: تحتاج الخطوط إلى $need ميغابايت والمتاح $free ميغابايت. لم يتغيّر شيء. أفرغ بعض المساحة وأعد تشغيل المثبّت."
}

# unpack_one PACKAGE: unpacks one package beside ~/Library/Fonts and checks what came out; no
# file it writes may grow past a package's bound, whatever its archive announced. Status 3:
# the disk had no room for it.
unpack_one() {
  local out status=0 dir
  dir="$WORK/$(package_folder "$1")"
  ulimit -f $((PACKAGE_MAX / 1024)) 2> /dev/null || true
  mkdir -p "$dir" 2> /dev/null || return 3
  # Only the fonts and their index are used: nothing else of the archive is written.
  out=$(unzip -q -o "$TMP/$1.zip" 'fonts/*' fonts-index.txt -d "$dir" 2>&1) || status=$?
  if [ "$status" -eq 11 ] && [ ! -e "$dir/fonts-index.txt" ]; then
    # A package without an index: unzip says that one of the names it was given matched nothing.
    status=0
    out=$(printf '%s\n' "$out" | grep -v 'filename not matched' || true)
  fi
  say "$out"
  case "$out" in
    *"No space left"* | *"disk full"* | *"Disc quota"* | *"Disk quota"*) return 3 ;;
  esac
  if [ "$status" -ne 0 ]; then return "$status"; fi
  unpacked_as_listed "$1"
}

# unpacked_as_listed PACKAGE: every file that unpacking made is a plain file that the archive
# lists under that very name and with that very size, no font above FONT_MAX: unzip rewrites
# names it finds unsafe ("fonts/../../x.ttf" becomes "fonts/x.ttf") and writes what the data
# holds, whatever size the listing claims.
unpacked_as_listed() {
  local dir odd fault
  dir="$WORK/$(package_folder "$1")"
  odd=$(cd "$dir" && find . ! -type d ! -type f | sed -n 1p)
  if [ -n "$odd" ]; then
    warn "$(published_name "$1.zip"): ${odd#./} is no plain file"
    return 1
  fi
  fault=$({
    LC_ALL=C unzip -Z -T "$TMP/$1.zip" 2> /dev/null | LC_ALL=C awk '
      $2 !~ /^[0-9]+[.][0-9]+$/ || $4 !~ /^[0-9]+$/ { next }
      substr($1, 1, 1) == "d" { next }
      {
        entry = $0
        sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", entry)
        printf "L %d %s\n", $4, entry
      }'
    (cd "$dir" && find . -type f -exec wc -c {} + 2> /dev/null) | LC_ALL=C awk '
      {
        size = $1
        path = $0
        sub(/^ *[0-9]+ /, "", path)
      }
      substr(path, 1, 2) == "./" { printf "U %d %s\n", size, substr(path, 3) }'
  } | LC_ALL=C awk -v font_max="$FONT_MAX" '
    { name = $0; sub(/^[LU] [0-9]+ /, "", name) }
    $1 == "L" { listed[name] = $2; next }
    !(name in listed) { print name " is not in its listing"; exit }
    listed[name] != $2 { print name " unpacked to " $2 " bytes, its listing says " listed[name]; exit }
    name ~ /^fonts\// && $2 > font_max { print name " is larger than " font_max / 1048576 " MiB"; exit }')
  if [ -z "$fault" ]; then return 0; fi
  warn "$(published_name "$1.zip"): $fault"
  return 1
}

# font_bytes: the size of the unpacked fonts that are to be installed.
font_bytes() {
  find "$WORK" -mindepth 3 -maxdepth 3 -path "$WORK/x-*/fonts/*" -type f \
    \( -name '*.ttf' -o -name '*.otf' \) -exec wc -c {} + 2> /dev/null |
    awk '$2 != "total" { s += $1 } END { printf "%d", s }'
}

# unpack_failed PACKAGE STATUS: a package that could not be unpacked is a damaged one: without
# the main package the run stops; a QPC version keeps its installed fonts. A full disk is no
# damage: the run stops, nothing changed.
unpack_failed() {
  local tag
  if [ "$2" -eq 3 ]; then disk_full "$WORK"; fi
  tag=$(tag_of "$1")
  if [ -z "$tag" ]; then
    warn "$(published_name "$1") could not be unpacked"
    stop_damaged_main
  fi
  rm -rf "${WORK:?}/$(package_folder "$1")" "$TMP/$1.zip"
  KEEP="$KEEP $tag"
  warn "QPC $tag could not be unpacked; the fonts installed before are kept"
}

# unpack_early NAME: a package that passed its checks while others still download is unpacked
# at once, when the work folder's volume has room for it; what unpacking said and its status
# wait in "early-<id>.out" and "early-<id>" for unpack_packages.
unpack_early() {
  local id=${1%.zip} n status=0
  [ -d "$WORK" ] || return 0
  IFS= read -r n < "$TMP/unpacked-$id" 2> /dev/null || return 0
  room_for "$WORK" "$n" || return 0
  (unpack_one "$id") > "$TMP/early-$id.out" 2>&1 || status=$?
  printf '%s\n' "$status" > "$TMP/early-$id"
}

# unpack_packages: every package obtained and not unpacked early, unpacked in parallel beside
# the font scan into the work folder beside ~/Library/Fonts, once its volume has room for them
# all; the fonts are moved from there, so the fonts folder needs no more room unless it lies on
# another volume. What the early unpacking said is said here, in the packages' order.
unpack_packages() {
  local pkg n bytes=0 running="" job status
  for pkg in $(package_ids); do
    if [ -e "$TMP/$pkg.zip" ] && [ ! -f "$TMP/early-$pkg" ]; then
      n=0
      IFS= read -r n < "$TMP/unpacked-$pkg" || true
      bytes=$((bytes + ${n:-0}))
    fi
  done
  need_room "$WORK" "$bytes"
  for pkg in $(package_ids); do
    if [ -f "$TMP/early-$pkg" ]; then
      running="$running $pkg:early"
    elif [ -e "$TMP/$pkg.zip" ]; then
      unpack_one "$pkg" &
      running="$running $pkg:$!"
    fi
  done
  wait "$SCAN_JOB" || true
  for job in $running; do
    status=0
    if [ "${job#*:}" = early ]; then
      cat "$TMP/early-${job%%:*}.out"
      IFS= read -r status < "$TMP/early-${job%%:*}" || status=1
    else
      wait "${job#*:}" || status=$?
    fi
    if [ "$status" -ne 0 ]; then unpack_failed "${job%%:*}" "$status"; fi
  done
  if [ -d "$FONTS" ] && ! same_volume "$FONTS" "$WORK"; then
    need_room "$FONTS" "$(font_bytes)"
  fi
}

# same_volume DIR DIR: both folders are on one file system, as df names it; one df for both.
same_volume() {
  df -Pk "$1" "$2" 2> /dev/null | awk 'NR == 2 { a = $1 } NR == 3 { b = $1 } END { exit !(NR == 3 && a == b) }'
}

word_running() {
  pgrep -x "Microsoft Word" > /dev/null 2>&1
}

# close_word: a running Word is asked to quit, and the install waits until it has gone, looking
# a few times a second, for at most WORD_QUIT_WAIT seconds (Word may be asking to save a
# document); then it goes on either way.
WORD_QUIT_WAIT=10
close_word() {
  local tries
  if ! word_running; then return 0; fi
  warn "Word is closed for the installation"
  printf '%s\n' "    Word ёпилади" "    Word будет закрыт" "    سيُغلق Word أثناء التثبيت"
  osascript -e 'quit app "Microsoft Word"' > /dev/null 2>&1 || true
  tries=$((WORD_QUIT_WAIT * 4))
  while [ "$tries" -gt 0 ] && word_running; do
    sleep 0.25
    tries=$((tries - 1))
  done
}

# old_fonts: splits the previous list: the entries of the QPC versions kept go to "list-kept",
# the paths of the other fonts still in ~/Library/Fonts to "old-paths" (once each).
old_fonts() {
  local entry tag
  while IFS= read -r entry; do
    # Most runs keep no version: then no entry needs its version looked at.
    if [ -n "$KEEP" ]; then
      case "$entry" in
        "$PAGE_PREFIX"*-*)
          tag=${entry#"$PAGE_PREFIX"}
          tag=${tag%%-*}
          if kept "$tag"; then
            printf '%s\n' "$entry" >&3
            continue
          fi
          ;;
      esac
    fi
    # A folder of that name is nothing this installer put there.
    if [ -d "$FONTS/$entry" ] && [ ! -L "$FONTS/$entry" ]; then continue; fi
    if [ -e "$FONTS/$entry" ] || [ -L "$FONTS/$entry" ]; then printf '%s\n' "$FONTS/$entry"; fi
  done < "$TMP/listed" 3> "$TMP/list-kept" | LC_ALL=C sort -u > "$TMP/old-paths"
}

# still_there FILE: one of the paths listed in FILE is still there. On a volume that ignores
# case two entries may name one file, which the first move takes along.
still_there() {
  local path
  while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then return 0; fi
  done < "$1"
  return 1
}

# remove_previous: the previous installation is set aside, not deleted: the agent is stopped
# (its file stays until the new one replaces it), the session registrations are dropped, and
# the legacy folder and the listed fonts move into the journal's folder.
remove_previous() {
  launchctl bootout "gui/$(id -u)/$LABEL" > /dev/null 2>&1 || true
  installed_names "$TMP/listed-bad" > "$TMP/listed"
  if [ -s "$TMP/listed-bad" ]; then
    warn "fonts.txt: $(cat "$TMP/listed-bad") lines that are no file names were skipped"
  fi
  txn_begin
  session_off "$TMP/listed"
  if [ -d "$LEGACY" ]; then
    journal_move "$LEGACY" "$WORK/legacy" || fail_during "moving $LEGACY into $WORK"
  fi
  old_fonts
  if ! move_all "$WORK/old" "$TMP/old-paths" 2> /dev/null && still_there "$TMP/old-paths"; then
    fail_during "moving the previous fonts from $FONTS into $WORK/old"
  fi
  mkdir -p "$APP" "$FONTS" || fail_writing "making the folders $APP and $FONTS" "$HOME/Library"
  : > "$TMP/list-new"
}

# move_aside PATH: an older copy in the home folder goes to the old-fonts folder, never over a
# file already there (free_path, shared with the add-in step, picks a free name). A link moves
# as the link itself. Fails when it could not be moved. The journal has the move, and the
# path its registration is forgotten for once the install is complete.
move_aside() {
  local path=$1 dest
  mkdir -p "$OLD" 2> /dev/null || return 1
  dest=$(free_path "$OLD" "${path##*/}")
  journal_move "$path" "$dest" || return 1
  printf '%s\n' "$path" >> "$TMP/moved"
  warn "old copy moved to ~/Ornavel-old-fonts: $path"
}

# duplicates DIR: other copies of the package's fonts (by PostScript name, from the scan taken
# at the start) are moved aside in the home folder or, outside it, used instead.
duplicates() {
  local dir=$1 file path tab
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
  tab=$(printf '\t')
  while IFS=$tab read -r file path; do
    if [ -z "$file" ] || [ ! -e "$path" ]; then continue; fi
    if [ "$path" = "$FONTS/$file" ]; then continue; fi
    case "$path" in
      "$OLD"/* | "$WORK"/*) ;;
      "$FONTS"/*) move_aside "$path" || true ;;
      "$HOME/Library"/*)
        # Another program's own copy: taking it would break that program.
        warn "$file: another program's copy ($path) is left where it is"
        ;;
      "$HOME"/*) move_aside "$path" || true ;;
      *)
        warn "$file: already installed for all users ($path), using that copy"
        printf '%s\n' "$file" >> "$TMP/skip"
        ;;
    esac
  done < "$TMP/pairs"
}

# clear_way FONT: the place of a package font in ~/Library/Fonts is free for our copy. The
# previous installation's fonts are set aside by now, so whatever is left there under that name
# is not ours: the same bytes are taken over as they are (status 2: nothing to move in); a link
# (never written through) or a different font is moved aside. Fails when it cannot be moved; a
# folder stays, and the move into the folder fails on it.
clear_way() {
  local dest="$FONTS/${1##*/}"
  if [ ! -L "$dest" ]; then
    if [ ! -e "$dest" ]; then return 0; fi
    if [ -f "$dest" ] && cmp -s "$1" "$dest"; then return 2; fi
    if [ -d "$dest" ]; then return 0; fi
  fi
  if move_aside "$dest"; then return 0; fi
  warn "${1##*/}: a file of that name in ~/Library/Fonts could not be moved aside; this font is not installed"
  return 1
}

# install_dir DIR: installs one unpacked package and reports it. The fonts move into place
# with one batch of moves; their names are in the journal first.
install_dir() {
  local dir=$1 f skipped copied=0 way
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
  # As few commands a font as can be, with the lists opened once for the whole package: the
  # place of a font is usually free, and clear_way runs only where something is in the way.
  for f in "$dir"/fonts/*.ttf "$dir"/fonts/*.otf; do
    # Only plain files: a link inside an archive could point anywhere.
    if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
    if [ -e "$FONTS/${f##*/}" ] || [ -L "$FONTS/${f##*/}" ]; then
      way=0
      clear_way "$f" || way=$?
      case "$way" in
        0) ;;
        2)
          printf '%s\n' "${f##*/}" >&4
          copied=$((copied + 1))
          continue
          ;;
        *) continue ;;
      esac
    fi
    printf '%s\n' "$f" >&3
    printf '%s\n' "${f##*/}" >&4
    copied=$((copied + 1))
  done 3> "$TMP/new-paths" 4>> "$TMP/list-new"
  sed -e 's|.*/||' "$TMP/new-paths" | append_own "$WORK/placed" ||
    fail_writing "writing the journal $WORK/placed" "$WORK"
  move_all "$FONTS" "$TMP/new-paths" || fail_writing "moving the new fonts into $FONTS" "$FONTS"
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
  local tag n dir
  for tag in $(page_tags); do
    printf '  QPC %s\n' "$tag"
    dir="$WORK/$(package_folder "$(page_id "$tag")")"
    if [ -d "$dir" ]; then
      install_dir "$dir"
    else
      n=$(grep -c "^$(page_prefix "$tag")" "$TMP/list-kept" || true)
      ok "${n:-0} kept from the last installation"
    fi
  done
}

# place_list: the new installed font list, sorted, without repeats and without empty lines,
# replaces the previous one (kept in the journal) by a rename: never written through a link.
place_list() {
  journal_save list
  LC_ALL=C sort -u "$TMP/list-kept" "$TMP/list-new" | sed -e '/^$/d' | write_new "$LIST" ||
    fail_writing "writing $LIST" "$APP"
}

# installed_names BAD: the names of the installed font list (listed_names); a link or a second
# name in its place lists nothing of this installer.
installed_names() {
  if own_file "$LIST"; then
    listed_names "$LIST" "$1"
  else
    : > "$1"
  fi
}

# register_listed: in one run of the font manager, the listed fonts are switched on at the
# persistent scope, where an earlier installer had switched them off while replacing them, and
# then the registrations of fonts under ~/Library/Fonts whose files are gone are forgotten.
register_listed() {
  local n
  installed_names "$TMP/listed-bad" > "$TMP/listed"
  n=$(font_js urls 2 "$FONTS" "$TMP/listed" 1 + forget "$FONTS") || n=0
  case "$n" in '' | *[!0-9]*) n=0 ;; esac
  if [ "$n" -gt 0 ]; then
    printf '  removed %s registrations of missing font files\n' "$n"
  else
    printf '\n'
  fi
}

# final_check: the copies moved to the old-fonts folder were registered fonts wherever they
# were: their registrations (of files now gone) are forgotten at both scopes first, in the same
# run of the font manager as the check.
final_check() {
  local result
  if [ -s "$TMP/moved" ]; then
    result=$(font_js paths "$TMP/moved" + check "$FONTS") || result=
  else
    result=$(font_js check "$FONTS") || result=
  fi
  case "$result" in
    yes*) ok "$(count_lines "$LIST") fonts in ~/Library/Fonts, Scheherazade New works" ;;
    *)
      warn "Scheherazade New is not active yet ($result). Restart the Mac and open Word again; if it stays, send the output of:"
      printf '    curl -fsSL %s/mac-check.sh | bash\n' "$SITE"
      ;;
  esac
}
