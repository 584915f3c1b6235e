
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

# One run of the completion script; its whole output, errors included, on one line.
run_word_fonts() {
  local out
  out="$(osascript -l JavaScript "$(word_fonts_path)" 2>&1)" || true
  printf '%s\n' "${out}" | tr '\n' ' ' | sed -e 's/ *$//'
}
