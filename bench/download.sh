#!/usr/bin/env bash
# The installer's download step against aria2c, on the local site at 4 MiB/s per connection.
#
#   bench/download.sh [BUILD]          BUILD defaults to build (the staged scripts in BUILD/stage)
#
# Four packages padded to 128, 48, 48 and 48 MiB are served by a private local site. Once the
# machine is quiet (or after a minute), one online
# install (fonts only) runs in the macOS stand-in; its download step's wall time is printed
# beside aria2c fetching the same four files from the same server, beside the ideal (the total
# over eight connections at the rate limit) and beside its goal: 90 % or more of the bound that
# the packages' 16 MiB ranges on eight connections allow (each connection taking the next range
# in package order once it is free), and beside the same reckoning for the ranges the installer
# really asked for. Then an install stopped (TERM) at half its download
# and run again shows the bytes fetched again, and a last online run, with the QPC packages
# unchanged, that only the main package is fetched again.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RATE_MIB=4
CONNECTIONS=8
# No install of the benchmark may take longer than this; one that does fails it.
LIMIT=120

# stamp: every output line of the installer with the seconds since the epoch in front.
stamp() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "$line"
  done
}

# seconds_between LOG FROM TO: the time from the first line matching FROM to the first line
# matching TO after it (awk regular expressions on the line after its stamp).
seconds_between() {
  awk -v from="$2" -v to="$3" '
    { t = $1; sub(/^[^ ]* /, "") }
    start == "" && $0 ~ from { start = t; next }
    start != "" && $0 ~ to { printf "%.1f", t - start; exit }
  ' "$1"
}

# The end of the range downloads: the empty line that closes the progress reports.
ranges_seconds() {
  awk '
    { t = $1; sub(/^[^ ]* /, "") }
    start == "" && /^@@step 1 / { start = t; next }
    start != "" && /^@@pct / { seen = 1; next }
    seen && $0 == "" { printf "%.1f", t - start; exit }
  ' "$1"
}

# install_once NAME: one online install of the fonts in the sandbox; the stamped output goes
# to $WORK/NAME.log and curl's arguments to $WORK/NAME.curl.
install_once() {
  local name=$1
  : > "$WORK/$name.curl"
  CURL_LOG="$WORK/$name.curl" PATH="$WORK/shim:$PATH" \
    timeout -k 5 "$LIMIT" "$ROOT/tests/macos/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_ONLY=fonts \
    /bin/bash "$STAGE/embed/mac.sh" 2>&1 | stamp > "$WORK/$name.log" || true
  grep -q ' @@done$' "$WORK/$name.log" || {
    echo "download.sh: the install did not complete within $LIMIT s:" >&2
    tail -n 20 "$WORK/$name.log" >&2
    exit 1
  }
}

# zip_bytes_served: the bytes of packages the site has sent so far (the body sizes of its log).
zip_bytes_served() {
  awk '$7 ~ /[.]zip$/ { s += $10 } END { printf "%d", s }' "$SITE_STATE/logs/access.log"
}

# stopped_and_resumed TOTAL_BYTES: an install stopped by TERM once its progress reaches 50 %,
# then one run to the end; prints the MiB fetched beyond the packages' size.
stopped_and_resumed() {
  local before after pid t0=$SECONDS
  before=$(zip_bytes_served)
  timeout -k 5 "$LIMIT" "$ROOT/tests/macos/sandbox" "$MAC" env ILVEX_UI=1 ILVEX_ONLY=fonts \
    /bin/bash "$STAGE/embed/mac.sh" > "$WORK/stopped.log" 2>&1 &
  pid=$!
  until grep -qE '^@@pct ([5-9][0-9]|100) ' "$WORK/stopped.log"; do
    kill -0 "$pid" 2> /dev/null || break
    [ $((SECONDS - t0)) -lt "$LIMIT" ] || break
    sleep 0.2
  done
  # Only this run's installer, the child of its timeout: not one left by another run.
  pkill -TERM -P "$pid" -f "^/bin/bash $STAGE/embed/mac.sh\$" || true
  wait "$pid" || true
  install_once resumed
  after=$(zip_bytes_served)
  awk -v a="$after" -v b="$before" -v t="$1" 'BEGIN { printf "%.1f", (a - b - t) / 1048576 }'
}

# verdict FIGURE GOAL: "FALLS SHORT" when the figure (smaller is better) is above its goal.
verdict() {
  awk -v f="$1" -v g="$2" 'BEGIN { if (f > g) print "  FALLS SHORT"; else print "" }'
}

# curl_shim: a curl first on PATH that notes its arguments, so the fetched files can be told; a
# plain sh script, which costs each transfer less than a bash would.
curl_shim() {
  local real
  real=$(command -v curl)
  mkdir -p "$WORK/shim"
  # shellcheck disable=SC2016 # expanded when the shim runs
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "$CURL_LOG"\nexec %q "$@"\n' "$real" > "$WORK/shim/curl"
  chmod +x "$WORK/shim/curl"
}

