
# ---- Font packages: every package is fetched (or taken from the offline folder) and tested
# before anything installed is touched.

@ILVEX_PACKAGES_SH@

@ILVEX_CACHE_SH@

RANGE=16777216

# Megabytes the store held when this run's transfers began: the estimate counts only what came
# since.
DL_BASE=0

# curl's option to retry on every error, where it has one (retry_all).
RETRY_ALL=

# Background jobs of the download step, in package order, and the system font scan.
PKG_JOBS=
SCAN_JOB=

# source_url SOURCE FILE: where the source keeps the published file.
source_url() {
  case "$1" in
    primary) printf '%s/fonts/%s' "$SITE" "$2" ;;
    mirror) printf '%s/fonts/%s' "$MIRROR" "$2" ;;
    rel) printf '%s/%s' "$REL" "$2" ;;
  esac
}

# range_url NAME: where the ranges of the package come from: its first source.
range_url() {
  local sources
  sources=$(package_field "$1" sources)
  source_url "${sources%%,*}" "$(published_name "$1")"
}

# fallback_urls NAME: the whole-file sources, one per line, in order.
fallback_urls() {
  local file src sources
  file=$(published_name "$1")
  sources=$(package_field "$1" sources)
  for src in ${sources//,/ }; do
    source_url "$src" "$file"
    printf '\n'
  done
}

unchanged() {
  [ -f "$TMP/unchanged" ] && grep -qxF "$1" "$TMP/unchanged"
}

kept() {
  case " $KEEP " in
    *" $1 "*) return 0 ;;
    *) return 1 ;;
  esac
}

# file_size FILE: its size in bytes (BSD and GNU wc both accept this form).
file_size() {
  local n
  n=$(wc -c < "$1")
  printf '%s' "$((n + 0))"
}

# sound_zip FILE: whether the archive passes unzip's own test.
sound_zip() {
  unzip -tq "$1" > /dev/null 2>&1
}

# No real font comes near FONT_MAX bytes, nor a package near PACKAGE_MAX bytes unpacked.
FONT_MAX=67108864
PACKAGE_MAX=1073741824

# package_fault NAME FILE: why a sound archive cannot be the package NAME, or nothing. Only
# plain files and folders are used (a link in a package could point anywhere, and unzip
# restores links); it must hold its fonts (the main package at least one, a QPC package its page
# fonts), none of them above FONT_MAX, and it must not unpack to more than PACKAGE_MAX. The
# listing gives each entry's type (the first letter of its mode; "?" where the archive records
# none), its size and its name. A fit package's unpacked size goes to "unpacked-<package>".
package_fault() {
  local name=$1 file=$2 fonts='^fonts/[^/]+[.](ttf|otf)$' fault tag
  tag=$(tag_of "$name")
  if [ -n "$tag" ]; then fonts="^fonts/$(page_prefix "$tag")p[^/]*[.]ttf\$"; fi
  fault=$(LC_ALL=C unzip -Z -T "$file" 2> /dev/null | LC_ALL=C awk -v fonts="$fonts" \
    -v font_max="$FONT_MAX" -v max="$PACKAGE_MAX" -v out="$TMP/unpacked-${name%.zip}" '
    $2 !~ /^[0-9]+[.][0-9]+$/ || $4 !~ /^[0-9]+$/ { next }
    {
      kind = substr($1, 1, 1)
      entry = $0
      sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", entry)
    }
    kind != "-" && kind != "d" && kind != "?" {
      if (odd == "") odd = entry
      next
    }
    { total += $4 }
    kind != "d" && entry ~ /^fonts\/[^\/]+[.](ttf|otf)$/ && $4 > font_max && big == "" { big = entry }
    kind != "d" && entry ~ fonts { n++ }
    END {
      if (odd != "") print "it holds " odd ", which is no plain file or folder"
      else if (big != "") print big " is larger than " font_max / 1048576 " MiB"
      else if (total > max) print "it unpacks to more than " max / 1048576 " MiB"
      else if (n == 0) print "it holds none of its fonts"
      else printf "%d\n", total > out
    }')
  printf '%s' "$fault"
}

# qpc_count TAG: the number of the version's page fonts in ~/Library/Fonts.
qpc_count() {
  local n=0 f
  for f in "$FONTS/$(page_prefix "$1")p"*.ttf; do
    if [ -f "$f" ]; then n=$((n + 1)); fi
  done
  printf '%s' "$n"
}

