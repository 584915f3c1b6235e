#!/usr/bin/env bats
# Step word of the installer (the add-in manifest), run alone (ILVEX_ONLY=word) in a simulated
# Mac against a private local site whose modes the tests switch.

load "${BATS_TEST_DIRNAME}/helpers.bash"
load "${BATS_TEST_DIRNAME}/../macos/helpers"
load "${BATS_TEST_DIRNAME}/../site/helpers.bash"

setup_file() {
  stage_fresh
  site_start_private
}

teardown_file() {
  site_stop_private
}

setup() {
  mac_setup
  site_mode
  WEF="$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Documents/wef"
  OLD="$MAC_HOME/Ornavel-old-fonts"
  CACHE="$MAC_HOME/Library/Containers/com.microsoft.Word/Data/Library/Caches/WebKit/NetworkCache"
  MANIFEST="$ILVEX_STAGE/web/manifest.xml"
}

teardown() {
  mac_teardown
}

# install_word [ENV...]: the installer with the add-in alone, in UI mode.
install_word() {
  run mac env ILVEX_UI=1 ILVEX_ONLY=word "$@" /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  assert_success
  assert_line --index 0 "@@step 1 1 word"
  assert_line "@@done"
}

# The add-in's Id as the site's manifest carries it.
manifest_id() {
  /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as ET
ns = "{http://schemas.microsoft.com/office/appforoffice/1.1}"
print(ET.parse(sys.argv[1]).getroot().find(ns + "Id").text)' "$MANIFEST"
}

# old_copy FILE VERSION: an older manifest of our add-in.
old_copy() {
  printf '<?xml version="1.0"?>\n<OfficeApp><Id>%s</Id><Version>%s</Version></OfficeApp>\n' \
    "$(manifest_id)" "$2" > "$1"
}

@test "no side-loading folder: it is made and the primary site's manifest placed" {
  mkdir -p "$CACHE/Records"
  printf 'x' > "$CACHE/Records/r"
  site_curlrc "$MAC_HOME"
  install_word
  refute_line --partial "@@warn"
  assert_line "@@ok Home -> Ilvex"
  cmp "$WEF/Ornavel.xml" "$MANIFEST"
  [ ! -e "$CACHE" ]
}

@test "the site's manifest is a well-formed Word task pane with the installer's Id" {
  run /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as ET
ns = "{http://schemas.microsoft.com/office/appforoffice/1.1}"
root = ET.parse(sys.argv[1]).getroot()
xsi = "{http://www.w3.org/2001/XMLSchema-instance}type"
print(root.tag == ns + "OfficeApp", root.get(xsi), root.find(ns + "Hosts/" + ns + "Host").get("Name"))
print(root.find(ns + "DefaultSettings/" + ns + "SourceLocation").get("DefaultValue"))' "$MANIFEST"
  assert_line --index 0 "True TaskPaneApp Document"
  assert_line --index 1 --regexp "^${ILVEX_SITE:-$(sed -n 's/^ILVEX_SITE=//p' "$ILVEX_ROOT/tools/installers/product.conf")}/"
  # The installer knows the add-in by the manifest's Id: a copy with it is moved aside.
  mkdir -p "$WEF"
  old_copy "$WEF/manifest.xml" 1.0.0.0
  site_curlrc "$MAC_HOME"
  install_word
  assert_line "@@warn old copy of the add-in moved: manifest.xml"
}

@test "manifest sources: mirror after an unreachable primary; an HTML page is no manifest" {
  site_curlrc "$MAC_HOME" --refuse primary
  install_word
  refute_line --partial "@@warn"
  cmp "$WEF/Ornavel.xml" "$MANIFEST"

  # A 200 with a web page is no failure of curl, so the mirror is not asked.
  rm -f "$WEF/Ornavel.xml"
  site_curlrc "$MAC_HOME"
  site_mode primary/html
  install_word
  assert_line "@@warn manifest not downloaded: the add-in is not installed"
  assert_line "  Not installed: the Word add-in."
  refute_line "@@ok Home -> Ilvex"
  [ ! -e "$WEF/Ornavel.xml" ]

  # Both sites down: the previous manifest stays and is still reported.
  printf '<OfficeApp>previous</OfficeApp>\n' > "$WEF/Ornavel.xml"
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror
  install_word
  assert_line "@@warn manifest not downloaded, the add-in keeps its previous version"
  assert_line "@@ok Home -> Ilvex"
  assert_equal "$(cat "$WEF/Ornavel.xml")" "<OfficeApp>previous</OfficeApp>"
}

@test "offline: the package's manifest, never the site; without one only the warning" {
  local pkg="$BATS_TEST_TMPDIR/pkg"
  mkdir -p "$pkg"
  site_curlrc "$MAC_HOME" --refuse primary --refuse mirror
  install_word ILVEX_SRC="$pkg"
  assert_line "@@warn no valid manifest.xml in $pkg: the add-in is not installed"
  assert_line "  Не установлено: надстройка для Word."
  refute_line "@@ok Home -> Ilvex"
  [ ! -e "$WEF/Ornavel.xml" ]
  # Not a manifest: the same.
  printf '<html>not a manifest</html>\n' > "$pkg/manifest.xml"
  install_word ILVEX_SRC="$pkg"
  assert_line "@@warn no valid manifest.xml in $pkg: the add-in is not installed"
  [ ! -e "$WEF/Ornavel.xml" ]

  cp "$MANIFEST" "$pkg/manifest.xml"
  site_curlrc "$MAC_HOME"
  site_mode html
  install_word ILVEX_SRC="$pkg"
  refute_line --partial "@@warn"
  assert_line "@@ok Home -> Ilvex"
  cmp "$WEF/Ornavel.xml" "$MANIFEST"
}

