#!/usr/bin/env bats
# Online downloads from the local site: ranges and their boundary, the fallbacks (a server that
# ignores ranges, a web page instead of the zip), and a curl without --retry-all-errors. The
# QPC packages' own cases are in installer-download-qpc.bats; the stops, silent sites and a lost
# network in installer-download-{stops,silence,network}.bats; the cache, the checksums, damaged
# packages and the room on the disk in installer-download-cache.bats.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/download-helpers.bash"

setup_file() {
  download_setup_file
  # Main packages of exactly one range and of one byte more.
  MAIN_16M="$BATS_FILE_TMPDIR/main-16m.zip"
  MAIN_16M1="$BATS_FILE_TMPDIR/main-16m1.zip"
  export MAIN_16M MAIN_16M1
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M" 16777216
  exact_zip "$PKG/Ornavel-fonts.zip" "$MAIN_16M1" 16777217
}

@test "an online download takes each small package in one range and keeps sizes and ETags" {
  run_download
  assert_success
  assert_line "@@step 1 5 download"
  assert_line "  Downloading the fonts (8 connections)"
  assert_line "@@ok downloaded"
  refute_line --partial "@@warn"
  # The packages are far below a megabyte: the total is 0 MB, so no progress line.
  refute_line --regexp '^@@pct'
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "0-16777215"
  assert_equal "$(curl_ranges Ornavel-QPC-V4-fonts.zip)" "0-16777215"
  assert_equal "$(grep -c -- '-fsIL' "$CURL_LOG")" 4

  local name size etag sum f
  while read -r name size etag sum; do
    case "$name" in
      main.zip) f=Ornavel-fonts.zip ;;
      *) f="Ornavel-QPC-${name#qpc-}"; f="${f%.zip}-fonts.zip" ;;
    esac
    assert_equal "$size" "$(wc -c < "$PKG/$f")"
    assert_regex "$etag" '^"[^"]+"$'
    # Each with the published checksum of its bytes.
    assert_equal "$sum" "sha256:$(awk -v f="$f" '$2 == f { print $1 }' "$SITE_WWW/primary/packages.sha256")"
  done < "$SUPPORT/packages.txt"
  assert_equal "$(cut -d ' ' -f 1 "$SUPPORT/packages.txt" | tr '\n' ' ')" "main.zip qpc-V1.zip qpc-V2.zip qpc-V4.zip "
  assert_tmp_gone
}

@test "16 MiB is one range, one byte more is two; a server that ignores ranges is fetched whole" {
  serve_main "$MAIN_16M"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip)" "0-16777215"
  assert_line --regexp '^@@pct [0-9]+ [0-9]+ / 16 MB'
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  serve_main "$MAIN_16M1"
  : > "$CURL_LOG"
  run_download
  assert_success
  assert_equal "$(curl_ranges Ornavel-fonts.zip | sort -n | tr '\n' ' ')" "0-16777215 16777216-33554431 "
  assert_equal "$(curl_wholes "$MAIN_URL")" 0

  # The server ignores ranges: noticed at the first answer, the package is fetched once, whole,
  # with its progress reported like that of the ranges, never past 100 %; the package it gives
  # passes every test and unpacks.
  site_mode primary/noranges:zip primary/rate=4m:zip
  : > "$CURL_LOG"
  local served
  served=$(wc -l < "$SITE_STATE/logs/access.log")
  run_download
  assert_success
  assert_equal "$(curl_wholes "$MAIN_URL")" 1
  refute_line --partial "@@warn"
  assert_line "@@ok downloaded"
  refute_line --regexp '^@@pct ([0-9]{4,}|[2-9][0-9][0-9]|1[0-9][1-9]|1[1-9][0-9])( |$)'
  assert_line --regexp '^@@pct ([1-9]|[1-9][0-9]) [0-9]+ / 16 MB'
  assert_line --regexp '^@@pct 100 16 / 16 MB'
  # What the server sent of the package: the whole file once, and what the socket took of the
  # refused answers before they were closed; never the file again for each range.
  assert [ "$(tail -n +"$((served + 1))" "$SITE_STATE/logs/access.log" |
    awk '/"GET \/fonts\/Ornavel-fonts.zip / { s += $10 } END { print s + 0 }')" -lt 33554434 ]
  assert_equal "$(curl_ranges Ornavel-fonts.zip | wc -l)" "$(curl_ranges Ornavel-fonts.zip | sort -u | wc -l)"
}

@test "a web page in place of the main package: one warning, then the mirror's zip" {
  site_mode primary/html:zip
  run_download
  assert_success
  assert_line "@@warn could not get a valid zip from $MAIN_URL"
  assert_equal "$(printf '%s\n' "$output" | grep -c '^@@warn')" 1
  assert_equal "$(curl_wholes "$MIRROR_URL")" 1
  assert_line "@@ok downloaded"
  assert grep -q '^main.zip [0-9]' "$SUPPORT/packages.txt"
}

