#!/usr/bin/env bats
# The release tree of tools/make-dist: what it holds, and the checks that stop it. The fixture
# "dist" has made ${ILVEX_BUILD}/dist from the build and the fixture packages; the refusals run
# on a copy of the build's stage, so that the build itself is never touched.

bats_require_minimum_version 1.5.0
load '/usr/lib/bats/bats-support/load'
load '/usr/lib/bats/bats-assert/load'

ROOT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
BUILD=${ILVEX_BUILD:?}
DIST="$BUILD/dist"
PACKAGES="$BUILD/fixtures/packages"
QPC="Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip"
ALL="Ornavel-fonts.zip $QPC"

# build_copy DIR: what make-dist reads of a build (its stage, settings and public key), copied.
build_copy() {
  mkdir -p "$1"
  cp -R "$BUILD/stage" "$1/stage"
  cp "$BUILD/product-settings.txt" "$1/"
  mkdir -p "$1/signing"
  cp "$BUILD/signing/public-key.der" "$1/signing/"
}

@test "the release tree holds the site, the release location and the offline folder, every file summed" {
  local f
  for f in mac.sh mac.sh.sig mac-uninstall.sh mac-uninstall.sh.sig version.json manifest.xml \
      install.html mac-check.sh packages.sha256; do
    assert [ -f "$DIST/site/$f" ]
  done
  for f in $ALL; do
    cmp "$PACKAGES/$f" "$DIST/site/fonts/$f"
    cmp "$PACKAGES/$f" "$DIST/offline/$f"
  done
  for f in $QPC; do cmp "$PACKAGES/$f" "$DIST/release/$f"; done
  assert [ ! -e "$DIST/release/Ornavel-fonts.zip" ]
  for f in manifest.xml packages.sha256; do cmp "$DIST/site/$f" "$DIST/offline/$f"; done
  # The published version is the carried one, and the scripts are the carried ones.
  cmp "$BUILD/stage/embed/version.json" "$DIST/site/version.json"
  cmp "$BUILD/stage/embed/mac.sh" "$DIST/site/mac.sh"
  cmp "$BUILD/stage/embed/mac-uninstall.sh" "$DIST/site/mac-uninstall.sh"
  # The sums: every file once, each right; the offline folder checks by its own list.
  run bash -c "cd '$DIST' && sha256sum -c --quiet SHA256SUMS"
  assert_success
  assert_equal "$(wc -l < "$DIST/SHA256SUMS")" "$(cd "$DIST" && find . -type f ! -name SHA256SUMS | wc -l)"
  run bash -c "cd '$DIST/offline' && sha256sum -c --quiet packages.sha256"
  assert_success
  run openssl dgst -sha256 -verify "$BUILD/signing/public-key.der" -keyform DER -signature "$DIST/site/mac.sh.sig" "$DIST/site/mac.sh"
  assert_success
}

@test "a published version.json that differs from the carried one stops make-dist, and the tree made before stays as it was" {
  local b="$BATS_TEST_TMPDIR/build" out="$BATS_TEST_TMPDIR/dist"
  build_copy "$b"
  "$ROOT/tools/make-dist" "$b" "$out" --packages "$PACKAGES"
  cp "$out/SHA256SUMS" "$BATS_TEST_TMPDIR/sums-before"
  printf '{"v": "33"}\n' > "$b/stage/web/version.json"
  run "$ROOT/tools/make-dist" "$b" "$out" --packages "$PACKAGES"
  assert_failure
  assert_output --partial "the site's version.json ({\"v\": \"33\"}) is not the one the program carries ({\"v\": \"32\"})"
  cmp "$BATS_TEST_TMPDIR/sums-before" "$out/SHA256SUMS"
  run bash -c "cd '$out' && sha256sum -c --quiet SHA256SUMS"
  assert_success
  run compgen -G "$out.*"
  assert_failure
}

# refuse_with NAME SPOIL MESSAGE: make-dist refuses a build spoilt by SPOIL (run in the copy's folder),
# saying MESSAGE, and makes no tree.
refuse_with() {
  local b="$BATS_TEST_TMPDIR/build-$1" out="$BATS_TEST_TMPDIR/out-$1" packages="$BATS_TEST_TMPDIR/packages-$1"
  build_copy "$b"
  cp -R "$PACKAGES" "$packages"
  (cd "$b" && P=$packages eval "$2")
  cp "$BUILD/dist/site/packages.sha256" "$b/stage/web/packages.sha256"
  run "$ROOT/tools/make-dist" "$b" "$out" --packages "$packages"
  assert_failure
  assert_output --partial "$3"
  assert [ ! -e "$out" ]
}

@test "make-dist refuses a changed package, a script changed after signing and a missing signature" {
  refuse_with package 'printf x >> "$P/Ornavel-QPC-V2-fonts.zip"' \
    "Ornavel-QPC-V2-fonts.zip is not the package the build summed"
  refuse_with script 'printf "echo changed\n" >> stage/web/mac-uninstall.sh' \
    "the signature of the site's mac-uninstall.sh does not verify"
  refuse_with signature 'rm stage/web/mac.sh.sig' "the site's mac.sh has no signature"
}
