
# ---- Step wordfonts: the completion of Word's font list --------------------------------

# Word keeps its own font list and cuts it at about 2200 faces; word-fonts.js completes it.
# The installer writes it anew on every fonts install; the login agent runs it from then on.
word_fonts_path() {
  printf '%s\n' "${APP}/word-fonts.js"
}

complete_word_fonts() {
  local script
  script="$(word_fonts_path)"
  mkdir -p "${APP}"
  cat > "${script}" <<'ILVEX_WORD_FONTS_END'
@ILVEX_WORD_FONTS_JS@
ILVEX_WORD_FONTS_END
}

# report_word_fonts RESULT: the completion's result. A list it could not write (Word's folder
# refused or failing) is a warning that says where access can be allowed.
report_word_fonts() {
  case "$1" in
    "the font list could not be written, left alone")
      word_refused "Word's font list could not be completed" \
        "Word шрифтлар рўйхатини тўлдириб бўлмади" \
        "Не удалось дополнить список шрифтов Word" \
        "تعذّر استكمال قائمة الخطوط في Word"
      missing "Not done: Word's font list was not completed." \
        "Бажарилмади: Word шрифтлар рўйхати тўлдирилмади." \
        "Не выполнено: список шрифтов Word не дополнен." \
        "لم يتمّ: لم تُستكمل قائمة الخطوط في Word."
      ;;
    *) ok "$1" ;;
  esac
}

# One run of the completion script; its whole output, errors included, on one line.
run_word_fonts() {
  local out
  out="$(osascript -l JavaScript "$(word_fonts_path)" 2>&1)" || true
  printf '%s\n' "${out}" | tr '\n' ' ' | sed -e 's/ *$//'
}
