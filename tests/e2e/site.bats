#!/usr/bin/env bats
# The real program meets its site: the local site serves the tree the build publishes (the
# scripts with their signatures, the version file, the packages and their checksums) under the
# product's own host names, in a network namespace of this suite's own (site-net.bash). An
# online install runs the site's installer, the uninstall the site's uninstaller; a copy whose
# signature does not verify, or that has none, is passed over for the mirror's, then for the
# copy the program carries, each with its log line.

load helpers
load site-net

setup_file() {
  e2e_setup_file
  site_net_start
}
teardown_file() {
  site_net_stop
  e2e_teardown_file
}
setup() {
  site_net_refill
  site_requests_mark
}
teardown() { e2e_teardown; }

SITE_NOTICE='(using the copy of mac.sh inside this program)'

# install_online: an online install by autorun, to its end; the end event in END, the window
# closed.
install_online() {
  program_start ILVEX_AUTORUN=online
  wait_end
  END="$(end_event)"
  program_close
}

# log_lines: the texts of the log events, in order.
log_lines() {
  sed -n 's/^{"text":"\(.*\)","type":"log"}$/\1/p' "${EVENTS}"
}

# mirror_installer_marked: the mirror's installer with a line of its own at its start, signed
# as the build signs: which copy ran shows in the log.
mirror_installer_marked() {
  local f="${SITE_WWW}/mirror/mac.sh"
  { head -n 1 "${f}"; echo 'echo "the mirror'"'"'s own installer"'; tail -n +2 "${f}"; } > "${f}.new"
  mv "${f}.new" "${f}"
  site_sign "${f}"
}

@test "an online install runs the installer the site publishes, its signature verified" {
  mac_word_rebuild
  install_online
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run site_requests
  assert_line "200 /mac.sh"
  assert_line "200 /mac.sh.sig"
  refute_line --partial "/ilvex-site/mac.sh"
  run log_lines
  refute_line "${SITE_NOTICE}"
  refute_line --partial "signature"
  # The page asked for the site's version; this build's own.
  run grep -cF '{"type":"site","v":32}' "${EVENTS}"
  assert_output 1
  assert_installed
  assert_word_list_complete
  run grep -c ' local$' "${MAC_HOME}/${SUPPORT_REL}/packages.txt"
  assert_output 0
}

@test "the uninstall runs the uninstaller the site publishes" {
  program_start
  uninstall_by_page site-uninstall-asked
  wait_end
  assert_equal "$(end_event)" '{"ok":true,"type":"end"}'
  program_close
  run site_requests
  assert_line "200 /mac-uninstall.sh"
  assert_line "200 /mac-uninstall.sh.sig"
  run log_lines
  refute_line "(using the copy of mac-uninstall.sh inside this program)"
  assert [ ! -f "${MAC_HOME}/${SUPPORT_REL}/fonts.txt" ]
}

@test "an installer changed on the primary site after signing: the mirror's signed one runs" {
  echo 'echo not the product'"'"'s' >> "${SITE_WWW}/primary/mac.sh"
  mirror_installer_marked
  install_online
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run log_lines
  assert_line --index 0 "(the signature of mac.sh at https://${SITE_HOST_PRIMARY} does not verify)"
  assert_line "the mirror's own installer"
  refute_line "not the product's"
  refute_line "${SITE_NOTICE}"
  assert_installed
}

@test "the primary site down: the mirror's signed installer runs" {
  mirror_installer_marked
  site_net_mode primary/down
  install_online
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run log_lines
  assert_line --index 0 "the mirror's own installer"
  refute_line --partial "signature"
  refute_line "${SITE_NOTICE}"
  run site_requests
  assert_line "200 /ilvex-site/mac.sh.sig"
  assert_installed
}

@test "no signature at either site: a line for each, then the carried installer runs" {
  rm "${SITE_WWW}/primary/mac.sh.sig" "${SITE_WWW}/mirror/mac.sh.sig"
  install_online
  assert_equal "${END}" '{"ok":true,"type":"end"}'
  run log_lines
  assert_line --index 0 "(no signature of mac.sh at https://${SITE_HOST_PRIMARY})"
  assert_line --index 1 "(no signature of mac.sh at https://${SITE_HOST_MIRROR}/ilvex-site)"
  assert_line --index 2 "${SITE_NOTICE}"
  run site_requests
  assert_line "404 /mac.sh.sig"
  assert_line "404 /ilvex-site/mac.sh.sig"
  assert_installed
}

@test "a version on the site newer than the program's shows the new-version notice" {
  printf '{"v": "33"}\n' > "${SITE_WWW}/primary/version.json"
  # The notice stands beside the offline choice: an offline package is at hand.
  program_start "ILVEX_PAYLOAD=${ILVEX_PACKAGES}"
  wait_event '{"type":"site","v":33}'
  run grep -c '"type":"site"' "${EVENTS}"
  assert_output 1
  shot site-newer
  wait_color "$(window_id)" 260x40+100+665 '#8A5E00' 15
  program_close
  run site_requests
  assert_line --regexp '^200 /version\.json\?t=[0-9]+$'
}
