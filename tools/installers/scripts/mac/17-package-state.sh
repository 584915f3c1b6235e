
# ---- The package state: what the next run's unchanged test reads, from the bytes installed.

# write_state: the package state for the next run's unchanged test: per package installed now,
# the line of what it got ("got-<id>"), and per unchanged one its line of the last state, in
# package order. A line is "<id>.zip <size> <validator>" as in earlier releases (the validator
# empty when the server sent none, "local" offline), followed by " sha256:<hex>" when the
# package's checksum was published: an earlier release's whole-line test then finds no line of
# its own and fetches the package again, which is safe.
write_state() {
  local name
  if [ ! -r "$TMP/heads" ]; then return 0; fi
  : > "$TMP/state"
  for name in $(package_names); do
    if [ -e "$TMP/$name" ] && [ -f "$TMP/got-${name%.zip}" ]; then
      cat "$TMP/got-${name%.zip}" >> "$TMP/state"
    elif unchanged "$(tag_of "$name")" && own_file "$STATE"; then
      awk -v n="$name" '$1 == n' "$STATE" >> "$TMP/state"
    fi
  done
  # In a fonts install the previous state goes into the journal (moved there) before the new one
  # is written, to come back on a rollback; the lines of unchanged packages were taken from it
  # above.
  if [ "$TXN" = open ]; then journal_save state; fi
  write_new "$STATE" < "$TMP/state" || fail_writing "writing $STATE" "$APP"
  # The packages are installed: what the cache kept of them is needed no more.
  remove_cache
}

# note_got NAME FILE VALIDATOR: the package's line of the state from the bytes obtained: their
# size, the validator of the answer that brought them, and the published checksum, which they
# have when there is one (checked_package made sure).
note_got() {
  local sum
  sum=$(published_sum "$1")
  printf '%s %s %s%s\n' "$1" "$(file_size "$2")" "$3" "${sum:+ sha256:$sum}" > "$TMP/got-${1%.zip}"
}

# etag_in HEADERS: the ETag in a file of headers that curl wrote (-D), taken as the headers'
# ETag is (head_line): from the last line that names one; nothing when none does.
etag_in() {
  if [ -f "$1" ]; then
    tr -d '\r' < "$1" | awk 'tolower($1) == "etag:" { e = $2 } END { print e }'
  fi
}

# same_version NAME HEADERS: the answer in HEADERS carries the package's ETag of its headers, or
# one of them has none to compare.
same_version() {
  local want got
  IFS= read -r want < "$TMP/etag-${1%.zip}" 2> /dev/null || want=
  got=$(etag_in "$2")
  [ -z "$want" ] || [ -z "$got" ] || [ "$want" = "$got" ]
}

# stored_same NAME LINE: the package state holds the package's line as its headers give it now
# (LINE), with the published checksum when the site publishes one, so that a package changed
# under the same ETag is fetched again. A line of an earlier release has no checksum and cannot
# show that its bytes are the published ones.
stored_same() {
  local want
  own_file "$STATE" || return 1
  want=$(published_sum "$1")
  if [ -n "$want" ]; then
    grep -qxF "$2 sha256:$want" "$STATE"
  else
    sed -e 's/ sha256:[0-9a-f]*$//' "$STATE" | grep -qxF "$2"
  fi
}
