
# Planning an online download: each package's headers, the ranges the store does not hold yet,
# and the cut of the last round among the connections.

# ---- Online fetching by ranges.

# head_line NAME URL: two lines: "<name> <size> <etag>" from the headers of the last answer
# carrying them, then the server's validator (the ETag, else "modified <Last-Modified>").
head_line() {
  local headers="" size etag modified
  # A failed HEAD gives no size: curl prints an error answer's headers too, and the length of
  # a 404 page would otherwise be fetched in ranges and stored as the package's state.
  # The headers come through a transfer, so that a source silent from its first answer on is
  # watched like the downloads.
  if transfer "$(source_of "$2")" "head-${1%.zip}" "$TMP/headers-${1%.zip}" -fsIL \
    -o "$TMP/headers-${1%.zip}" "$2"; then
    headers=$(tr -d '\r' < "$TMP/headers-${1%.zip}")
  else
    headers=
  fi
  # One awk reads all three headers: the size, the ETag and the date of the last change.
  {
    IFS= read -r size || true
    IFS= read -r etag || true
    IFS= read -r modified || true
  } << EOF
$(printf '%s\n' "$headers" | awk '
  tolower($1) == "content-length:" { s = $2 }
  tolower($1) == "etag:" { e = $2 }
  tolower($1) == "last-modified:" { m = $0; sub(/^[^:]*: */, "", m) }
  END { print s; print e; print m }')
EOF
  case "$size" in
    '' | *[!0-9]*) size=0 ;;
  esac
  # A value with leading zeros must not be read as octal by the shell's arithmetic.
  while [ "${size#0}" != "$size" ]; do size=${size#0}; done
  printf '%s %s %s\n' "$1" "${size:-0}" "$etag"
  if [ -n "$etag" ]; then
    printf '%s\n' "$etag"
  elif [ -n "$modified" ]; then
    printf 'modified %s\n' "$modified"
  else
    printf '\n'
  fi
}

# joined_ranges ENTRY SIZE: how many whole ranges a join that a stop cut short holds already at
# the beginning of "package.part" (the pieces it took are gone), to be continued from there;
# what it holds of a further range is cut off. A join that was through becomes the package.
# JOINED becomes the number.
JOINED=0
joined_ranges() {
  local part="$1/package.part" have k=0
  if [ -f "$part" ] && [ ! -f "$1/package" ]; then
    have=$(file_size "$part")
    if [ "$have" -eq "$2" ]; then
      mv -f "$part" "$1/package"
    else
      k=$((have / RANGE))
      if [ "$have" -gt $((k * RANGE)) ] && ! cut_own "$part" $((k * RANGE)); then
        k=0
      fi
    fi
  fi
  if [ "$k" -eq 0 ]; then drop "$part"; fi
  JOINED=$k
}

# plan_package NAME URL: sizes the package (from its headers, asked for by ask_heads) and
# queues the ranges that the store does not hold yet, unless an unchanged QPC package with all
# its fonts in place makes fetching it needless. "plan-<name>" gets the number of ranges, the
# size, the number of ranges joined already and the package's folder in the store, for the join.
plan_package() {
  local name=$1 url=$2 line="" valid="" size tag from i=0 entry piece len have first
  {
    IFS= read -r line || true
    IFS= read -r valid || true
  } < "$TMP/head-${name%.zip}"
  printf '%s\n' "$line" >> "$TMP/heads"
  size=${line#"$name" }
  size=${size%% *}
  tag=$(tag_of "$name")
  printf '%s\n' "${line#"$name $size "}" > "$TMP/etag-${name%.zip}"
  if [ -n "$tag" ] && [ "$size" -gt 0 ] && stored_same "$name" "$line" &&
    [ "$(qpc_count "$tag")" -eq 604 ]; then
    printf '%s\n' "$tag" >> "$TMP/unchanged"
    rm -rf "${STORE:?}/$name"
    return 0
  fi
  printf '%s %s\n' "$name" "$size" >> "$TMP/sizes"
  if [ "$size" -eq 0 ]; then
    rm -rf "${STORE:?}/$name"
    return 0
  fi
  store_entry "$name" "$(cache_key "$url" "$size" "$valid")"
  entry=$ENTRY
  joined_ranges "$entry" "$size"
  first=$JOINED
  from=0
  # The lengths come from the shell's own arithmetic: this loop runs once per range.
  while [ "$from" -lt "$size" ]; do
    printf -v piece '%s/%03d' "$entry" "$i"
    len=$((size - from))
    if [ "$len" -gt "$RANGE" ]; then len=$RANGE; fi
    merge_cut "$piece"
    if [ -f "$entry/package" ] || [ "$i" -lt "$first" ]; then
      drop "$piece" "$piece.part"
    elif [ ! -f "$piece" ] || [ "$(file_size "$piece")" -ne "$len" ]; then
      drop "$piece"
      have=0
      if [ -f "$piece.part" ]; then have=$(file_size "$piece.part"); fi
      if [ "$have" -ge "$len" ]; then
        rm -f "$piece.part"
        have=0
      fi
      printf '%s %s %s-%s\n' "$url" "$piece" $((from + have)) $((from + RANGE - 1)) >> "$TMP/parts"
    fi
    i=$((i + 1))
    from=$((i * RANGE))
  done
  printf '%s %s %s %s\n' "$i" "$size" "$first" "$entry" > "$TMP/plan-${name%.zip}"
}

# merge_cut PIECE: the pieces an earlier run cut the range into (cut_last_round) become the
# beginning of the range, as far as they came in one after the other, to be continued like a
# range a stop cut short; the others are dropped.
merge_cut() {
  local f j=0 cut=
  for f in "$1".[0-9]*; do
    if [ -e "$f" ]; then cut=1; fi
  done
  [ -n "$cut" ] || return 0
  if [ ! -f "$1" ] && [ ! -f "$1.part" ]; then
    while [ -f "$1.$j" ] && append_own "$1.part" < "$1.$j" 2> /dev/null; do j=$((j + 1)); done
  fi
  rm -f "$1".[0-9]*
}

# line_bytes LINE: BYTES becomes the number of bytes the line of "parts" asks for, within its
# package's size (from "plan-<id>"), without a subshell: it runs once per line.
BYTES=0
line_bytes() {
  local range=${1##* } piece count size rest to
  piece=${1#* }
  piece=${piece% *}
  piece=${piece%/*}
  piece=${piece##*/}
  read -r count size rest < "$TMP/plan-${piece%.zip}" || size=0
  to=${range#*-}
  if [ "$to" -ge "$size" ]; then to=$((size - 1)); fi
  BYTES=$((to - ${range%-*} + 1))
}

# cut_last_round: eight connections take the lines of "parts" in order, each the next one once
# it is free; left whole, the last ranges would run on a few connections while the others stand
# idle. Reckoned in bytes, every connection at the same speed, a range that would run past an
# even share of all the bytes is cut there, and its rest goes on to the connection free first,
# so that all eight end together. No piece is below CUT_MIN, and only a range fetched from its
# start is cut: its pieces are "<piece>.<k>", and "cut-<name>.<NNN>" gives their number for the
# join.
CUT_MIN=2097152
cut_last_round() {
  local line total=0 share n=0
  local -a free=(0 0 0 0 0 0 0 0)
  while IFS= read -r line; do
    line_bytes "$line"
    total=$((total + BYTES))
    n=$((n + 1))
  done < "$TMP/parts"
  # Eight ranges or fewer run at once, each on a connection of its own.
  if [ "$n" -le 8 ]; then return 0; fi
  share=$(((total + 7) / 8))
  while IFS= read -r line; do
    line_bytes "$line"
    first_free
    if [ $((free[FREE] + BYTES)) -le $((share + CUT_MIN)) ]; then
      whole_line "$line"
    else
      cut_line "$line" "$share"
    fi
  done < "$TMP/parts" > "$TMP/parts.new"
  mv -f "$TMP/parts.new" "$TMP/parts"
}

# first_free: FREE becomes the connection of cut_last_round whose work ends first.
FREE=0
first_free() {
  local c=1
  FREE=0
  while [ "$c" -lt 8 ]; do
    if [ "${free[c]}" -lt "${free[FREE]}" ]; then FREE=$c; fi
    c=$((c + 1))
  done
}

# whole_line LINE: the line (of BYTES bytes) as it is, on the connection free first.
whole_line() {
  first_free
  free[FREE]=$((free[FREE] + BYTES))
  printf '%s\n' "$1"
}

# cut_line LINE SHARE: the line (of BYTES bytes) as pieces, each filling the connection free
# first up to SHARE bytes, or as it is; the connections' work in cut_last_round's "free" grows
# by what each takes.
cut_line() {
  local line=$1 url piece range from left take k=0 a=0 dir
  url=${line%% *}
  range=${line##* }
  piece=${line#* }
  piece=${piece% *}
  from=${range%-*}
  left=$BYTES
  if [ "$from" -ne $((10#${piece##*/} * RANGE)) ]; then
    whole_line "$line"
    return 0
  fi
  while [ "$left" -gt 0 ]; do
    first_free
    take=$(($2 - free[FREE]))
    if [ "$take" -lt "$CUT_MIN" ]; then take=$CUT_MIN; fi
    if [ $((left - take)) -lt "$CUT_MIN" ]; then take=$left; fi
    if [ "$k" -eq 0 ] && [ "$take" -eq "$left" ]; then
      whole_line "$line"
      return 0
    fi
    free[FREE]=$((free[FREE] + take))
    a=$((from + BYTES - left))
    printf '%s %s.%s %s-%s\n' "$url" "$piece" "$k" "$a" $((a + take - 1))
    left=$((left - take))
    k=$((k + 1))
  done
  dir=${piece%/*}
  printf '%s\n' "$k" > "$TMP/cut-${dir##*/}.${piece##*/}"
}

# range_files NAME ENTRY I LIST: the files that hold range I of the package, in order (its
# piece, or the pieces it was cut into), one per line into the file LIST; status 1 while one of
# them is missing.
range_files() {
  local piece n j=0 list=$4
  printf -v piece '%s/%03d' "$2" "$3"
  : > "$list"
  if [ -f "$piece" ]; then
    printf '%s\n' "$piece" > "$list"
    return 0
  fi
  [ -f "$TMP/cut-$1.${piece##*/}" ] || return 1
  read -r n < "$TMP/cut-$1.${piece##*/}"
  while [ "$j" -lt "$n" ]; do
    [ -f "$piece.$j" ] || return 1
    printf '%s\n' "$piece.$j" >> "$list"
    j=$((j + 1))
  done
}

