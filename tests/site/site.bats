#!/usr/bin/env bats
# The local site itself: its addresses through the curlrc mapping, its test paths and its modes,
# on a private instance with small packages.

load "${BATS_TEST_DIRNAME}/../assertions"
load helpers

ROOT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
SITE_URL=https://ilvex.example
MIRROR_URL=https://mirror.ilvex.example/ilvex-site
REL_URL=https://downloads.ilvex.example/ilvex-fonts/releases/latest/download

setup_file() {
  local web=$BATS_FILE_TMPDIR/web
  mkdir -p "$web"
  printf '{"v": "41"}' > "$web/version.json"
  printf 'echo ILVEX_UI\n' > "$web/mac.sh"
  "$ROOT/tests/fixtures/make-packages" "$BATS_FILE_TMPDIR/packages" --pages 2 --manifest /nonexistent > /dev/null
  # A package of a realistic shape: the first QPC package padded to a little over 1 MiB.
  "$ROOT/tests/fixtures/make-packages" "$BATS_FILE_TMPDIR/padded" --pages 1 --pad-mb 1 --manifest /nonexistent > /dev/null
  cp "$BATS_FILE_TMPDIR/padded/Ornavel-QPC-V1-fonts.zip" "$BATS_FILE_TMPDIR/packages/"
  site_start_private --web "$web" --packages "$BATS_FILE_TMPDIR/packages"
}

teardown_file() {
  site_stop_private
}

setup() {
  export HOME="$BATS_TEST_TMPDIR/home"
  site_curlrc "$HOME"
}

teardown() {
  # The idempotence test runs a second site; it must not outlive a failed assertion.
  if [ -d "$BATS_TEST_TMPDIR/other" ]; then "$SITE_TOOL" stop "$BATS_TEST_TMPDIR/other"; fi
  site_mode
}

# status_of URL [curl options]: "<code> <size>" of a GET (000 when no answer came).
status_of() {
  local url=$1
  shift
  curl -s -o "$BATS_TEST_TMPDIR/body" -w '%{http_code} %{size_download}\n' "$@" "$url" || true
}

header_of() {
  curl -fsSI "$2" | tr -d '\r' | sed -n "s/^$1: //Ip"
}

@test "each base maps to its folder under the product's host names" {
  local qpc="$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip"
  run curl -fsS "$SITE_URL/version.json"
  assert_output '{"v": "41"}'
  run curl -fsS "$MIRROR_URL/version.json"
  assert_output '{"v": "41"}'
  curl -fsS -o "$BATS_TEST_TMPDIR/main.zip" "$MIRROR_URL/fonts/Ornavel-fonts.zip"
  cmp "$BATS_TEST_TMPDIR/main.zip" "$SITE_WWW/mirror/fonts/Ornavel-fonts.zip"
  curl -fsS -o "$BATS_TEST_TMPDIR/v1.zip" "$REL_URL/Ornavel-QPC-V1-fonts.zip"
  cmp "$BATS_TEST_TMPDIR/v1.zip" "$qpc"
  run curl -fsS "$SITE_URL/manifest.xml"
  assert_output --partial "<OfficeApp"
  # Each host serves its own bases only; the mirror has no QPC package.
  assert_equal "$(status_of "$SITE_URL/ilvex-site/version.json")" "404 146"
  assert_equal "$(status_of "$MIRROR_URL/fonts/Ornavel-QPC-V1-fonts.zip" | cut -d' ' -f1)" 404
  # Without the mapping, localhost serves the three bases by path.
  run curl -fsS --cacert "$SITE_CA" "$SITE_MIRROR/version.json"
  assert_output '{"v": "41"}'
  curl -fsS --cacert "$SITE_CA" -o "$BATS_TEST_TMPDIR/v1b.zip" "$SITE_REL/Ornavel-QPC-V1-fonts.zip"
  cmp "$BATS_TEST_TMPDIR/v1b.zip" "$qpc"
}

@test "a range comes with the ETag and the size of its HEAD" {
  local url="$REL_URL/Ornavel-QPC-V1-fonts.zip" file="$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip" etag
  etag=$(header_of etag "$url")
  [[ "$etag" == '"'*'"' ]]
  assert_equal "$(header_of content-length "$url")" "$(wc -c < "$file" | tr -d ' ')"
  run curl -fsS -D "$BATS_TEST_TMPDIR/headers" -r 100-199 -o "$BATS_TEST_TMPDIR/piece" "$url"
  assert_success
  run grep -i "^etag: $etag" "$BATS_TEST_TMPDIR/headers"
  assert_success
  head -c 200 "$file" | tail -c 100 | cmp - "$BATS_TEST_TMPDIR/piece"
}

@test "test paths: redirects, http, a slow and a big body, untrusted and HTTP/1.1 ports" {
  run curl -fsS -L --max-redirs 10 "$SITE_URL/t/hops/10/version.json"
  assert_output '{"v": "41"}'
  run curl -fsS -L --max-redirs 10 "$SITE_URL/t/hops/11/version.json"
  assert_failure 47
  run curl -fsS -L -w ' %{url_effective}' "$SITE_URL/t/to-http/version.json"
  assert_output '{"v": "41"} http://ilvex.example/version.json'
  run curl -fsS -L -w ' %{url_effective}' --cacert "$SITE_CA" "https://localhost:$SITE_PORT/t/to-http/version.json"
  assert_output "{\"v\": \"41\"} http://localhost:$SITE_HTTP_PORT/version.json"
  run curl -fsS --max-time 1 -o /dev/null "$SITE_URL/t/slow"
  assert_failure 28
  assert_equal "$(status_of "$SITE_URL/t/big")" "200 5242880"
  run curl -fsS --cacert "$SITE_CA" "https://127.0.0.1:$SITE_UNTRUSTED_PORT/version.json"
  assert_failure 60
  run curl -sSI --cacert "$SITE_CA" "https://localhost:$SITE_H1_PORT/missing"
  assert_line --index 0 --regexp '^HTTP/1.1 404 Not Found'
  run curl -sSI --cacert "$SITE_CA" "https://localhost:$SITE_PORT/missing"
  assert_line --index 0 --regexp '^HTTP/2 404'
  run curl -fsS --cacert "$SITE_CA" "https://localhost:$SITE_PORT/t/versions/num33/version.json"
  assert_output '{"v": 33}'
}

