
# ---- Step word: the Word add-in --------------------------------------------------------

# The manifest into FILE: offline from the package folder, online from the primary site and,
# only when that fails, from the mirror. No manifest is not an error here: place_manifest warns.
fetch_manifest() {
  local file="$1"
  if [ -n "${SRC}" ]; then
    if [ -f "${SRC}/manifest.xml" ]; then
      cp -f "${SRC}/manifest.xml" "${file}" || rm -f "${file}"
    fi
    return 0
  fi
  # A download cut short must not pass for a manifest, so a failed try leaves no file behind.
  if curl -fsSL -o "${file}" "${SITE}/manifest.xml"; then return 0; fi
  rm -f "${file}"
  if curl -fsSL -o "${file}" "${MIRROR}/manifest.xml"; then return 0; fi
  rm -f "${file}"
}

# A path in DIR for NAME that holds no file yet: NAME itself, else NAME with -2, -3 ... before
# its ending, so that a copy moved aside earlier is never overwritten.
free_path() {
  local dir="$1" name="$2" base ext n=2
  if [ ! -e "${dir}/${name}" ] && [ ! -L "${dir}/${name}" ]; then
    printf '%s\n' "${dir}/${name}"
    return 0
  fi
  base="${name%.*}"
  ext="${name##*.}"
  if [ "${base}" = "${name}" ]; then ext=""; else ext=".${ext}"; fi
  while [ -e "${dir}/${base}-${n}${ext}" ] || [ -L "${dir}/${base}-${n}${ext}" ]; do
    n=$((n + 1))
  done
  printf '%s\n' "${dir}/${base}-${n}${ext}"
}

# Older copies of our add-in under other names gave Word two add-ins with one Id, and Word
# could show the old one: they go to the old-fonts folder. Other add-ins' manifests stay.
move_old_addins() {
  local id='@ILVEX_ADDIN_ID@' file name dest
  for file in "${WEF}"/*.xml; do
    name="${file##*/}"
    if [ ! -f "${file}" ] || [ "${name}" = "Ornavel.xml" ]; then continue; fi
    if ! grep -qF "<Id>${id}</Id>" "${file}"; then continue; fi
    if mkdir -p "${OLD}" && dest="$(free_path "${OLD}" "old-addin-${name}")" \
      && mv -f "${file}" "${dest}"; then
      warn "old copy of the add-in moved: ${name}"
    fi
  done
}

# Only a text that is an Office add-in manifest replaces Ornavel.xml; an error page does not.
place_manifest() {
  local file="$1"
  if [ -f "${file}" ] && grep -q '<OfficeApp' "${file}"; then
    cp -f "${file}" "${WEF}/Ornavel.xml"
  else
    warn "manifest not downloaded, the add-in keeps its previous version"
  fi
  if [ -f "${WEF}/Ornavel.xml" ]; then ok "Home -> Ilvex"; fi
}

install_word() {
  step word "Word add-in" "Word қўшимчаси" "Надстройка для Word" "الوظيفة الإضافية لبرنامج Word"
  mkdir -p "${WEF}"
  fetch_manifest "${TMP}/manifest.xml"
  move_old_addins
  place_manifest "${TMP}/manifest.xml"
  # Word would otherwise show the add-in's task pane from its cache, in the old version.
  rm -rf "${HOME}/Library/Containers/com.microsoft.Word/Data/Library/Caches/WebKit/NetworkCache"
}
