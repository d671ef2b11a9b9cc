# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: needs COMMAND... skips the test
# where this machine lacks a command that it runs, as on a machine set up as
# the README says; the test gate installs them all (@shell-tests in
# .ci/packages.sh) and fails on a skipped test.

# shellcheck source=cmake/build-facts.sh
source "${BASH_SOURCE[0]%/*}/../../cmake/build-facts.sh"

needs() {
    local lacking
    lacking=$(lacking_commands "$@" | paste -sd ' ')
    [[ -z $lacking ]] || skip "not on this machine, which the test gate installs: $lacking"
}
