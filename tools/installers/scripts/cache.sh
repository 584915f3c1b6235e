# The download cache, shared by the installer and the uninstaller (both carry this text). It
# keeps, across runs, the ranges of the packages fetched so far and a package joined from them,
# so that a run after a stop, a crash or a lost connection fetches only what is missing. One
# folder per package ("<id>.zip" of the package table), holding "key" (the package's address, size and the
# server's validator), the finished ranges "000", "001" ... and the joined "package". The
# installer removes it after a successful install, the uninstaller with everything else.
CACHE="$HOME/Library/Caches/Ornavel"

# cache_key URL SIZE VALIDATOR: what a package's folder must name to be used again; nothing
# without a validator, since a changed package of the same size could not be told apart.
cache_key() {
  if [ -n "$3" ]; then printf '%s %s %s\n' "$1" "$2" "$3"; fi
}

# remove_cache: the package folders go, then the cache folder unless something else is left in
# it. A link in place of either is left as it is, never followed.
remove_cache() {
  local name
  if [ -L "$CACHE" ] || [ ! -d "$CACHE" ]; then return 0; fi
  for name in $(package_names); do
    if [ -d "$CACHE/$name" ] && [ ! -L "$CACHE/$name" ]; then rm -rf "${CACHE:?}/$name"; fi
  done
  rmdir "$CACHE" 2> /dev/null || true
}