@test "older copies of our add-in are moved aside, never over an earlier one; others stay" {
  mkdir -p "$WEF" "$OLD" "$WEF/folder.xml"
  old_copy "$WEF/manifest.xml" 1.0.0.0
  old_copy "$WEF/Ilvex copy.xml" 2.0.0.0
  old_copy "$WEF/Ornavel.xml" 3.0.0.0
  old_copy "$OLD/old-addin-manifest.xml" 0.9.0.0
  printf '<OfficeApp><Id>00000000-0000-0000-0000-000000000000</Id></OfficeApp>\n' > "$WEF/other.xml"
  printf '<OfficeApp><Id> %s </Id></OfficeApp>\n' "$(manifest_id)" > "$WEF/spaced.xml"
  old_copy "$WEF/notxml.txt" 1.0.0.0
  cp "$WEF/other.xml" "$BATS_TEST_TMPDIR/other.xml"

  # Offline without a manifest: the copies go even though no new manifest came.
  mkdir -p "$BATS_TEST_TMPDIR/pkg"
  install_word ILVEX_SRC="$BATS_TEST_TMPDIR/pkg"
  assert_line "@@warn old copy of the add-in moved: manifest.xml"
  assert_line "@@warn old copy of the add-in moved: Ilvex copy.xml"
  assert_line "@@warn no valid manifest.xml in $BATS_TEST_TMPDIR/pkg, the add-in keeps its previous version"
  assert_line "@@ok Home -> Ilvex"

  run env LC_ALL=C ls "$WEF"
  assert_output "$(printf 'Ornavel.xml\nfolder.xml\nnotxml.txt\nother.xml\nspaced.xml')"
  grep -q '<Version>3.0.0.0</Version>' "$WEF/Ornavel.xml"
  cmp "$WEF/other.xml" "$BATS_TEST_TMPDIR/other.xml"
  grep -q '<Version>0.9.0.0</Version>' "$OLD/old-addin-manifest.xml"
  grep -q '<Version>2.0.0.0</Version>' "$OLD/old-addin-Ilvex copy.xml"
  run grep -l '<Version>1.0.0.0</Version>' "$OLD"/*
  assert_success
  assert_equal "${#lines[@]}" 1
  [ "${lines[0]}" != "$OLD/old-addin-manifest.xml" ]
}

@test "a manifest larger than 256 KiB or of another add-in is not placed, offline or online; curl is told the limit" {
  local pkg="$BATS_TEST_TMPDIR/pkg" big="$BATS_TEST_TMPDIR/big.xml" site="$SITE_WWW/primary/manifest.xml"
  mkdir -p "$pkg"
  { cat "$MANIFEST"; printf '<!-- %s -->\n' "$(head -c 300000 /dev/zero | tr '\0' x)"; } > "$big"
  printf '<OfficeApp>previous</OfficeApp>\n' > "$BATS_TEST_TMPDIR/previous.xml"
  mkdir -p "$WEF"
  cp "$BATS_TEST_TMPDIR/previous.xml" "$WEF/Ornavel.xml"

  cp "$big" "$pkg/manifest.xml"
  install_word ILVEX_SRC="$pkg"
  assert_line "@@warn manifest.xml is larger than 256 KiB and not used, the add-in keeps its previous version"
  cmp "$WEF/Ornavel.xml" "$BATS_TEST_TMPDIR/previous.xml"

  sed -e "s|<Id>$(manifest_id)</Id>|<Id>00000000-0000-4000-8000-000000000000</Id>|" "$MANIFEST" > "$pkg/manifest.xml"
  install_word ILVEX_SRC="$pkg"
  assert_line "@@warn manifest.xml is another add-in's (not the Ilvex <Id>) and not used, the add-in keeps its previous version"
  cmp "$WEF/Ornavel.xml" "$BATS_TEST_TMPDIR/previous.xml"

  # Online: the primary's large one is refused at its first bytes, and the mirror not asked.
  mv "$site" "$site.kept"
  cp "$big" "$site"
  site_curlrc "$MAC_HOME"
  curl_log_on
  run mac env ILVEX_UI=1 ILVEX_ONLY=word /bin/bash "$ILVEX_STAGE/embed/mac.sh"
  mv -f "$site.kept" "$site"
  assert_success
  assert_line "@@warn manifest.xml is larger than 256 KiB and not used, the add-in keeps its previous version"
  cmp "$WEF/Ornavel.xml" "$BATS_TEST_TMPDIR/previous.xml"
  assert_equal "$(grep -c -- '--max-filesize 262144 .*manifest.xml' "$CURL_LOG")" 1
}
