# The font packages, shared by the installer, the uninstaller and the site's diagnostic (all
# carry this text; the last runs under set -u, hence the guarded expansions). Every loop over
# the packages and every name of one comes from this table, one row a package, in the order of
# the downloads:
#   id       the package's own name; its file in the temporary folder and its folder in the
#            download cache are "<id>.zip", the line of packages.txt begins with it, and it is
#            unpacked into "x-<id>"
#   tag      the QPC version of a package of page fonts (page_prefix); "-" for the main
#            package, which the run cannot do without
#   file     the published name, on the sites and in the offline folder
#   sources  where the whole file is found, in order; the first also serves the ranges.
#            "primary" and "mirror" keep it in their /fonts/, "rel" at its top
PACKAGE_TABLE=(
  "main    -   Ornavel-fonts.zip         primary,mirror"
  "qpc-V1  V1  Ornavel-QPC-V1-fonts.zip  rel,primary"
  "qpc-V2  V2  Ornavel-QPC-V2-fonts.zip  rel,primary"
  "qpc-V4  V4  Ornavel-QPC-V4-fonts.zip  rel,primary"
)

# package_field NAME FIELD: the field (id, tag, file or sources) of the package NAME, its id or
# "<id>.zip"; nothing for a name the table does not hold.
package_field() {
  local want=${1%.zip} field=$2 row
  for row in ${PACKAGE_TABLE[@]+"${PACKAGE_TABLE[@]}"}; do
    # shellcheck disable=SC2086 # the fields are plain words
    set -- $row
    if [ "$1" = "$want" ]; then
      case "$field" in
        id) printf '%s' "$1" ;;
        tag) if [ "$2" != - ]; then printf '%s' "$2"; fi ;;
        file) printf '%s' "$3" ;;
        sources) printf '%s' "$4" ;;
      esac
      return 0
    fi
  done
}

# package_ids: every package's id, in table order, one per word.
package_ids() {
  local row out=""
  for row in ${PACKAGE_TABLE[@]+"${PACKAGE_TABLE[@]}"}; do out="$out ${row%% *}"; done
  printf '%s' "${out# }"
}

# package_names: every package's file name in the temporary folder and the cache, "<id>.zip".
package_names() {
  local id out=""
  for id in $(package_ids); do out="$out $id.zip"; done
  printf '%s' "${out# }"
}

# package_folder NAME: the folder the package is unpacked into, in the install's work folder.
package_folder() {
  printf 'x-%s' "${1%.zip}"
}

# page_tags: the QPC versions, in table order.
page_tags() {
  local row tag out=""
  for row in ${PACKAGE_TABLE[@]+"${PACKAGE_TABLE[@]}"}; do
    # shellcheck disable=SC2086 # the fields are plain words
    set -- $row
    tag=$2
    if [ "$tag" != - ]; then out="$out $tag"; fi
  done
  printf '%s' "${out# }"
}

# tag_of NAME: the QPC version of the package NAME ("qpc-V1.zip" -> "V1"); nothing for the main
# package.
tag_of() {
  package_field "$1" tag
}

# published_name NAME: the file name on the sites and in the offline folder.
published_name() {
  package_field "$1" file
}

# page_id TAG: the id of the package of that QPC version.
page_id() {
  local want=$1 row
  for row in ${PACKAGE_TABLE[@]+"${PACKAGE_TABLE[@]}"}; do
    # shellcheck disable=SC2086 # the fields are plain words
    set -- $row
    if [ "$2" != - ] && [ "$2" = "$want" ]; then
      printf '%s' "$1"
      return 0
    fi
  done
}

# The page fonts of a QPC version are named "<PAGE_PREFIX><tag>-p<page>.ttf".
PAGE_PREFIX=QPC-

# page_prefix TAG: how the names of that version's page fonts begin.
page_prefix() {
  printf '%s%s-' "$PAGE_PREFIX" "$1"
}
