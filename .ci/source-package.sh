# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The Debian source package's checks: what it packs beyond the tracked
# files, and the packages that debian/control needs only for the tests.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

# untracked_packed TARBALL TRACKED: the files of the source package TARBALL
# that the list TRACKED, one a line, lacks. Fails, naming it, where TARBALL
# cannot be listed or holds no file, or TRACKED is empty.
untracked_packed() {
    local listed packed
    listed=$(tar -tf "$1") || fail "the source package $1 cannot be listed (above)"
    packed=$(sed -n 's|^[^/]*/||; /[^/]$/p' <<<"$listed")
    [[ -n $packed ]] || fail "the source package $1 holds no file"
    [[ -s $2 ]] || fail "the list of the tracked files, $2, is empty"
    comm -23 <(sort <<<"$packed") <(sort "$2")
}
