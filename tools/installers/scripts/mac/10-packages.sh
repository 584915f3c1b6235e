
# ---- Font packages: every package is fetched (or taken from the offline folder) and tested
# before anything installed is touched.

PACKAGES="main.zip qpc-V1.zip qpc-V2.zip qpc-V4.zip"
RANGE=16777216

# curl's option to retry on every error, where it has one (retry_all).
RETRY_ALL=

# Background jobs of the download step, in package order, and the system font scan.
PKG_JOBS=
SCAN_JOB=

# tag_of NAME: "qpc-V1.zip" -> "V1".
tag_of() {
  local tag=${1#qpc-}
  printf '%s' "${tag%.zip}"
}

# published_name NAME: the file name on the sites and in the offline folder.
published_name() {
  case "$1" in
    main.zip) printf 'Ornavel-fonts.zip' ;;
    *) printf 'Ornavel-QPC-%s-fonts.zip' "$(tag_of "$1")" ;;
  esac
}

# range_url NAME: where the ranges of the package come from.
range_url() {
  case "$1" in
    main.zip) printf '%s/fonts/%s' "$SITE" "$(published_name "$1")" ;;
    *) printf '%s/%s' "$REL" "$(published_name "$1")" ;;
  esac
}

# fallback_urls NAME: the whole-file sources, one per line, in order. The mirror serves only
# the main package.
fallback_urls() {
  local file
  file=$(published_name "$1")
  case "$1" in
    main.zip) printf '%s/fonts/%s\n%s/fonts/%s\n' "$SITE" "$file" "$MIRROR" "$file" ;;
    *) printf '%s/%s\n%s/fonts/%s\n' "$REL" "$file" "$SITE" "$file" ;;
  esac
}

unchanged() {
  [ -f "$TMP/unchanged" ] && grep -qxF "$1" "$TMP/unchanged"
}

kept() {
  case " $KEEP " in
    *" $1 "*) return 0 ;;
    *) return 1 ;;
  esac
}

# file_size FILE: its size in bytes (BSD and GNU wc both accept this form).
file_size() {
  local n
  n=$(wc -c < "$1")
  printf '%s' "$((n + 0))"
}

# sound_zip FILE: whether the archive passes unzip's own test.
sound_zip() {
  unzip -tq "$1" > /dev/null 2>&1
}

# No real font comes near FONT_MAX bytes, nor a package near PACKAGE_MAX bytes unpacked.
FONT_MAX=67108864
PACKAGE_MAX=1073741824

# package_fault NAME FILE: why a sound archive cannot be the package NAME, or nothing. Only
# plain files and folders are used (a link in a package could point anywhere, and unzip
# restores links); it must hold its fonts (the main package at least one, a QPC package its page
# fonts), none of them above FONT_MAX, and it must not unpack to more than PACKAGE_MAX. The
# listing gives each entry's type (the first letter of its mode; "?" where the archive records
# none), its size and its name. A fit package's unpacked size goes to "unpacked-<package>".
package_fault() {
  local name=$1 file=$2 fonts='^fonts/[^/]+[.](ttf|otf)$' fault
  case "$name" in
    qpc-*) fonts="^fonts/QPC-$(tag_of "$name")-p[^/]*[.]ttf\$" ;;
  esac
  fault=$(LC_ALL=C unzip -Z -T "$file" 2> /dev/null | LC_ALL=C awk -v fonts="$fonts" \
    -v font_max="$FONT_MAX" -v max="$PACKAGE_MAX" -v out="$TMP/unpacked-${name%.zip}" '
    $2 !~ /^[0-9]+[.][0-9]+$/ || $4 !~ /^[0-9]+$/ { next }
    {
      kind = substr($1, 1, 1)
      entry = $0
      sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", entry)
    }
    kind != "-" && kind != "d" && kind != "?" {
      if (odd == "") odd = entry
      next
    }
    { total += $4 }
    kind != "d" && entry ~ /^fonts\/[^\/]+[.](ttf|otf)$/ && $4 > font_max && big == "" { big = entry }
    kind != "d" && entry ~ fonts { n++ }
    END {
      if (odd != "") print "it holds " odd ", which is no plain file or folder"
      else if (big != "") print big " is larger than " font_max / 1048576 " MiB"
      else if (total > max) print "it unpacks to more than " max / 1048576 " MiB"
      else if (n == 0) print "it holds none of its fonts"
      else printf "%d\n", total > out
    }')
  printf '%s' "$fault"
}

# usable_package NAME FILE [quiet]: the archive is sound and fit to be the package. Why a sound
# archive is not fit is a warning unless told to be quiet.
usable_package() {
  local fault
  sound_zip "$2" || return 1
  fault=$(package_fault "$1" "$2")
  if [ -z "$fault" ]; then return 0; fi
  if [ -z "${3:-}" ]; then warn "$(published_name "$1"): $fault"; fi
  return 1
}