@test "modes change what a package's GET and HEAD give" {
  local url="$REL_URL/Ornavel-QPC-V1-fonts.zip" size
  size=$(wc -c < "$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip" | tr -d ' ')
  site_mode rel/noranges
  assert_equal "$(status_of "$url" -r 0-99)" "200 $size"
  site_mode rel/noetag
  assert_equal "$(header_of etag "$url")" ""
  assert_equal "$(status_of "$url" -r 0-99)" "206 100"
  site_mode rel/nolength:zip
  assert_equal "$(header_of content-length "$url")" ""
  assert_equal "$(status_of "$url" --http1.1)" "200 $size"
  cmp "$BATS_TEST_TMPDIR/body" "$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip"
  site_mode rel/404
  assert_equal "$(status_of "$url" | cut -d' ' -f1)" 404
  site_mode rel/html
  assert_equal "$(header_of content-type "$url")" "text/html"
  assert_equal "$(status_of "$url" | cut -d' ' -f1)" 200
  run cat "$BATS_TEST_TMPDIR/body"
  assert_output --partial "<html>"
  site_mode rel/rate=64m
  assert_equal "$(status_of "$url")" "200 $size"
}

@test "modes that break the connection: a drop in the body, a closed server, a refused host" {
  local url="$REL_URL/Ornavel-QPC-V1-fonts.zip" got
  site_mode rel/drop:zip
  got=$(status_of "$url" --http1.1)
  assert_equal "${got% *}" 200
  [ "${got#* }" -gt 0 ] && [ "${got#* }" -lt 100000 ]
  run curl -fsS --http1.1 -o /dev/null "$url"
  assert_failure 18
  assert_equal "$(status_of "$SITE_URL/fonts/Ornavel-QPC-V1-fonts.zip" --http1.1)" "200 $(wc -c < "$SITE_WWW/primary/fonts/Ornavel-QPC-V1-fonts.zip" | tr -d ' ')"
  # A stalled server: the HEAD is answered, a GET gets nothing at all, over HTTP/1.1 and HTTP/2.
  site_mode rel/stall:zip
  assert_equal "$(header_of content-length "$url")" "$(wc -c < "$SITE_WWW/rel/Ornavel-QPC-V1-fonts.zip" | tr -d ' ')"
  assert_equal "$(status_of "$url" --max-time 1)" "000 0"
  assert_equal "$(status_of "$url" --http1.1 --max-time 1)" "000 0"
  site_mode primary/down
  run curl -fsS --http1.1 "$SITE_URL/version.json"
  assert_failure 52
  run curl -fsS "$MIRROR_URL/version.json"
  assert_success
  site_mode
  site_curlrc "$HOME" --refuse primary
  run curl -fsS "$SITE_URL/version.json"
  assert_failure 7
  run curl -fsS "$MIRROR_URL/version.json"
  assert_success
}

@test "modes are scoped by role and by packages" {
  site_mode primary/html rel/404:zip
  assert_equal "$(header_of content-type "$SITE_URL/version.json")" "text/html"
  assert_equal "$(header_of content-type "$MIRROR_URL/version.json")" "application/json"
  assert_equal "$(status_of "$REL_URL/Ornavel-QPC-V2-fonts.zip" | cut -d' ' -f1)" 404
  run "$SITE_TOOL" mode "$SITE_STATE" nosuchmode
  assert_failure
  assert_output --partial "unknown mode: nosuchmode"
  run "$SITE_TOOL" mode "$SITE_STATE" web/404
  assert_failure
  # A refused mode leaves the previous ones in place.
  assert_equal "$(header_of content-type "$SITE_URL/version.json")" "text/html"
}

@test "start is idempotent and stop leaves no process" {
  local state="$BATS_TEST_TMPDIR/other" pid port workers
  "$SITE_TOOL" start "$state" --www "$BATS_TEST_TMPDIR"
  pid=$(cat "$state/nginx.pid")
  port=$(sed -n 's/^SITE_PORT=//p' "$state/env")
  "$SITE_TOOL" start "$state" --www "$BATS_TEST_TMPDIR"
  assert_equal "$(cat "$state/nginx.pid")" "$pid"
  assert_equal "$(sed -n 's/^SITE_PORT=//p' "$state/env")" "$port"
  workers=$(grep -l "^PPid:[[:space:]]*$pid\$" /proc/[0-9]*/status | cut -d/ -f3)
  [ -n "$workers" ]
  "$SITE_TOOL" stop "$state"
  # Ended: gone, or a zombie that the system's first process has not collected yet.
  for pid in $pid $workers; do
    run awk '$3 != "Z" { print "still running" }' "/proc/$pid/stat"
    refute_output "still running"
  done
  run curl -s --cacert "$state/ca/ca.pem" "https://localhost:$port/"
  assert_failure 7
  "$SITE_TOOL" stop "$state"
}