@test "a curl that lacks --retry-all-errors (macOS 11) still downloads everything" {
  local old="$BATS_TEST_TMPDIR/old-curl" real
  real=$(command -v curl)
  mkdir -p "$old"
  cat > "$old/curl" <<SH
#!/bin/bash
for a in "\$@"; do
  if [ "\$a" = --retry-all-errors ]; then
    echo "curl: option --retry-all-errors: is unknown" >&2
    echo refused >> "$BATS_TEST_TMPDIR/refused"
    exit 2
  fi
done
exec "$real" "\$@"
SH
  chmod +x "$old/curl"
  PATH="$old:$PATH"
  run_download
  assert_success
  assert_line "@@ok downloaded"
  refute_line --partial "@@warn"
  assert_equal "$(wc -l < "$SUPPORT/packages.txt")" 4
  assert_equal "$(cat "$BATS_TEST_TMPDIR/refused")" refused
}

# cut_plan SIZE_MIB[+BYTES]...: runs the planning's cut on packages of these sizes (package i is
# "p<i>.zip"), the last package's last range planned as continued from its middle when RESUMED
# is set; prints the lines of "parts" as "<piece> <from>-<to>", then each cut range's
# "cut-<name>.<NNN>: <pieces>" and each package's "size: p<i>.zip <bytes>".
cut_plan() {
  run mac env RESUMED="${RESUMED:-}" /bin/bash -c '. "$1"
    shift
    TMP=$(mktemp -d)
    RANGE=16777216
    : > "$TMP/parts"
    i=0
    for spec in "$@"; do
      case "$spec" in *+*) extra=${spec#*+} ;; *) extra=0 ;; esac
      size=$(( ${spec%%+*} * 1048576 + extra ))
      printf "%s %s 0 /s/p%s.zip\n" $(( (size + RANGE - 1) / RANGE )) "$size" "$i" > "$TMP/plan-p$i"
      k=0
      while [ $((k * RANGE)) -lt "$size" ]; do
        from=$((k * RANGE))
        if [ -n "$RESUMED" ] && [ $# -eq $((i + 1)) ] && [ $(((k + 1) * RANGE)) -ge "$size" ]; then
          from=$((from + 1000))
        fi
        printf "https://h/p%s.zip /s/p%s.zip/%03d %s-%s\n" "$i" "$i" "$k" "$from" $(((k + 1) * RANGE - 1)) >> "$TMP/parts"
        k=$((k + 1))
      done
      i=$((i + 1))
    done
    cut_last_round
    while read -r url piece range; do printf "%s %s\n" "${piece#/s/}" "$range"; done < "$TMP/parts"
    for f in "$TMP"/cut-*; do [ -f "$f" ] && printf "%s: %s\n" "${f##*/}" "$(cat "$f")"; done
    for f in "$TMP"/plan-*; do read -r n size rest < "$f"; printf "size: %s.zip %s\n" "${f##*plan-}" "$size"; done
    rm -rf "$TMP"' _ "$ILVEX_STAGE/embed/mac.sh" "$@"
  assert_success
}

# pieces_fill_connections TOTAL: the lines' bytes, taken in order by eight connections that each
# take the next once free, end within 2 MiB of an even share; no cut piece is below 2 MiB.
pieces_fill_connections() {
  printf '%s\n' "${lines[@]}" | awk -v total="$1" '
    $1 == "size:" { size[$2] = $3; next }
    $1 ~ /:$/ { next }
    { line[++n] = $0 }
    END {
      for (k = 1; k <= n; k++) take(line[k])
      hi = 0; for (i = 1; i <= 8; i++) if (free[i] > hi) hi = free[i]
      if (hi > total / 8 + 2097152) { print "a connection ends " hi - total / 8 " bytes after an even share"; bad = 1 }
      exit bad
    }
    function take(l,   f, r, p, len, m, i) {
      split(l, f, " "); split(f[2], r, "-"); p = f[1]; sub(/\/.*/, "", p)
      if (r[2] >= size[p]) r[2] = size[p] - 1
      len = r[2] - r[1] + 1
      if (f[1] ~ /\.[0-9]+$/ && len < 2097152) { print "piece below 2 MiB: " l; bad = 1 }
      m = 1; for (i = 2; i <= 8; i++) if (free[i] < free[m]) m = i
      free[m] += len
    }'
}

@test "the ranges past an even share of the bytes are cut, so that eight connections end together" {
  local all
  # 21 ranges; the ranges of the last package cross the share and are cut.
  cut_plan 128+300000 48+40000 48+40000 48+80000
  all=$(((128 + 3 * 48) * 1048576 + 460000))
  # Only the last package's third range is cut; its pieces follow each other through it.
  assert_equal "$(printf '%s\n' "${lines[@]}" | grep -c '^p[0-2].zip/[0-9]*\.')" 0
  assert_equal "$(printf '%s\n' "${lines[@]}" | awk '
    /^p3.zip\/002\./ { split($2, r, "-"); if (n++ == 0) from = r[1]; else if (r[1] != to + 1) gap = 1; to = r[2] }
    /^cut-p3.zip.002: / { cut = $2 }
    END { print from, to, (n == cut && n > 1 && !gap) }')" "33554432 50331647 1"
  assert_line "p3.zip/003 50331648-67108863"
  run pieces_fill_connections "$all"
  assert_success

  # Eight ranges or fewer are each a connection's own.
  cut_plan 16 16 16 16+1
  assert_equal "$(printf '%s\n' "${lines[@]}" | grep -c '^p')" 5
  refute_line --partial "cut-"

  # A range continued from where a stop cut it is fetched as it is.
  RESUMED=1 cut_plan 128 48 48 48
  assert_line "p3.zip/002 33555432-50331647"
  refute_line --partial "p3.zip/002."
}