# fetched LOG: "<file> <ranges> ranges, <n> whole" for every package downloaded in a run.
fetched() {
  awk '
    / -fsIL / { next }
    / -o / {
      n = split($NF, p, "/"); f = p[n]
      if ($0 ~ / -r /) r[f]++; else w[f]++
      seen[f] = 1
    }
    END { for (f in seen) printf "    %s: %d ranges, %d whole\n", f, r[f], w[f] }
  ' "$1" | grep -v 'manifest.xml' | sort
}

# aria2 LABEL OPTIONS...: aria2c fetching the four files from the site; prints its wall time.
aria2() {
  local label=$1 t0 t1
  shift
  rm -rf "$WORK/aria"
  mkdir -p "$WORK/aria"
  t0=$EPOCHREALTIME
  aria2c -q -d "$WORK/aria" --ca-certificate="$SITE_CA" --allow-overwrite=true \
    --auto-file-renaming=false "$@" -i "$WORK/uris"
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v l="$label" 'BEGIN { printf "  %-50s %6.1f s\n", l, b - a }'
}

# schedule: the time in seconds that ranges take when each of CONNECTIONS connections, at
# RATE_MIB MiB/s, takes the next range as soon as it is free, in the order given (the lengths in
# bytes, one a line, on standard input); the time a request takes besides its bytes is left out.
schedule() {
  awk -v r="$RATE_MIB" -v c="$CONNECTIONS" '
    { len[NR] = $1 }
    END {
      for (i = 1; i <= c; i++) free[i] = 0
      for (k = 1; k <= NR; k++) {
        m = 1
        for (i = 2; i <= c; i++) if (free[i] < free[m]) m = i
        free[m] += len[k] / (r * 1048576)
      }
      t = 0
      for (i = 1; i <= c; i++) if (free[i] > t) t = free[i]
      printf "%.1f", t
    }'
}

# ranges_of_16: the lengths of the 16 MiB ranges of the four packages, in package order, as
# the packages' sizes make them (the last range of each is what is left of it).
ranges_of_16() {
  local f size from
  for f in Ornavel-fonts.zip Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    size=$(wc -c < "$PKG_DIR/$f")
    for ((from = 0; from < size; from += 16777216)); do
      echo $((size - from < 16777216 ? size - from : 16777216))
    done
  done
}

# ranges_asked LOG: the lengths of the ranges the installer asked for, in the order it started
# them (a range reaching past its package's end counts up to the end).
ranges_asked() {
  local f
  grep -- ' -r ' "$1" | while read -r line; do
    f=${line##*/}
    awk -v r="${line#* -r }" -v size="$(wc -c < "$PKG_DIR/$f")" 'BEGIN {
      split(r, a, /[- ]/)
      to = a[2] + 0 < size ? a[2] + 0 : size - 1
      print to - a[1] + 1 }'
  done
}

# pad_pages: a QPC version counts as in place with 604 page fonts; the small packages hold
# fewer, so the rest are stand-in files (the unchanged test counts files only).
pad_pages() {
  local tag i f
  for tag in V1 V2 V4; do
    for ((i = 1; i <= 604; i++)); do
      f="$MAC/home/Library/Fonts/$(printf 'QPC-%s-p%03d.ttf' "$tag" "$i")"
      [ -e "$f" ] || printf 'page\n' > "$f"
    done
  done
}

# quiet_machine: waits, up to a minute, until the load average of the last minute is below 1.5
# (a benchmark run just before leaves the machine busy for a while, and the download step's
# figure is a matter of two cores); the load found is printed with the figures either way.
quiet_machine() {
  local t0=$SECONDS load
  while [ $((SECONDS - t0)) -lt 60 ]; do
    read -r load _ < /proc/loadavg 2> /dev/null || return 0
    awk -v l="$load" 'BEGIN { exit !(l < 1.5) }' && return 0
    sleep 2
  done
}

# shellcheck disable=SC2329 # reached through the exit trap
cleanup() {
  if [ -n "${SITE_STATE:-}" ]; then "$ROOT/tests/site/site" stop "$SITE_STATE" > /dev/null 2>&1 || true; fi
  if [ -n "${MAC:-}" ]; then "$ROOT/tests/macos/sandbox" "$MAC" --clean > /dev/null 2>&1 || true; fi
  if [ -n "${WORK:-}" ]; then rm -rf "$WORK"; fi
}

