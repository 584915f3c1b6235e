
# ---- The ranges: the workers over the connections, each range's transfer, the join of a
# package's ranges and its test, and the whole-file fallbacks.

# retry_all: "--retry-all-errors" where curl knows it. The curl of macOS 11 (7.64) does not and
# would refuse every download for it; there curl retries its transient errors only.
retry_all() {
  if curl --retry-all-errors -V > /dev/null 2>&1; then printf '%s' --retry-all-errors; fi
}

# fetch_parts: one download per line of "parts", eight at a time across all packages, started
# in the order of the lines. Each of eight workers takes the next line that no other has taken:
# a line is taken by making its file in "taken", which only one worker can do. Status 23 when
# a write failed (the disk is full).
fetch_parts() {
  local n=0 pids=""
  [ -s "$TMP/parts" ] || return 0
  mkdir "$TMP/taken"
  while [ "$n" -lt 8 ]; do
    range_worker &
    pids="$pids $!"
    n=$((n + 1))
  done
  # shellcheck disable=SC2086 # one process id per word
  wait_jobs $pids
}

# wait_jobs PID...: waits for all of these jobs; status 23 when one of them could not write (the
# disk is full), else 0.
wait_jobs() {
  local pid full=0
  for pid in "$@"; do
    wait "$pid" || if [ $? -eq 23 ]; then full=23; fi
  done
  return "$full"
}

# range_worker: takes lines until none is left. Status 23 when a write failed.
range_worker() {
  local n=0 line status full=0
  while IFS= read -r line; do
    # A line is taken by making its file in "taken": with noclobber the shell makes it only
    # when it is not there yet, in one step, and without starting a program for every line.
    set -C
    if { : > "$TMP/taken/$n"; } 2> /dev/null; then
      set +C
      status=0
      fetch_range "$line" || status=$?
      if [ "$status" -eq 23 ]; then full=23; fi
    fi
    set +C
    n=$((n + 1))
  done < "$TMP/parts"
  return "$full"
}

