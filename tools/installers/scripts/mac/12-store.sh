
# Where the download keeps what has come: the store in the download cache (its entries, checked
# before any is used), the published checksums, and the room on the disk.

# ---- The store and the checksums.

# open_store: the cache when it is a folder of its own, reached through no link; else a folder
# in the temporary folder, which goes with it.
open_store() {
  STORE="$TMP/store"
  if [ ! -L "${CACHE%/*}" ] && [ ! -L "$CACHE" ] && mkdir -p "$CACHE" 2> /dev/null &&
    [ ! -L "$CACHE" ] && [ -d "$CACHE" ]; then
    STORE=$CACHE
  fi
  mkdir -p "$STORE"
}

# store_entry NAME KEY: the package's folder in the store, emptied unless it names the same key
# (no key: nothing of an earlier run is used); the beginning of a range or of a join that a stop
# cut short is kept, to be continued. ENTRY becomes the folder (no subshell: planning runs it
# for every package before the first byte).
# Anything in the folder that is not what a run wrote (entry_sound) drops the whole folder; what
# cannot be removed is left as it is, and this run keeps the package in its temporary folder.
ENTRY=
store_entry() {
  local entry="$STORE/$1" have=""
  if [ -L "$entry" ] || { [ -e "$entry" ] && [ ! -d "$entry" ]; }; then rm -f "$entry" 2> /dev/null; fi
  if [ -d "$entry" ] && own_file "$entry/key"; then IFS= read -r have < "$entry/key" || have=; fi
  if [ -z "$2" ] || [ "$STORE" != "$CACHE" ] || [ "$have" != "$2" ] || ! entry_sound "$entry"; then
    remove_folder "$entry" 2> /dev/null || true
    # What could not be removed is left as it is (a sound folder is looked at once only).
    if [ -e "$entry" ] || [ -L "$entry" ]; then entry="$TMP/store/$1"; fi
  elif [ -L "$entry" ] || [ ! -d "$entry" ]; then
    entry="$TMP/store/$1"
  fi
  if ! mkdir -p "$entry" 2> /dev/null; then
    entry="$TMP/store/$1"
    mkdir -p "$entry"
  fi
  drop "$entry"/*.more
  if [ -n "$2" ] && [ "$entry" = "$CACHE/$1" ] && [ ! -f "$entry/key" ]; then
    printf '%s\n' "$2" | write_new "$entry/key" || true
  fi
  ENTRY=$entry
}

# entry_sound ENTRY: everything in the package's folder ENTRY is what a run writes there: the
# key, ranges and their parts, the join, each a plain file of this user with one name that can
# be read. A missing folder is sound.
entry_sound() {
  local f
  if [ -d "$1" ] && { [ ! -O "$1" ] || [ ! -r "$1" ] || [ ! -w "$1" ] || [ ! -x "$1" ]; }; then
    return 1
  fi
  for f in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then continue; fi
    case "${f##*/}" in
      key | package | package.part | [0-9][0-9][0-9] | [0-9][0-9][0-9].part | [0-9][0-9][0-9].more) ;;
      [0-9][0-9][0-9].[0-9] | [0-9][0-9][0-9].[0-9][0-9] | [0-9][0-9][0-9].[0-9][0-9][0-9]) ;;
      *) return 1 ;;
    esac
    own_file "$f" || return 1
  done
}

# drop [-r] FILE...: removes the files (with -r, folders too) when one of them is there; rm is
# started only then. A link counts as there and goes, never what it points to.
drop() {
  local f opt=-f
  if [ "$1" = -r ]; then
    opt=-rf
    shift
  fi
  for f in "$@"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      rm "$opt" "$@" 2> /dev/null || true
      return
    fi
  done
}

# fetch_sums: the packages' checksums from the primary site only; a list with no line of the
# right form counts as none.
fetch_sums() {
  SUMS="$TMP/sums"
  if transfer primary sums "$SUMS" -fsSL --max-filesize 65536 -o "$SUMS" "$SITE/packages.sha256" &&
    [ -n "$(published_sum main.zip)" ]; then
    return 0
  fi
  rm -f "$SUMS"
  SUMS=
  warn "the packages' checksums could not be fetched from $(host_of primary): the packages are tested as archives only"
}

# published_sum NAME: the package's SHA-256 in the list (lower case), or nothing.
published_sum() {
  if [ -z "$SUMS" ] || [ ! -f "$SUMS" ]; then return 0; fi
  LC_ALL=C awk -v f="$(published_name "$1")" '
    { n = $2; sub(/^\*/, "", n) }
    n == f && length($1) == 64 && $1 !~ /[^0-9A-Fa-f]/ { print tolower($1); exit }' "$SUMS"
}

