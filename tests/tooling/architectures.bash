# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests of .ci's files, loaded by bats: architectures_fixture
# points .ci/architectures.sh, sourced, at a table in the test's folder of
# three rows, this machine's (host), armhf and sh4, which Debian 12 cannot
# run, and makes this release Debian 12.

architectures_fixture() {
    # shellcheck disable=SC2034 # read by .ci/architectures.sh and the tests
    architectures_table=$BATS_TEST_TMPDIR/architectures
    host=$(dpkg --print-architecture)
    # The tests hold on any release: this one is Debian 12 to them.
    # shellcheck disable=SC2317 # called by the library
    this_debian() { echo 12; }
    cat >"$architectures_table" <<EOF
# A comment, then the releases.
# releases: 12 13
$host  host-linux-gnu   host   release static-pie  static-pie,gc-sections  static-pie  release static-pie  static-pie,gc-sections,lld  static-pie
armhf  arm-linux-gnueabihf  arm  release static-libstdc++  static-libstdc++,gc-sections  static  release static-libstdc++  static-libstdc++,gc-sections  static

sh4    sh4-linux-gnu    sh4    port - -  -  port static-libstdc++  static-libstdc++,gc-sections  -  # Debian 12 cannot run it
EOF
}
