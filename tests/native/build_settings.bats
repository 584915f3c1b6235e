#!/usr/bin/env bats
# The build's product settings and its staging step, on copies of the files they read:
# an edit of product.conf takes effect at the next build unless a value was given with -D,
# and tools/build_installers stages only what has a source.

load "${BATS_TEST_DIRNAME}/../assertions"

ROOT=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)

# A small CMake project that takes its settings as the build does and writes them out.
make_project() {
  local p="$BATS_TEST_TMPDIR/project"
  mkdir -p "$p"
  cp "$ROOT/tools/installers/product.cmake" "$p/"
  printf 'ILVEX_SITE=https://one.example\nILVEX_VERSION=1.0\n' > "$p/product.conf"
  cat > "$p/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
include(product.cmake)
ilvex_product_settings(${CMAKE_CURRENT_SOURCE_DIR}/product.conf)
project(settings VERSION ${ILVEX_VERSION} LANGUAGES NONE)
file(WRITE ${CMAKE_BINARY_DIR}/values "${ILVEX_SITE} ${PROJECT_VERSION} [${ILVEX_PRODUCT_OVERRIDES}]\n")
add_custom_target(all_values ALL)
CMAKE
  echo "$p"
}

# A copy of what tools/build_installers reads.
make_tree() {
  local t="$BATS_TEST_TMPDIR/tree"
  mkdir -p "$t/tools/installers/app/embed"
  cp "$ROOT/tools/build_installers" "$ROOT/tools/package-sums" "$t/tools/"
  cp -R "$ROOT/tools/installers/scripts" "$ROOT/tools/installers/icon" "$ROOT/tools/installers/product.conf" \
    "$t/tools/installers/"
  cp "$ROOT/tools/installers/app/page.html" "$t/tools/installers/app/"
  cp "$ROOT/tools/installers/app/embed/README.md" "$t/tools/installers/app/embed/"
  cp -R "$ROOT/web" "$t/"
  echo "$t"
}

@test "an edit of product.conf takes effect at the next build; a -D value wins until it is removed" {
  local p b
  p=$(make_project)
  b="$BATS_TEST_TMPDIR/build"
  cmake -S "$p" -B "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "https://one.example 1.0 []"

  sed -i 's/one.example/two.example/; s/=1.0/=1.1/' "$p/product.conf"
  cmake --build "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "https://two.example 1.1 []"

  cmake -DILVEX_SITE=https://given.example "$b" > /dev/null
  sed -i 's/two.example/three.example/' "$p/product.conf"
  cmake --build "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "https://given.example 1.1 [ILVEX_SITE]"

  cmake -UILVEX_SITE "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "https://three.example 1.1 []"
}

@test "a build folder whose cache holds the file's old values takes the file as it is now" {
  local p b
  p=$(make_project)
  b="$BATS_TEST_TMPDIR/build"
  cmake -S "$p" -B "$b" > /dev/null
  # As an earlier build kept every value of product.conf, which then went stale.
  printf '//product setting from product.conf\nILVEX_SITE:STRING=https://stale.example\n' \
    >> "$b/CMakeCache.txt"
  cmake -S "$p" -B "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "https://one.example 1.0 []"
}

@test "build_installers fails on a missing source and leaves the staging as it was" {
  local t out f
  t=$(make_tree)
  out="$BATS_TEST_TMPDIR/out"
  run "$t/tools/build_installers" "$out"
  assert_success
  cp -R "$out" "$BATS_TEST_TMPDIR/before"
  for f in tools/installers/scripts/mac-uninstall.sh tools/installers/app/page.html \
    tools/installers/icon/icon.png tools/installers/app/embed/README.md web/version.json \
    tools/installers/scripts/word-fonts.js; do
    mv "$t/$f" "$t/$f.away"
    run "$t/tools/build_installers" "$out"
    assert_failure
    assert_output --partial "missing source $f"
    mv "$t/$f.away" "$t/$f"
    run diff -r "$BATS_TEST_TMPDIR/before" "$out"
    assert_success
  done
}

