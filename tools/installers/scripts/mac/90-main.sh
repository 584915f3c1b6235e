
# ---- The run order.

# Steps 1 to 4: everything is fetched, unpacked and tested before the previous installation is
# set aside; the new list replaces the previous one as soon as the fonts are in place.
install_fonts() {
  txn_prepare
  obtain_packages
  close_word
  remove_previous
  step scan "Fonts already on this Mac" "Компьютердаги шрифтлар текширилди" \
    "Проверены шрифты на компьютере" "فحص الخطوط الموجودة على الجهاز"
  ok "$(count_lines "$TMP/installed.txt") fonts found"
  step fonts "Ilvex fonts" "Ilvex шрифтлари" "Шрифты Ilvex" "خطوط Ilvex"
  install_dir "$WORK/$(package_folder main)"
  step qpc "Mushaf page fonts QPC V1, V2, V4 (3 × 604)" "QPC саҳифа шрифтлари" \
    "Постраничные шрифты QPC" "خطوط صفحات المصحف QPC"
  install_qpc
  place_list
  # Plain files only: chmod follows a link to wherever it points.
  find "$FONTS" -maxdepth 1 -type f \( -name '*.ttf' -o -name '*.otf' \) \
    -exec chmod 644 {} + > /dev/null 2>&1 || true
}

# After the add-in: the package state is written, the fonts switched on, Word's font list
# completed and the agent replaced; then the install is complete (the commit) and checked.
finish_fonts() {
  write_state
  step wordfonts "Word's font list" "Word шрифтлар рўйхати" "Список шрифтов Word" \
    "قائمة الخطوط في Word"
  register_listed
  journal_save script
  complete_word_fonts
  install_agent
  txn_commit
  final_check
}

main() {
  frame_start
  if want fonts; then check_folders; fi
  if want fonts; then install_fonts; fi
  if want word; then install_word; fi
  if want fonts; then finish_fonts; fi
  summary
  exit 0
}

# Run, not sourced: "bash mac.sh", the setup program's /bin/bash PATH and "curl ... | bash"
# (where BASH_SOURCE is empty) all call main; ". mac.sh" only defines the functions.
if [ "${BASH_SOURCE[0]:-$0}" = "$0" ]; then main "$@"; fi
