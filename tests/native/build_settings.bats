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