@test "build_installers removes staged files whose source is gone" {
  local t out
  t=$(make_tree)
  out="$BATS_TEST_TMPDIR/out"
  mkdir -p "$t/web/extra"
  echo old > "$t/web/extra/old.txt"
  "$t/tools/build_installers" "$out"
  touch "$out/.staged"
  assert [ -f "$out/web/extra/old.txt" ]
  rm -r "$t/web/extra"
  "$t/tools/build_installers" "$out"
  assert [ ! -e "$out/web/extra" ]
  assert [ -f "$out/web/install.html" ]
  assert [ -f "$out/embed/mac-uninstall.sh" ]
  assert [ -f "$out/.staged" ]
  run find "$out" -name '.stage.*'
  assert_output ""
}

@test "-DILVEX_SITE_PACKAGES names the packages the site publishes: the staged site carries their checksums" {
  local p="$BATS_TEST_TMPDIR/sp" b="$BATS_TEST_TMPDIR/sp-build" t out f
  mkdir -p "$p/pkgs"
  for f in Ornavel-fonts.zip Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip; do
    printf '%s\n' "$f" > "$p/pkgs/$f"
  done
  cp "$ROOT/tools/installers/site_packages.cmake" "$p/"
  cat > "$p/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(sp LANGUAGES NONE)
include(site_packages.cmake)
ilvex_site_packages()
list(LENGTH ILVEX_SITE_PACKAGES_FILES _n)
file(WRITE ${CMAKE_BINARY_DIR}/values "${ILVEX_SITE_PACKAGES_DIR} ${_n}\n")
CMAKE
  cmake -S "$p" -B "$b" > /dev/null
  assert_equal "$(cat "$b/values")" " 0"
  # A relative folder is taken from where cmake runs.
  (cd "$p" && cmake -DILVEX_SITE_PACKAGES=pkgs "$b" > /dev/null)
  assert_equal "$(cat "$b/values")" "$p/pkgs 4"
  mv "$p/pkgs/Ornavel-QPC-V2-fonts.zip" "$p/away.zip"
  run cmake "$b"
  assert_failure
  assert_output --partial "Ornavel-QPC-V2-fonts.zip"
  assert_output --partial "ILVEX_SITE_PACKAGES: $p/pkgs holds no"
  mv "$p/away.zip" "$p/pkgs/Ornavel-QPC-V2-fonts.zip"

  # The staging, given the folder as the build passes it, publishes the sums; without it, none.
  t=$(make_tree)
  out="$BATS_TEST_TMPDIR/out"
  ILVEX_SITE_PACKAGES="$p/pkgs" "$t/tools/build_installers" "$out"
  assert_equal "$(cat "$out/web/packages.sha256")" "$(cd "$p/pkgs" && sha256sum Ornavel-fonts.zip \
    Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip)"
  ILVEX_SITE_PACKAGES= "$t/tools/build_installers" "$out"
  assert [ ! -e "$out/web/packages.sha256" ]
}

# A small CMake project that takes the signing key as the build does and writes out what it
# got: the key file and the public key the program would carry.
make_signing_project() {
  local p="$BATS_TEST_TMPDIR/signing"
  mkdir -p "$p"
  cp "$ROOT/tools/installers/signing.cmake" "$p/"
  cat > "$p/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
include(signing.cmake)
ilvex_signing_key()
project(signing LANGUAGES NONE)
file(WRITE ${CMAKE_BINARY_DIR}/values "${ILVEX_SIGNING_KEY_FILE} ${ILVEX_SCRIPT_PUBLIC_KEY}\n")
CMAKE
  echo "$p"
}

# point KEY: the public point of a PEM private key, in hex, as openssl gives it.
point() {
  openssl pkey -in "$1" -pubout -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \n'
}

