
# ---- Step wordfonts: the completion of Word's font list --------------------------------

# Word keeps its own font list and cuts it at about 2200 faces; word-fonts.js completes it.
# The installer writes it anew on every fonts install; the login agent runs it from then on.
word_fonts_path() {
  printf '%s\n' "${APP}/word-fonts.js"
}

complete_word_fonts() {
  local script
  script="$(word_fonts_path)"
  mkdir -p "${APP}" || fail_writing "making the folder ${APP}" "${HOME}/Library"
  write_new "${script}" <<'ILVEX_WORD_FONTS_END' || fail_writing "writing ${script}" "${APP}"
@ILVEX_WORD_FONTS_JS@
ILVEX_WORD_FONTS_END
}

# report_word_fonts RESULT STATUS: the completion's result and the status of its run. A list
# it was refused to read or could not write (Word's folder refused or failing) is a warning that
# says where access can be allowed; any other failure (the run ended with an error, or it left a
# list alone that it could not read or handle) is a warning with the result; the rest are ok
# lines.
report_word_fonts() {
  case "$1" in
    "the font list could not be read, left alone" | "the font list could not be written, left alone")
      word_refused "Word's font list could not be completed" \
        "Word шрифтлар рўйхатини тўлдириб бўлмади" \
        "Не удалось дополнить список шрифтов Word" \
        "تعذّر استكمال قائمة الخطوط في Word"
      missing "Not done: Word's font list was not completed." \
        "Бажарилмади: Word шрифтлар рўйхати тўлдирилмади." \
        "Не выполнено: список шрифтов Word не дополнен." \
        "لم يتمّ: لم تُستكمل قائمة الخطوط في Word."
      ;;
    *", left alone") warn "$1" ;;
    *) if [ "${2:-0}" -ne 0 ]; then warn "$1"; else ok "$1"; fi ;;
  esac
}

# One run of the completion script; its whole output, errors included, on one line. The status
# is that of the run.
run_word_fonts() {
  local out status=0
  out="$(osascript -l JavaScript "$(word_fonts_path)" 2>&1)" || status=$?
  printf '%s\n' "${out}" | tr '\n' ' ' | sed -e 's/ *$//'
  return "${status}"
}