# qpc_count TAG: the number of the version's page fonts in ~/Library/Fonts.
qpc_count() {
  local n=0 f
  for f in "$FONTS/QPC-$1-p"*.ttf; do
    if [ -f "$f" ]; then n=$((n + 1)); fi
  done
  printf '%s' "$n"
}

# head_line NAME URL: "<name> <size> <etag>" from the headers of the last answer carrying them.
head_line() {
  local headers="" size etag
  # A failed HEAD gives no size: curl prints an error answer's headers too, and the length of
  # a 404 page would otherwise be fetched in ranges and stored as the package's state.
  if headers=$(site_curl -fsIL "$2" 2> /dev/null); then
    headers=$(printf '%s\n' "$headers" | tr -d '\r')
  else
    headers=
  fi
  size=$(printf '%s\n' "$headers" | awk 'tolower($1) == "content-length:" { s = $2 } END { print s }')
  etag=$(printf '%s\n' "$headers" | awk 'tolower($1) == "etag:" { e = $2 } END { print e }')
  case "$size" in
    '' | *[!0-9]*) size=0 ;;
  esac
  # A value with leading zeros must not be read as octal by the shell's arithmetic.
  size=$(printf '%s' "$size" | sed -e 's/^0*//')
  printf '%s %s %s' "$1" "${size:-0}" "$etag"
}

