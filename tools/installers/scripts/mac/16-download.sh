
# ---- The step itself: online or offline, every package obtained and tested, or the run stops
# with what failed, before anything installed is touched.

download_online() {
  local job name status=0 pids="" heads="" reporter
  step download "Downloading the fonts (8 connections)" "Шрифтлар юклаб олинмоқда" \
    "Скачивание шрифтов" "تنزيل الخطوط"
  RETRY_ALL=$(retry_all)
  watch_times
  : > "$TMP/downloading"
  start_watches
  scan_fonts &
  SCAN_JOB=$!
  note_job "$SCAN_JOB"
  : > "$TMP/sizes"
  : > "$TMP/parts"
  mkdir -p "$TMP/on"
  open_store
  for name in $(package_names); do heads="$heads $name $(range_url "$name")"; done
  # shellcheck disable=SC2086 # the names and addresses hold no blanks; one per word
  ask_heads $heads
  # shellcheck disable=SC2086 # as above
  set -- $heads
  while [ $# -ge 2 ]; do
    plan_package "$1" "$2"
    shift 2
  done
  cut_last_round
  check_room
  DL_BASE=$(mb_of_zips)
  DL0=$SECONDS
  fetch_ranges &
  job=$!
  note_job "$job"
  report_progress &
  reporter=$!
  note_job "$reporter"
  # The end of the job is seen at once; the reporter goes before the last report.
  wait "$job" || status=$?
  kill -TERM "$reporter" 2> /dev/null || true
  wait "$reporter" 2> /dev/null || true
  if [ "$status" -eq 23 ]; then stop_full "$STORE"; fi
  progress
  printf '\n'
  for name in $(package_names); do
    get_package "$name" &
    note_job "$!"
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

download_offline() {
  local name pids=
  step download "Checking the font packages" "Шрифт пакетлари текширилмоқда" \
    "Проверка пакетов шрифтов" "فحص حزم الخطوط"
  start_lookout
  scan_fonts &
  SCAN_JOB=$!
  note_job "$SCAN_JOB"
  if [ -f "$SRC/packages.sha256" ]; then SUMS="$SRC/packages.sha256"; fi
  unsummed
  for name in $(package_names); do
    take_zip "$name" "$(published_name "$name")" &
    note_job "$!"
    pids="$pids $!"
  done
  PKG_JOBS=$pids
}

# The run stops here, with nothing installed touched, when the main package is missing. Online,
# a main package that did come but is damaged is said to be so.
stop_without_main() {
  local text="The fonts could not be downloaded. Nothing was changed."
  if [ -z "$SRC" ] && [ -e "$TMP/damaged-main.zip" ]; then stop_damaged_main; fi
  if [ -z "$SRC" ] && [ -e "$TMP/refused-main.zip" ]; then stop_refused_main; fi
  if [ -n "$SRC" ]; then text="No valid $(published_name main) in $SRC. Nothing was changed."; fi
  stop_with "$text" \
    "The fonts could not be downloaded. Nothing was changed. Check the internet connection and run the command again." \
    "Шрифтлар юклаб олинмади, ҳеч нарса ўзгартирилмади. Интернетни текшириб, буйруқни қайта ишга туширинг." \
    "Шрифты не скачались, ничего не изменено. Проверьте интернет и запустите команду ещё раз." \
    "تعذّر تنزيل الخطوط ولم يتغيّر شيء. تحقّق من الاتصال بالإنترنت وأعد تشغيل الأمر."
}

# stop_damaged_main: the main package failed its checks after unpacking (or, online, on every
# source before): offline its folder holds no valid one; online the package the site gave is
# damaged, and nothing of it is kept for the next run.
stop_damaged_main() {
  local file
  file=$(published_name main)
  if [ -n "$SRC" ]; then stop_without_main; fi
  if [ -n "$STORE" ]; then rm -rf "${STORE:?}/main.zip"; fi
  stop_with "The font package $file from the site is damaged. Nothing was changed." \
    "The font package $file from the site is damaged. Nothing was changed. Run the installer again later; if this message comes again, please tell us." \
    "Сайтдан келган $file шрифт пакети шикастланган. Ҳеч нарса ўзгартирилмади. Ўрнатувчини кейинроқ қайта ишга туширинг; бу хабар яна чиқса, бизга хабар беринг." \
    "Пакет шрифтов $file с сайта повреждён. Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам." \
    "حزمة الخطوط $file التي وصلت من الموقع تالفة. لم يتغيّر شيء. أعد تشغيل المثبّت لاحقًا، وإذا ظهرت هذه الرسالة مرة أخرى فأخبرنا."
}

# stop_refused_main: online, the main package came, but its bytes differed from the published
# checksum wherever it came from: that is the cause, not the connection.
stop_refused_main() {
  local file
  file=$(published_name main)
  stop_with "The font package $file from the site differs from its published checksum (SHA-256). Nothing was changed." \
    "The font package $file from the site differs from its published checksum (SHA-256). Nothing was changed. Run the installer again later; if this message comes again, please tell us." \
    "Сайтдан келган $file шрифт пакети эълон қилинган назорат йиғиндисига (SHA-256) мос келмади. Ҳеч нарса ўзгартирилмади. Ўрнатувчини кейинроқ қайта ишга туширинг; бу хабар яна чиқса, бизга хабар беринг." \
    "Пакет шрифтов $file с сайта не совпадает с опубликованной контрольной суммой (SHA-256). Ничего не изменено. Запустите установщик позже ещё раз; если это сообщение повторится, сообщите нам." \
    "حزمة الخطوط $file التي وصلت من الموقع لا تطابق المجموع الاختباري المنشور (SHA-256). لم يتغيّر شيء. أعد تشغيل المثبّت لاحقًا، وإذا ظهرت هذه الرسالة مرة أخرى فأخبرنا."
}

# settle_packages: waits for the package jobs, in table order, and decides which QPC versions
# keep their fonts; without the main package the run stops.
settle_packages() {
  local id tag status
  # shellcheck disable=SC2086 # one process id per word
  set -- $PKG_JOBS
  KEEP=
  for id in $(package_ids); do
    status=0
    wait "$1" || status=$?
    shift
    if [ "$status" -eq 23 ]; then stop_full "${TMP%/*}"; fi
    tag=$(tag_of "$id")
    if [ -z "$tag" ]; then
      if [ "$status" -ne 0 ]; then stop_without_main; fi
      continue
    fi
    if [ "$status" -ne 0 ]; then
      KEEP="$KEEP $tag"
      warn "QPC $tag not downloaded now; the fonts installed before are kept"
    fi
    if unchanged "$tag"; then
      KEEP="$KEEP $tag"
      ok "QPC $tag unchanged, already installed: not downloaded again"
    fi
  done
  # The watches of the sources and the look-out end with the download step.
  rm -f "$TMP/downloading"
}

# obtain_packages: step 1 up to the packages lying unpacked in the temporary folder.
obtain_packages() {
  if [ -n "$SRC" ]; then download_offline; else download_online; fi
  settle_packages
  unpack_packages
  if [ -n "$SRC" ]; then ok "ready"; else ok "downloaded"; fi
}

