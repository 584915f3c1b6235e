# Shared helpers of the script suites (bats). Load with:
#   load "${BATS_TEST_DIRNAME}/helpers.bash"
# ILVEX_STAGE: the staged carried files (CTest passes build/stage); ILVEX_BUILD: the build folder.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

ILVEX_ROOT=$(cd "${BATS_TEST_DIRNAME}/../.." && pwd)
ILVEX_BUILD=${ILVEX_BUILD:-$ILVEX_ROOT/build}
if [ -z "${ILVEX_STAGE:-}" ]; then
  ILVEX_STAGE=$ILVEX_BUILD/stage
  ILVEX_STAGE_BY_HAND=1
fi
export ILVEX_ROOT ILVEX_BUILD ILVEX_STAGE

# stage_fresh: under CTest the build has staged the scripts; by hand they are staged anew.
stage_fresh() {
  if [ -n "${ILVEX_STAGE_BY_HAND:-}" ] || [ ! -s "$ILVEX_STAGE/embed/mac.sh" ]; then
    "$ILVEX_ROOT/tools/build_installers" "$ILVEX_STAGE" > /dev/null
  fi
}
