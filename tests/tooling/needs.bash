# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: needs COMMAND:PACKAGE... skips the
# test where this machine lacks a command that it runs, as on a machine set
# up as the README says; the test gate installs them all (@shell-tests in
# .ci/packages.sh) and fails on a skipped test.

needs() {
    local command
    for command in "$@"; do
        command -v "${command%:*}" >/dev/null ||
            skip "no ${command%:*} on this machine (Debian package ${command#*:}), which the test gate installs"
    done
}
