
# ---- Step word: the Word add-in --------------------------------------------------------

# An add-in manifest is a few KiB: anything larger is not the product's.
MANIFEST_MAX=262144

# The manifest into FILE: offline from the package folder, online from the primary site and,
# only when that fails, from the mirror; never more than MANIFEST_MAX bytes and one more (a
# larger one is cut there, for place_manifest to refuse). No manifest is not an error here:
# place_manifest warns.
fetch_manifest() {
  local file="$1"
  if [ -n "${SRC}" ]; then
    if [ -f "${SRC}/manifest.xml" ]; then
      head -c $((MANIFEST_MAX + 1)) "${SRC}/manifest.xml" > "${file}" || rm -f "${file}"
    fi
    return 0
  fi
  # A download cut short must not pass for a manifest, so a failed try leaves no file behind.
  # curl refuses a larger one when the server announces its size (status 63) and stops at the
  # limit otherwise: the mirror is not asked for it.
  if manifest_from "${file}" "${SITE}/manifest.xml"; then return 0; fi
  if manifest_from "${file}" "${MIRROR}/manifest.xml"; then return 0; fi
  rm -f "${file}"
}

# manifest_from FILE URL: one download of the manifest; status 0 also for one too large, which
# curl refuses at once when the server announces its size (MANIFEST_LARGE becomes 1).
MANIFEST_LARGE=
manifest_from() {
  local status=0
  site_curl -fsSL --max-filesize "${MANIFEST_MAX}" -o "$1" "$2" || status=$?
  if [ "${status}" -eq 63 ]; then
    MANIFEST_LARGE=1
    rm -f "$1"
    return 0
  fi
  if [ "${status}" -ne 0 ]; then rm -f "$1"; fi
  return "${status}"
}

# manifest_fault FILE: why FILE is not the product's add-in manifest,
# or nothing when it is: larger than MANIFEST_MAX, no Office add-in manifest, or another add-in's
# (its <Id> is not the product's).
manifest_fault() {
  local id='@ILVEX_ADDIN_ID@'
  if [ -n "${MANIFEST_LARGE}" ] || { [ -f "$1" ] && [ "$(wc -c < "$1")" -gt "${MANIFEST_MAX}" ]; }; then
    printf '%s' "manifest.xml is larger than $((MANIFEST_MAX / 1024)) KiB and not used"
  elif [ ! -f "$1" ] || ! grep -q '<OfficeApp' "$1"; then
    if [ -n "${SRC}" ]; then
      printf '%s' "no valid manifest.xml in ${SRC}"
    else
      printf '%s' "manifest not downloaded"
    fi
  elif ! grep -qF "<Id>${id}</Id>" "$1"; then
    printf '%s' "manifest.xml is another add-in's (not the Ilvex <Id>) and not used"
  fi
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

# word_refused ENGLISH UZBEK RUSSIAN ARABIC: a write into Word's folders failed. macOS 14 and
# later ask the user before another program touches Word's container, and the user may say no:
# a warning says what failed and where it can be allowed; the run goes on.
word_refused() {
  warn "$1. If macOS asked whether this program may access Word's data, allow it in System Settings → Privacy & Security, then run the installer again."
  printf '    %s\n' \
    "$2. Агар macOS Word маълумотларига рухсат сўраган бўлса, System Settings → Privacy & Security бўлимида рухсат беринг ва ўрнатувчини қайта ишга туширинг." \
    "$3. Если macOS спрашивала о доступе к данным Word, разрешите его в «Системные настройки → Конфиденциальность и безопасность» и запустите установщик ещё раз." \
    "$4. إذا سألك macOS عن السماح بالوصول إلى بيانات Word فاسمح بذلك في إعدادات النظام ← الخصوصية والأمان، ثم أعد تشغيل المثبّت."
}

addin_refused() {
  word_refused "The Word add-in could not be placed in Word's folder" \
    "Word қўшимчасини Word папкасига жойлаб бўлмади" \
    "Не удалось поместить надстройку в папку Word" \
    "تعذّر وضع الوظيفة الإضافية في مجلد Word"
  missing "Not installed: the Word add-in." "Ўрнатилмади: Word қўшимчаси." \
    "Не установлено: надстройка для Word." "لم يُثبَّت: الوظيفة الإضافية لبرنامج Word."
}

# Only the product's add-in manifest replaces Ornavel.xml; an error page or another add-in's
# does not. It is written new and renamed into place, so that nothing is ever written through a
# link of that name. In an install of the fonts too it is part of their transaction: the
# previous one goes into the journal first, and a rollback puts it back.
place_manifest() {
  local file="$1" fault
  fault="$(manifest_fault "${file}")"
  if [ -n "${fault}" ]; then
    no_manifest "${fault}"
  elif ! { { [ "${TXN}" != open ] || journal_keep addin; } &&
    write_new "${WEF}/Ornavel.xml" < "${file}"; }; then
    addin_refused
  fi
  if [ -f "${WEF}/Ornavel.xml" ]; then ok "Home -> Ilvex"; fi
}

# no_manifest WHAT: no manifest to place, for the reason WHAT (none downloaded; offline, none
# valid in the folder; too large; another add-in's). A previous add-in stays as it was; without
# one the add-in is not installed, which the summary lists too.
no_manifest() {
  local what="$1"
  if [ -f "${WEF}/Ornavel.xml" ]; then
    warn "${what}, the add-in keeps its previous version"
    return 0
  fi
  warn "${what}: the add-in is not installed"
  missing "Not installed: the Word add-in." "Ўрнатилмади: Word қўшимчаси." \
    "Не установлено: надстройка для Word." "لم يُثبَّت: الوظيفة الإضافية لبرنامج Word."
}

# Word would otherwise show the add-in's task pane from its cache, in the old version.
clear_web_cache() {
  if ! rm -rf "${WORD_CACHE}"; then
    word_refused "Word's web cache could not be cleared" "Word веб-кешини тозалаб бўлмади" \
      "Не удалось очистить веб-кэш Word" "تعذّر مسح ذاكرة الويب المؤقتة لـ Word"
  fi
}

install_word() {
  step word "Word add-in" "Word қўшимчаси" "Надстройка для Word" "الوظيفة الإضافية لبرنامج Word"
  if mkdir -p "${WEF}"; then
    fetch_manifest "${TMP}/manifest.xml"
    move_old_addins
    place_manifest "${TMP}/manifest.xml"
  else
    addin_refused
  fi
  clear_web_cache
}