# plan_package NAME URL: sizes the package (from its headers, asked for by fetch_all) and
# queues its ranges, unless an unchanged QPC package with all its fonts in place makes
# fetching it needless.
plan_package() {
  local name=$1 url=$2 line="" size tag from i=0
  # The line may end in a blank (no ETag), which must stay: IFS is emptied for the read.
  IFS= read -r line < "$TMP/head-${name%.zip}" || true
  printf '%s\n' "$line" >> "$TMP/heads"
  size=${line#"$name" }
  size=${size%% *}
  case "$name" in
    qpc-*)
      tag=${name#qpc-}
      tag=${tag%.zip}
      if [ "$size" -gt 0 ] && [ -f "$STATE" ] && grep -qxF "$line" "$STATE" &&
        [ "$(qpc_count "$tag")" -eq 604 ]; then
        printf '%s\n' "$tag" >> "$TMP/unchanged"
        return 0
      fi
      ;;
  esac
  from=0
  while [ "$from" -lt "$size" ]; do
    printf '%s %s.%03d %s-%s\n' "$url" "$TMP/$name" "$i" "$from" $((from + RANGE - 1)) >> "$TMP/parts"
    i=$((i + 1))
    from=$((i * RANGE))
  done
  printf '%s %s\n' "$name" "$size" >> "$TMP/sizes"
}

# retry_all: "--retry-all-errors" where curl knows it. The curl of macOS 11 (7.64) does not and
# would refuse every download for it; there curl retries its transient errors only.
retry_all() {
  if curl --retry-all-errors -V > /dev/null 2>&1; then printf '%s' --retry-all-errors; fi
}

# fetch_parts: one download per line of "parts", eight at a time across all packages, started
# in the order of the lines. Each of eight workers takes the next line that no other has taken:
# a line is taken by making its folder in "taken", which only one worker can do.
fetch_parts() {
  local n=0
  [ -s "$TMP/parts" ] || return 0
  mkdir "$TMP/taken"
  while [ "$n" -lt 8 ]; do
    range_worker &
    n=$((n + 1))
  done
  wait || true
}

range_worker() {
  local n=0 line
  while IFS= read -r line; do
    if mkdir "$TMP/taken/$n" 2> /dev/null; then fetch_range "$line" || true; fi
    n=$((n + 1))
  done < "$TMP/parts"
}

# fetch_range LINE: one line of "parts", "<url> <piece> <from>-<to>"; the folder of the pieces
# may hold blanks, so the line is split at its first and last blank. A failed range leaves no
# piece. A server that ignores ranges answers with the whole file, which for a package of more
# than one range is larger than any range: curl refuses it at the first answer (or the piece
# comes out longer than its range), and the package goes to one whole download instead.
fetch_range() {
  local line=$1 url range piece from to out status=0
  url=${line%% *}
  range=${line##* }
  piece=${line#* }
  piece=${piece% *}
  from=${range%-*}
  to=${range#*-}
  if [ -d "${piece%.*}.whole" ]; then return 0; fi
  out=$(site_curl -fsSL --max-filesize "$RANGE" -r "$range" -o "$piece" "$url" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 63 ]; then
    # The retries follow a first try of their own, so that an answer refused for its size is
    # not asked for again: four more tries, two seconds apart, as for every download.
    sleep 2
    status=0
    out=$(site_curl -fsSL --retry 3 --retry-delay 2 ${RETRY_ALL:+"$RETRY_ALL"} \
      --max-filesize "$RANGE" -r "$range" -o "$piece" "$url" 2>&1) || status=$?
  fi
  if [ "$status" -eq 63 ] ||
    { [ "$status" -eq 0 ] && [ "$(file_size "$piece")" -gt $((to - from + 1)) ]; }; then
    rm -f "$piece"
    fetch_whole "${piece%.*}" "$url"
    return 0
  fi
  if [ "$status" -ne 0 ]; then
    rm -f "$piece"
    say "$out"
    return 1
  fi
}

# fetch_whole PACKAGE URL: the one whole download of a package whose server ignores ranges,
# made by the worker that noticed it first; the package's other ranges are dropped. It lands
# in "<package>.all", which the progress counts like the pieces and the join takes instead.
fetch_whole() {
  mkdir "$1.whole" 2> /dev/null || return 0
  held site_curl -fsSL --retry 4 --retry-delay 2 ${RETRY_ALL:+"$RETRY_ALL"} -o "$1.all" "$2" ||
    rm -f "$1.all"
}

# join_package NAME SIZE: the pieces joined in index order; kept only when whole and sound.
join_package() {
  local name=$1 size=$2 out="$TMP/$1"
  if [ -f "$out.all" ]; then
    rm -f "$out".[0-9][0-9][0-9]
    mv -f "$out.all" "$out"
  elif [ "$size" -gt 0 ]; then
    if cat "$out".[0-9][0-9][0-9] > "$out" 2> /dev/null; then
      rm -f "$out".[0-9][0-9][0-9]
    fi
  fi
  if [ -f "$out" ] && [ "$(file_size "$out")" = "$size" ] && usable_package "$name" "$out" quiet; then
    return 0
  fi
  rm -f "$out"
}

# ask_heads NAME URL NAME URL ...: the headers of all packages at once (each answer may take a
# redirect or two), into "head-<name>" for plan_package.
ask_heads() {
  while [ $# -ge 2 ]; do
    head_line "$1" "$2" > "$TMP/head-${1%.zip}" &
    shift 2
  done
  wait
}

# fetch_all NAME URL NAME URL ...: every package in ranges of 16 MiB; the packages are then
# joined and tested side by side.
fetch_all() {
  local name size
  : > "$TMP/parts"
  ask_heads "$@"
  while [ $# -ge 2 ]; do
    plan_package "$1" "$2"
    shift 2
  done
  fetch_parts
  while read -r name size; do
    join_package "$name" "$size" &
  done < "$TMP/sizes"
  wait
}

# fetch_zip NAME URL...: the package as a whole file from the first URL that gives a sound zip.
fetch_zip() {
  local name=$1 url
  shift
  for url in "$@"; do
    if held site_curl -fsSL --retry 4 --retry-delay 2 ${RETRY_ALL:+"$RETRY_ALL"} \
      -o "$TMP/$name" "$url" && usable_package "$name" "$TMP/$name"; then
      return 0
    fi
    warn "could not get a valid zip from $url"
  done
  rm -f "$TMP/$name"
  return 1
}

# take_zip NAME FILE: the offline folder's package, linked into the temporary folder.
take_zip() {
  local name=$1 file=$2 path target
  path="$SRC/$file"
  if [ -f "$path" ] && usable_package "$name" "$path"; then
    # The link must not depend on the folder it is made in.
    case "$path" in
      /*) target=$path ;;
      *) target="$PWD/$path" ;;
    esac
    ln -s "$target" "$TMP/$name"
    printf '%s %s local\n' "$name" "$(file_size "$path")" >> "$TMP/heads"
    return 0
  fi
  warn "no valid $file in $SRC"
  return 1
}

# get_package NAME: the whole-file fallback job of one package after the ranges.
get_package() {
  local name=$1 urls
  if [ -e "$TMP/$name" ]; then return 0; fi
  case "$name" in
    qpc-*) if unchanged "$(tag_of "$name")"; then return 0; fi ;;
  esac
  urls=$(fallback_urls "$name")
  # shellcheck disable=SC2086 # the URLs hold no blanks; one per word
  fetch_zip "$name" $urls
}

# mb_of_zips: megabytes of every package file and piece in the temporary folder so far. wc -c
# takes a regular file's size from the file system without reading it; with several files it
# adds a "total" line, which is left out.
mb_of_zips() {
  find "$TMP" -maxdepth 1 -type f -name '*.zip*' -exec wc -c {} + 2> /dev/null |
    awk '$2 != "total" { s += $1 } END { printf "%d", s / 1048576 }'
}

# mb_total: megabytes announced in "sizes", or "?" when it cannot be read.
mb_total() {
  if [ -r "$TMP/sizes" ]; then
    awk '{ s += $2 } END { printf "%d", s / 1048576 }' "$TMP/sizes"
  else
    printf '?'
  fi
}

# progress: one report of the download's progress.
progress() {
  local got total est="" left
  got=$(mb_of_zips)
  total=$(mb_total)
  got=${got:-0}
  # A server that sends more than it announced must not carry the report past 100 %.
  if [ "$total" != "?" ] && [ "$got" -gt "$total" ]; then got=$total; fi
  if [ "$total" != "?" ] && [ "$got" -gt 0 ] && [ "$total" -gt "$got" ]; then
    left=$(((SECONDS - DL0) * (total - got) / got))
    est=$(printf '· left ~%d:%02d' $((left / 60)) $((left % 60)))
  fi
  if [ -n "$UI" ]; then
    if [ "$total" != "?" ] && [ "$total" -gt 0 ]; then
      printf '@@pct %s %s / %s MB%s\n' $((got * 100 / total)) "$got" "$total" "${est:+ $est}"
    fi
  else
    printf '\r  %s%s / %s MB%s   %s %s     ' "$BOLD" "$got" "$total" "$RESET" "$(clock)" "$est"
  fi
}

download_online() {
  local job name pids=
  step download "Downloading the fonts (8 connections)" "Шрифтлар юклаб олинмоқда" \
    "Скачивание шрифтов" "تنزيل الخطوط"
  RETRY_ALL=$(retry_all)
  scan_fonts &
  SCAN_JOB=$!
  : > "$TMP/sizes"
  fetch_all main.zip "$(range_url main.zip)" qpc-V1.zip "$(range_url qpc-V1.zip)" \
    qpc-V2.zip "$(range_url qpc-V2.zip)" qpc-V4.zip "$(range_url qpc-V4.zip)" &
  job=$!
  DL0=$SECONDS
  while kill -0 "$job" 2> /dev/null; do
    progress
    sleep 1
  done
  wait "$job" || true
  progress
  printf '\n'
  for name in $PACKAGES; do
    get_package "$name" &
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

download_offline() {
  local name pids=
  step download "Checking the font packages" "Шрифт пакетлари текширилмоқда" \
    "Проверка пакетов шрифтов" "فحص حزم الخطوط"
  scan_fonts &
  SCAN_JOB=$!
  for name in $PACKAGES; do
    take_zip "$name" "$(published_name "$name")" &
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

# The run stops here, with nothing installed touched, when the main package is missing.
stop_without_main() {
  local text="The fonts could not be downloaded. Nothing was changed."
  if [ -n "$SRC" ]; then text="No valid Ornavel-fonts.zip in $SRC. Nothing was changed."; fi
  stop_with "$text" \
    "The fonts could not be downloaded. Nothing was changed. Check the internet connection and run the command again." \
    "Шрифтлар юклаб олинмади, ҳеч нарса ўзгартирилмади. Интернетни текшириб, буйруқни қайта ишга туширинг." \
    "Шрифты не скачались, ничего не изменено. Проверьте интернет и запустите команду ещё раз." \
    "تعذّر تنزيل الخطوط ولم يتغيّر شيء. تحقّق من الاتصال بالإنترنت وأعد تشغيل الأمر."
}

# settle_packages: waits for the package jobs and decides which QPC versions keep their fonts.
settle_packages() {
  local main tag
  # shellcheck disable=SC2086 # one process id per word
  set -- $PKG_JOBS
  main=$1
  shift
  if ! wait "$main"; then stop_without_main; fi
  KEEP=
  for tag in V1 V2 V4; do
    if ! wait "$1"; then
      KEEP="$KEEP $tag"
      warn "QPC $tag not downloaded now; the fonts installed before are kept"
    fi
    shift
    if unchanged "$tag"; then
      KEEP="$KEEP $tag"
      ok "QPC $tag unchanged, already installed: not downloaded again"
    fi
  done
}

# obtain_packages: step 1 up to the packages lying unpacked in the temporary folder.
obtain_packages() {
  if [ -n "$SRC" ]; then download_offline; else download_online; fi
  settle_packages
  unpack_packages
  if [ -n "$SRC" ]; then ok "ready"; else ok "downloaded"; fi
}

# write_state: the package state for the next run's unchanged test.
write_state() {
  local name size etag
  if [ ! -r "$TMP/heads" ]; then return 0; fi
  : > "$TMP/state"
  while read -r name size etag; do
    if [ -e "$TMP/$name" ] || unchanged "$(tag_of "$name")"; then
      printf '%s %s %s\n' "$name" "$size" "$etag" >> "$TMP/state"
    fi
  done < "$TMP/heads"
  cat "$TMP/state" > "$STATE"
}
