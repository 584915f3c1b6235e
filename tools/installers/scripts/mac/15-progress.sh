
# ---- Progress: the megabytes so far, the estimate, and the report that runs beside the step.

# mb_of_zips: megabytes of every package file and piece so far, in the temporary folder and in
# the store's folders of the packages being fetched (a resumed run starts with what it holds);
# links are not followed, so the package a join links in counts once.
mb_of_zips() {
  local name size f
  set --
  for f in "$TMP"/*.zip*; do
    if [ -f "$f" ] && [ ! -L "$f" ]; then set -- "$@" "$f"; fi
  done
  while read -r name size; do
    for f in "$STORE/$name"/*; do
      if [ "${f##*/}" != key ] && [ -f "$f" ] && [ ! -L "$f" ]; then set -- "$@" "$f"; fi
    done
  done < "$TMP/sizes"
  if [ $# -eq 0 ]; then
    printf '0'
    return 0
  fi
  size_sum 1048576 "$@"
}

# quiet_note: "· <host> is not answering" for each source silent for a while, or nothing.
quiet_note() {
  local src note=""
  for src in primary mirror rel; do
    if [ -e "$TMP/quiet-$src" ] && ! stalled "$src"; then
      note="$note · $(host_of "$src") is not answering"
    fi
  done
  printf '%s' "${note# }"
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
  local got total est="" left note="" f
  got=$(mb_of_zips)
  total=$(mb_total)
  got=${got:-0}
  # A server that sends more than it announced must not carry the report past 100 %.
  if [ "$total" != "?" ] && [ "$got" -gt "$total" ]; then got=$total; fi
  if [ "$total" != "?" ] && [ "$got" -gt "$DL_BASE" ] && [ "$total" -gt "$got" ]; then
    left=$(((SECONDS - DL0) * (total - got) / (got - DL_BASE)))
    printf -v est '· left ~%d:%02d' $((left / 60)) $((left % 60))
  fi
  for f in "$TMP"/quiet-*; do
    if [ -e "$f" ]; then
      note=$(quiet_note)
      break
    fi
  done
  if [ -n "$note" ]; then est="${est:+$est }$note"; fi
  if [ -n "$UI" ]; then
    if [ "$total" != "?" ] && [ "$total" -gt 0 ]; then
      printf '@@pct %s %s / %s MB%s\n' $((got * 100 / total)) "$got" "$total" "${est:+ $est}"
    fi
  else
    printf '\r  %s%s / %s MB%s   %s %s     ' "$BOLD" "$got" "$total" "$RESET" "$(clock)" "$est"
  fi
}

# report_progress: a report a second until it is ended (TERM), which it heeds at once, also in
# its pause; a report begun is finished first. A report that cannot be written (the reader of
# the output is gone) goes to the script as the signal it would have had itself. It ends by
# itself with the run, also one killed outright that could not end it.
report_progress() {
  local nap=""
  trap 'kill -TERM $nap 2> /dev/null; exit 0' TERM
  trap '' PIPE
  while run_on; do
    if ! progress; then
      kill -PIPE "$$" 2> /dev/null
      exit 0
    fi
    sleep 1 &
    nap=$!
    wait "$nap"
  done
}

