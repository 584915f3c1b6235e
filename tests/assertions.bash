# shellcheck shell=bash
# The assertions of Debian's bats-support and bats-assert, for every bats suite. Load with
#   load "${BATS_TEST_DIRNAME}/../assertions"
# The libraries' own load.bash finds each of its files with dirname, a process per file in
# every test (fifteen of them, a tenth of a second per test on a busy machine); their files are
# sourced here directly, bats-support's first.
for _assertions_file in /usr/lib/bats/bats-support/src/*.bash /usr/lib/bats/bats-assert/src/*.bash; do
  # shellcheck source=/dev/null
  source "${_assertions_file}"
done
unset _assertions_file
