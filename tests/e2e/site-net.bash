# shellcheck shell=bash
# The product's own host names lead to the local site (tests/site), for the real program and the
# scripts alike, inside the network and mount namespace a suite runs in (tests/e2e/site-net
# starts it; see README.md). The program is not told anything: its host names
# resolve to 127.0.0.1 through /etc/hosts, nginx answers on port 443, and the throwaway CA is in
# the system's CA bundle, which libcurl and curl read. Certificate checks stay on.
# Environment from CMake: ILVEX_DIST (the release tree of make dist: the staged site with its
# signed scripts and the fixture packages), ILVEX_STAGE (the build's stage),
# ILVEX_SIGNING_KEY_FILE (the key the build signed the scripts with).

SITE_NET_TOOL="$(cd "$(dirname "${BASH_SOURCE[0]}")/../site" && pwd)/site"
SYSTEM_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt

# site_net_private: fails unless this process has network and mount namespaces other than the
# ones tests/e2e/site-net left (SITE_NET_OUTSIDE), so that nothing below can ever change the
# machine's own /etc/hosts or CA bundle.
site_net_private() {
  local net mnt outside_net outside_mnt
  net="$(readlink /proc/self/ns/net)"
  mnt="$(readlink /proc/self/ns/mnt)"
  read -r outside_net outside_mnt <<< "${SITE_NET_OUTSIDE:-}"
  if [ -z "${outside_net}" ] || [ -z "${outside_mnt}" ] || [ -z "${net}" ] || [ -z "${mnt}" ] ||
    [ "${net}" = "${outside_net}" ] || [ "${mnt}" = "${outside_mnt}" ]; then
    echo "site-net: not in namespaces of its own (run under tests/e2e/site-net)" >&2
    return 1
  fi
}

# site_net_start: loopback up, the site on 127.0.0.1:443 serving the tree a release publishes,
# the product's hosts in /etc/hosts and the site's CA in the CA bundle. Exports SITE_*.
site_net_start() {
  site_net_private || return 1
  ip link set lo up
  SITE_STATE="${BATS_FILE_TMPDIR:?}/site"
  "${SITE_NET_TOOL}" start "${SITE_STATE}" --port 443 --dist "${ILVEX_DIST:?}"
  # shellcheck source=/dev/null
  . "${SITE_STATE}/env"
  printf '127.0.0.1 localhost\n127.0.0.1 %s %s %s\n' \
    "${SITE_HOST_PRIMARY}" "${SITE_HOST_MIRROR}" "${SITE_HOST_REL}" > "${BATS_FILE_TMPDIR}/hosts"
  mount --bind "${BATS_FILE_TMPDIR}/hosts" /etc/hosts
  cat "${SYSTEM_CA_BUNDLE}" "${SITE_CA}" > "${BATS_FILE_TMPDIR}/ca-certificates.crt"
  mount --bind "${BATS_FILE_TMPDIR}/ca-certificates.crt" "${SYSTEM_CA_BUNDLE}"
  # Nothing but the system's own bundle decides what the program trusts.
  unset SSL_CERT_FILE CURL_CA_BUNDLE
}

site_net_stop() {
  "${SITE_NET_TOOL}" stop "${BATS_FILE_TMPDIR:?}/site"
}

# site_net_refill: the document root as the release publishes it again, modes normal.
site_net_refill() {
  "${SITE_NET_TOOL}" mode "${SITE_STATE}"
  "${SITE_NET_TOOL}" fill "${SITE_WWW}" --dist "${ILVEX_DIST}"
}

# site_net_mode [SPEC...]: the site's modes (tests/site/README.md).
site_net_mode() {
  "${SITE_NET_TOOL}" mode "${SITE_STATE}" "$@"
}

# site_sign FILE: FILE.sig, signed as the build signs what it publishes.
site_sign() {
  openssl dgst -sha256 -sign "${ILVEX_SIGNING_KEY_FILE:?}" -out "$1.sig" "$1"
}

# site_requests: the site's access log from here on, as "STATUS PATH" lines (site_requests_mark
# first).
site_requests_mark() {
  SITE_LOG_FROM=$(($(wc -l < "${SITE_STATE}/logs/access.log") + 1))
}
site_requests() {
  tail -n "+${SITE_LOG_FROM:-1}" "${SITE_STATE}/logs/access.log" |
    sed -n 's/^[^"]*"GET \([^ ]*\) [^"]*" \([0-9]*\) .*/\2 \1/p'
}