main() {
  local build=${1:-$ROOT/build} total_mib total_bytes ideal ours whole bound goal again load
  build=$(cd "$build" && pwd)
  STAGE="$build/stage"
  "$ROOT/tools/build_installers" "$STAGE" > /dev/null
  local pkg="$build/bench/download-packages" ranges asked
  "$ROOT/tests/fixtures/make-packages" "$pkg" --pages 3 --pad-mb 48 --pad-main-mb 128 > /dev/null
  PKG_DIR=$pkg

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/ilvex-bench-download.XXXXXX")
  trap cleanup EXIT
  MAC="$WORK/mac"
  SITE_STATE="$WORK/site"
  "$ROOT/tests/site/site" start "$SITE_STATE" --web "$STAGE/web" --packages "$pkg" > /dev/null
  # shellcheck source=/dev/null
  . "$SITE_STATE/env"
  "$ROOT/tests/site/site" mode "$SITE_STATE" "rate=${RATE_MIB}m" > /dev/null
  "$ROOT/tests/macos/sandbox" "$MAC" --prepare > /dev/null
  "$ROOT/tests/site/site" curlrc "$SITE_STATE" "$MAC/home" > /dev/null
  curl_shim
  printf '%s\n' "$SITE_PRIMARY/fonts/Ornavel-fonts.zip" "$SITE_REL/Ornavel-QPC-V1-fonts.zip" \
    "$SITE_REL/Ornavel-QPC-V2-fonts.zip" "$SITE_REL/Ornavel-QPC-V4-fonts.zip" > "$WORK/uris"

  total_bytes=$(cd "$pkg" && cat ./*.zip | wc -c)
  total_mib=$(awk -v b="$total_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
  ideal=$(awk -v t="$total_mib" -v c="$CONNECTIONS" -v r="$RATE_MIB" 'BEGIN { printf "%.1f", t / (c * r) }')

  quiet_machine
  load=$(cut -d ' ' -f 1-3 /proc/loadavg 2> /dev/null || echo '?')
  install_once first
  ours=$(ranges_seconds "$WORK/first.log")
  whole=$(seconds_between "$WORK/first.log" '^@@step 1 ' '^@@ok downloaded$')

  echo "Download of the four packages ($total_mib MiB; 128 + 3 x 48 MiB of padding) from the local site,"
  echo "${RATE_MIB} MiB/s per connection; load average before: $load"
  # The bound: the packages' ranges of 16 MiB, started in package order on the eight
  # connections, each connection taking the next range once it is free; the goal is 90 % of it.
  # Cutting the last round across all connections brings the ranges near the ideal.
  ranges=$(ranges_of_16 | wc -l)
  bound=$(ranges_of_16 | schedule)
  goal=$(awk -v b="$bound" 'BEGIN { printf "%.1f", b / 0.9 }')
  asked=$(ranges_asked "$WORK/first.curl" | wc -l)
  printf '  %-50s %6.1f s\n' "installer: ranges fetched, joined and tested" "$ours"
  printf '  %-50s %6.1f s   goal <= %s s (90 %% of the 16 MiB bound)%s\n' \
    "installer: the whole step to \"downloaded\"" "$whole" "$goal" "$(verdict "$whole" "$goal")"
  aria2 "aria2c -x8 -s8 -k16M (four files at once)" -x8 -s8 -k16M
  aria2 "aria2c -x8 -s8 -k16M -j1 (8 connections in all)" -x8 -s8 -k16M -j1
  printf '  %-50s %6.1f s\n' "ideal: total / (${CONNECTIONS} x ${RATE_MIB} MiB/s)" "$ideal"
  printf '  %-50s %6.1f s\n' "bound: the $ranges ranges of 16 MiB in package order" "$bound"
  printf '  %-50s %6.1f s\n' "the installer's own $asked ranges, in its order" "$(ranges_asked "$WORK/first.curl" | schedule)"
  awk -v w="$whole" -v b="$bound" 'BEGIN { printf "  installer at %.0f %% of the 16 MiB bound\n", 100 * b / w }'
  echo "  fetched in the first run:"
  fetched "$WORK/first.curl"

  again=$(stopped_and_resumed "$total_bytes")
  echo "Install stopped (TERM) at 50 % of its download, then run again:"
  printf '  %-50s %6.1f MiB   goal <= 16 MiB (one range)%s\n' "fetched again" "$again" "$(verdict "$again" 16)"
  printf '  %-50s %6.1f s\n' "resumed run: the whole step to \"downloaded\"" \
    "$(seconds_between "$WORK/resumed.log" '^@@step 1 ' '^@@ok downloaded$')"

  pad_pages
  install_once second
  echo "Second online run, QPC packages unchanged:"
  printf '  %-50s %6.1f s\n' "installer: the whole step to \"downloaded\"" \
    "$(seconds_between "$WORK/second.log" '^@@step 1 ' '^@@ok downloaded$')"
  grep -o '@@ok QPC V[0-9] unchanged.*' "$WORK/second.log" | sed -e 's/^@@ok /  /'
  echo "  fetched in the second run:"
  fetched "$WORK/second.curl"
}

main "$@"