@test "the signing key: a release refuses to build without it; else a throwaway key, said so" {
  local p b="$BATS_TEST_TMPDIR/b" key
  p=$(make_signing_project)
  run env -u ILVEX_SIGNING_KEY cmake -S "$p" -B "$b" -DILVEX_RELEASE=ON
  assert_failure
  assert_output --partial "A release build needs the product's signing key"
  assert [ ! -e "$b/signing/throwaway-key.pem" ]

  run env -u ILVEX_SIGNING_KEY cmake -S "$p" -B "$b" -DILVEX_RELEASE=OFF
  assert_success
  assert_output --partial "No ILVEX_SIGNING_KEY: the scripts are signed with a throwaway key"
  key="$b/signing/throwaway-key.pem"
  assert_equal "$(stat -c %a "$key")" 600
  assert_equal "$(cat "$b/values")" "$key $(point "$key")"
  # The same key at the next configure: what the program carries stays the same.
  env -u ILVEX_SIGNING_KEY cmake "$b" > /dev/null
  assert_equal "$(cat "$b/values")" "$key $(point "$key")"
}

@test "the signing key from ILVEX_SIGNING_KEY: the carried key is its public half; no other curve" {
  local p b="$BATS_TEST_TMPDIR/b" key="$BATS_TEST_TMPDIR/product.pem"
  p=$(make_signing_project)
  openssl ecparam -name prime256v1 -genkey -noout -out "$key"
  ILVEX_SIGNING_KEY="$key" cmake -S "$p" -B "$b" -DILVEX_RELEASE=ON > /dev/null
  assert_equal "$(cat "$b/values")" "$key $(point "$key")"
  assert [ ! -e "$b/signing/throwaway-key.pem" ]

  openssl ecparam -name secp384r1 -genkey -noout -out "$key"
  run env ILVEX_SIGNING_KEY="$key" cmake -S "$p" -B "$BATS_TEST_TMPDIR/b2"
  assert_failure
  assert_output --partial "is no ECDSA"
  run env ILVEX_SIGNING_KEY="$BATS_TEST_TMPDIR/missing.pem" cmake -S "$p" -B "$BATS_TEST_TMPDIR/b3"
  assert_failure
  assert_output --partial "ILVEX_SIGNING_KEY: no such file"
}

@test "build_installers signs the scripts it publishes; a signature that still verifies is kept" {
  local t out key="$BATS_TEST_TMPDIR/k.pem" pub="$BATS_TEST_TMPDIR/k.pub" name
  t=$(make_tree)
  out="$BATS_TEST_TMPDIR/out"
  openssl ecparam -name prime256v1 -genkey -noout -out "$key"
  openssl pkey -in "$key" -pubout -out "$pub"
  ILVEX_SIGNING_KEY="$key" "$t/tools/build_installers" "$out"
  for name in mac.sh mac-uninstall.sh; do
    run openssl dgst -sha256 -verify "$pub" -signature "$out/web/$name.sig" "$out/web/$name"
    assert_output "Verified OK"
  done
  assert [ ! -e "$out/embed/mac.sh.sig" ]
  run find "$out" -name '*.pem'
  assert_output ""
  cp "$out/web/mac.sh.sig" "$BATS_TEST_TMPDIR/first.sig"
  ILVEX_SIGNING_KEY="$key" "$t/tools/build_installers" "$out"
  cmp "$BATS_TEST_TMPDIR/first.sig" "$out/web/mac.sh.sig"
  # A changed script is signed anew.
  echo '# changed' >> "$t/tools/installers/scripts/mac-uninstall.sh"
  ILVEX_SIGNING_KEY="$key" "$t/tools/build_installers" "$out"
  run openssl dgst -sha256 -verify "$pub" -signature "$out/web/mac-uninstall.sh.sig" "$out/web/mac-uninstall.sh"
  assert_output "Verified OK"
  # Without a key nothing is signed, and no signature of before stays beside a script.
  run env -u ILVEX_SIGNING_KEY "$t/tools/build_installers" "$out"
  assert_success
  assert_output --partial "ILVEX_SIGNING_KEY is not set"
  assert [ ! -e "$out/web/mac.sh.sig" ]
}