# fetch_range LINE: one line of "parts", "<url> <piece> <from>-<to>"; the folder of the pieces
# may hold blanks, so the line is split at its first and last blank. The range is written to
# "<piece>.part" and takes its name once whole; what a stop leaves of it is continued by the next
# run (its rest comes as "<piece>.more" and is appended). A failed range leaves no piece. A server that ignores ranges answers with the whole file, which for a
# package of more than one range is larger than any range: curl refuses it at the first answer
# (or the piece comes out longer than its range), and the package goes to one whole download
# instead. Status 23 when the piece could not be written.
fetch_range() {
  local line=$1 url range piece from to status=0 src name tag out
  url=${line%% *}
  range=${line##* }
  piece=${line#* }
  piece=${piece% *}
  from=${range%-*}
  to=${range#*-}
  # The package's name and the source come from the line itself: no subshell per range.
  name=${piece%/*}
  name=${name##*/}
  tag="$name.${piece##*/}"
  source_is "$url"
  src=$SOURCE
  out="$piece.part"
  # A range that begins after its piece's own start continues a piece a stop cut short; a piece
  # of a cut range ("<NNN>.<k>") always begins at its own start.
  case "${piece##*/}" in
    *.*) ;;
    *) if [ "$from" -ne $((10#${piece##*/} * RANGE)) ]; then out="$piece.more"; fi ;;
  esac
  if [ -d "$TMP/whole-$name" ]; then return 0; fi
  transfer "$src" "$tag" "$out" -fsSL --max-filesize "$RANGE" -r "$range" \
    -D "$TMP/hdr-$tag" -o "$out" "$url" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 63 ] && [ "$status" -ne 23 ] && ! stalled "$src"; then
    # The retries follow a first try of their own, so that an answer refused for its size is
    # not asked for again: four more tries, two seconds apart, as for every download.
    sleep 2
    status=0
    transfer "$src" "$tag" "$out" -fsSL --retry 3 --retry-delay 2 \
      ${RETRY_ALL:+"$RETRY_ALL"} --max-filesize "$RANGE" -r "$range" -D "$TMP/hdr-$tag" \
      -o "$out" "$url" || status=$?
  fi
  # A range of another version than the package's headers named (it changed on the site since)
  # would make a mix: the package is fetched whole instead, as one version.
  if [ "$status" -eq 63 ] ||
    { [ "$status" -eq 0 ] && [ "$(file_size "$out")" -gt $((to - from + 1)) ]; } ||
    { [ "$status" -eq 0 ] && ! same_version "$name" "$TMP/hdr-$tag"; }; then
    rm -f "$piece.part" "$piece.more"
    fetch_whole "$name" "$url"
    return
  fi
  if [ "$status" -ne 0 ]; then
    rm -f "$piece.part" "$piece.more"
    if [ "$status" -ne 28 ] || ! stalled "$src"; then transfer_said "$tag"; fi
    return "$status"
  fi
  if [ "$out" = "$piece.more" ]; then
    if ! append_own "$piece.part" < "$out" 2> /dev/null; then
      rm -f "$piece.part" "$piece.more"
      return 23
    fi
    rm -f "$out"
  fi
  mv -f "$piece.part" "$piece"
}

# fetch_whole NAME URL: the one whole download of a package whose server ignores ranges, made by
# the worker that noticed it first; the package's other ranges are dropped. It lands in
# "<name>.all" in the temporary folder, which the progress counts like the pieces and the
# package's join tests instead; "whole-<name>/over" tells the join that the download has ended.
fetch_whole() {
  local status=0
  mkdir "$TMP/whole-$1" 2> /dev/null || return 0
  transfer "$(source_of "$2")" "whole-$1" "$TMP/$1.all" -fsSL --retry 4 --retry-delay 2 \
    ${RETRY_ALL:+"$RETRY_ALL"} -D "$TMP/hdr-whole-$1" -o "$TMP/$1.all" "$2" || status=$?
  if [ "$status" -ne 0 ]; then
    rm -f "$TMP/$1.all"
    transfer_said "whole-$1"
  fi
  : > "$TMP/whole-$1/over"
  if [ "$status" -eq 23 ]; then return 23; fi
  return 0
}

# run_on: the run goes on: the script is there, and so is its temporary folder. A join waiting
# for a range or a whole download asks it before every wait, so that it ends by itself when the
# script was killed outright and nothing could end it.
run_on() {
  [ -d "$TMP" ] && kill -0 "$$" 2> /dev/null
}

# range_in NAME ENTRY I: waits until range I of the package is in the store, its files listed in
# "files-<name>"; status 1 when it will not come: the range downloads are over without it, or a
# whole download of the package has taken their place.
range_in() {
  while ! range_files "$1" "$2" "$3" "$TMP/files-$1"; do
    run_on || return 1
    if [ -d "$TMP/whole-$1" ]; then return 1; fi
    if [ -e "$TMP/ranges-over" ]; then
      range_files "$1" "$2" "$3" "$TMP/files-$1" || return 1
      return 0
    fi
    sleep 0.3
  done
}

# append_ranges NAME COUNT ENTRY FIRST: the ranges from FIRST on appended to "package.part" in
# the store in index order as they come in, each piece removed once appended (the store never
# holds the package twice). Everything the package's file holds goes to standard output too,
# for its checksum, beginning with the FIRST ranges a join cut short by a stop holds already.
# Status 1 when a range will not come, 23 when the join could not be written.
append_ranges() {
  local name=$1 count=$2 entry=$3 i=$4 part="$3/package.part" piece
  if [ "$i" -eq 0 ]; then
    write_new "$part" < /dev/null || return 23
  else
    cat "$part" || return 23
  fi
  while [ "$i" -lt "$count" ]; do
    range_in "$name" "$entry" "$i" || return 1
    # The files of a range go in one piece: a range cut into many takes no more programs.
    set --
    while IFS= read -r piece; do set -- "$@" "$piece"; done < "$TMP/files-$name"
    if [ $# -eq 1 ]; then
      # "package.part" was made new above, or found sound by store_entry in the package's folder.
      tee -a "$part" < "$1" 2> /dev/null || return 23 # own-file-ok: checked above
    else
      cat "$@" | tee -a "$part" 2> /dev/null || return 23 # own-file-ok: checked above
    fi
    rm -f "$@"
    i=$((i + 1))
  done
}

# join_package NAME: the package's join, which runs beside its downloads from their start: each
# range is appended as soon as it and those before it are in, with the checksum taken on the
# way, so that the last range is followed only by the tests (test_joined). A whole download
# that took the ranges' place is tested instead. Status 23 when the join could not be written.
join_package() {
  local name=$1 count size first entry file sum="" status=0
  read -r count size first entry < "$TMP/plan-${name%.zip}"
  file="$entry/package"
  if [ ! -f "$file" ]; then
    if [ -n "$(published_sum "$name")" ]; then
      {
        append_ranges "$name" "$count" "$entry" "$first" || status=$?
        printf '%s\n' "$status" > "$TMP/appended-$name"
      } | shasum -a 256 > "$TMP/sum-$name" 2> /dev/null || true
      IFS= read -r status < "$TMP/appended-$name" || status=1
      IFS= read -r sum < "$TMP/sum-$name" || sum=
    else
      append_ranges "$name" "$count" "$entry" "$first" > /dev/null || status=$?
    fi
    if [ "$status" -eq 0 ]; then mv -f "$file.part" "$file"; fi
  fi
  if [ -d "$TMP/whole-$name" ]; then
    while [ ! -e "$TMP/whole-$name/over" ]; do
      run_on || return 0
      sleep 0.3
    done
    rm -f "$entry"/[0-9][0-9][0-9] "$entry"/[0-9][0-9][0-9].[0-9]* "$file.part"
    file="$TMP/$name.all"
    sum=
    [ -f "$file" ] || return 0
  elif [ "$status" -eq 23 ]; then
    return 23
  elif [ "$status" -ne 0 ]; then
    return 0
  fi
  test_joined "$name" "$file" "$size" "$sum" "$entry"
}

# test_joined NAME FILE SIZE SUM ENTRY: the joined package (or the whole download) is linked
# into the temporary folder, and unpacked there at once, when it has the announced size and
# passes the tests; what fails them is dropped from the store.
test_joined() {
  local name=$1 file=$2
  if [ "$(file_size "$file")" = "$3" ] &&
    checked_package "$name" "$file" - quiet "$4"; then
    if [ "$file" = "$TMP/$name.all" ]; then
      note_got "$name" "$file" "$(etag_in "$TMP/hdr-whole-$name")"
      mv -f "$file" "$TMP/$name"
    else
      note_got "$name" "$file" "$(cat "$TMP/etag-${name%.zip}" 2> /dev/null)"
      ln -s "$file" "$TMP/$name"
    fi
    unpack_early "$name"
    return 0
  fi
  rm -f "$TMP/$name.all"
  rm -rf "$5"
}

# ask_heads NAME URL NAME URL ...: the headers of all packages at once (each answer may take a
# redirect or two), into "head-<name>" for plan_package, and beside them the checksums.
ask_heads() {
  local pids
  fetch_sums &
  pids=$!
  while [ $# -ge 2 ]; do
    head_line "$1" "$2" > "$TMP/head-${1%.zip}" &
    pids="$pids $!"
    shift 2
  done
  # shellcheck disable=SC2086 # one process id per word
  wait $pids
  if [ -f "$TMP/sums" ]; then SUMS="$TMP/sums"; fi
  unsummed
}

# unsummed: with a list of checksums, each package it has no line for is named: its bytes can
# be tested as an archive only.
unsummed() {
  local name list="packages.sha256"
  if [ -z "$SUMS" ]; then return 0; fi
  if [ -n "$SRC" ]; then list=$SUMS; fi
  for name in $(package_names); do
    if [ -z "$(published_sum "$name")" ]; then
      warn "$(published_name "$name") has no line in $list: it is tested as an archive only"
    fi
  done
}

# fetch_ranges: the job of the range downloads: the ranges of "parts" are fetched while each
# package is joined and tested beside them (packages the store holds whole at once); the
# downloads start first. Status 23 when a write failed (the disk is full).
fetch_ranges() {
  local name full=0 joins="" parts
  fetch_parts &
  parts=$!
  for name in $(package_names); do
    if [ -f "$TMP/plan-${name%.zip}" ]; then
      join_package "$name" &
      joins="$joins $!"
    fi
  done
  wait_jobs "$parts" || full=23
  : > "$TMP/ranges-over"
  # shellcheck disable=SC2086 # one process id per word
  wait_jobs $joins || full=23
  return "$full"
}

# fetch_zip NAME URL...: the package as a whole file from the first URL that gives it; a source
# given up in this run is not asked again. Status 23 when the file could not be written.
fetch_zip() {
  local name=$1 url status src
  shift
  for url in "$@"; do
    src=$(source_of "$url")
    status=0
    rm -f "$TMP/$name"
    drop "$TMP/hdr-get-$name"
    transfer "$src" "get-$name" "$TMP/$name" -fsSL --retry 4 --retry-delay 2 \
      ${RETRY_ALL:+"$RETRY_ALL"} -D "$TMP/hdr-get-$name" -o "$TMP/$name" "$url" || status=$?
    if [ "$status" -eq 0 ] && checked_package "$name" "$TMP/$name" "$url"; then
      note_got "$name" "$TMP/$name" "$(etag_in "$TMP/hdr-get-$name")"
      return 0
    fi
    if [ "$status" -ne 0 ] && ! stalled "$src"; then transfer_said "get-$name"; fi
    if [ "$status" -eq 23 ]; then
      rm -f "$TMP/$name"
      return 23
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
  if [ -f "$path" ] && checked_package "$name" "$path" "$SRC"; then
    # The link must not depend on the folder it is made in.
    case "$path" in
      /*) target=$path ;;
      *) target="$PWD/$path" ;;
    esac
    ln -s "$target" "$TMP/$name"
    printf '%s %s local\n' "$name" "$(file_size "$path")" >> "$TMP/heads"
    note_got "$name" "$path" local
    return 0
  fi
  warn "no valid $file in $SRC"
  return 1
}

# get_package NAME: the whole-file fallback job of one package after the ranges.
get_package() {
  local name=$1 urls tag
  if [ -e "$TMP/$name" ]; then return 0; fi
  tag=$(tag_of "$name")
  if [ -n "$tag" ] && unchanged "$tag"; then return 0; fi
  urls=$(fallback_urls "$name")
  # shellcheck disable=SC2086 # the URLs hold no blanks; one per word
  fetch_zip "$name" $urls
}