# sum_matches WANT FILE [SUM]: the file's bytes have the published checksum WANT (true when
# there is none). SUM, when given, is the file's checksum taken while it was written.
sum_matches() {
  local got=${3:-}
  if [ -z "$1" ]; then return 0; fi
  if [ -z "$got" ]; then got=$(shasum -a 256 "$2" 2> /dev/null); fi
  got=${got%% *}
  # shasum writes lower case; another tool might not.
  case "$got" in
    *[A-F]*) got=$(printf '%s' "$got" | tr 'A-F' 'a-f') ;;
  esac
  [ "$got" = "$1" ]
}

# checked_package NAME FILE FROM [quiet] [SUM]: the file is the package: a sound archive, with
# the bytes of the published checksum (SUM: as taken while joining), fit to be the package. A
# checksum that differs is always said, with where the bytes came from (FROM; "-": the address
# of the package's ranges); why a sound archive is
# not fit is said unless told to be quiet. Bytes whose checksum, taken while joining, is the
# published one are the published archive: its test is left to the unpacking, which checks
# every member it writes, and reading the whole package once more is saved.
checked_package() {
  local fault want from
  want=$(published_sum "$1")
  if [ -z "${5:-}" ] || [ -z "$want" ] || ! sum_matches "$want" "$2" "$5"; then
    sound_zip "$2" || return 1
    if ! sum_matches "$want" "$2" "${5:-}"; then
      from=$3
      if [ "$from" = - ]; then from=$(range_url "$1"); fi
      warn "$(published_name "$1") from $from differs from its published SHA-256: refused"
      : > "$TMP/refused-$1" 2> /dev/null || true
      return 1
    fi
  fi
  fault=$(package_fault "$1" "$2")
  if [ -z "$fault" ]; then return 0; fi
  # A sound archive that is no fit package came damaged from where it was published.
  : > "$TMP/damaged-$1" 2> /dev/null || true
  if [ -z "${4:-}" ]; then warn "$(published_name "$1"): $fault"; fi
  return 1
}

# ---- Room on the disk.

# stop_room FOLDER NEED_MB FREE_MB: the download would not fit; the run stops before it.
stop_room() {
  stop_with "Not enough free space for the download in $1: $2 MB are needed, $3 MB are free. Nothing was changed." \
    "Not enough free space for the download in $1: $2 MB are needed, $3 MB are free. Nothing was changed. Free some space on that disk and run the installer again." \
    "$1 да юклаб олиш учун жой етарли эмас: $2 МБ керак, бўш жой $3 МБ. Ҳеч нарса ўзгартирилмади. Шу дискда жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Недостаточно места для загрузки в $1: нужно $2 МБ, свободно $3 МБ. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз." \
    "لا توجد مساحة كافية للتنزيل في $1: المطلوب $2 ميغابايت والمتاح $3 ميغابايت. لم يتغيّر شيء. أفرغ بعض المساحة على هذا القرص وأعد تشغيل المثبّت."
}

# stop_full FOLDER: a write into the folder failed during the download: its disk is full.
stop_full() {
  stop_with "The disk of $1 became full during the download. Nothing was changed." \
    "The disk of $1 became full during the download. Nothing was changed. Free some space on that disk and run the installer again." \
    "Юклаб олиш вақтида $1 жойлашган диск тўлиб қолди. Ҳеч нарса ўзгартирилмади. Шу дискда жой бўшатиб, ўрнатувчини қайта ишга туширинг." \
    "Во время загрузки диск с папкой $1 заполнился. Ничего не изменено. Освободите место на этом диске и запустите установщик ещё раз." \
    "امتلأ القرص الذي يضم $1 أثناء التنزيل. لم يتغيّر شيء. أفرغ بعض المساحة على هذا القرص وأعد تشغيل المثبّت."
}

# check_room: before any range is fetched, the store's disk must hold what is still to come,
# the sizes the site announced less what the store holds already, with one range to spare for
# the join and a margin of a tenth. When df cannot tell, the download goes ahead.
check_room() {
  local total have free need
  total=$(awk '{ s += $2 } END { printf "%d", s }' "$TMP/sizes")
  have=$(find "$STORE" -mindepth 2 -maxdepth 2 -type f ! -name key -exec wc -c {} + 2> /dev/null |
    awk '$2 != "total" { s += $1 } END { printf "%d", s }')
  need=$(((total - have + RANGE) / 1024))
  need=$((need + need / 10))
  free=$(free_kb "$STORE")
  if [ -z "$free" ] || [ "$free" -ge "$need" ]; then return 0; fi
  stop_room "$STORE" $(((need + 1023) / 1024)) $((free / 1024))
}

