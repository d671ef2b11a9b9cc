#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# What the release's command reads and judges, on fixtures known to be right
# or wrong: the changelog's version and date, the architectures that offer an
# archive, and a stripped program.

bats_require_minimum_version 1.5.0

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/lib.sh
    source .ci/lib.sh
    fixtures=$BATS_TEST_TMPDIR
    architectures_table=$fixtures/architectures
    # The tests hold on any release: this one is Debian 12 to them.
    # shellcheck disable=SC2317 # called by the library
    this_release() { echo 12; }
    cat >"$architectures_table" <<EOF
# releases: 12 13
arm64  aarch64-linux-gnu  aarch64  release static-pie  static-pie  static-pie  release static-pie  static-pie  static-pie
armhf  arm-linux-gnueabihf  arm  release static-libstdc++  static-libstdc++  static  release static-libstdc++  static-libstdc++  static
alpha  alpha-linux-gnu  alpha  port static-libstdc++  static-libstdc++  -  port static-libstdc++  static-libstdc++  static  # crashes here
sh4    sh4-linux-gnu    sh4    port - -  -  port static-libstdc++  static-libstdc++  static
EOF
}

@test "the changelog's version and its date in seconds since 1970, in any zone, across a leap day" {
    mkdir -p "$fixtures/debian"
    # date, then the seconds since 1970 that it stands for
    while read -r seconds date; do
        printf 'vortik (1.2.3) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  %s\n' \
            "$date" >"$fixtures/debian/changelog"
        run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
        [ "$status" -eq 0 ]
        [ "$output" = "1.2.3 $seconds" ] || {
            echo "$date: $output, not 1.2.3 $seconds"
            return 1
        }
    done <<'EOF'
0          Thu, 01 Jan 1970 00:00:00 +0000
951782400  Tue, 29 Feb 2000 00:00:00 +0000
951868800  Wed, 1 Mar 2000 00:00:00 +0000
1709161323 Thu, 29 Feb 2024 01:02:03 +0200
978312600  Mon, 01 Jan 2001 00:00:00 -0130
1797809400 Sun, 20 Dec 2026 23:30:00 +0000
EOF
}

@test "a changelog whose last line bears no date fails, naming the line" {
    mkdir -p "$fixtures/debian"
    printf 'vortik (1.2.3) unstable; urgency=medium\n\n -- A <a@example.org>  20 Dec 2026\n' \
        >"$fixtures/debian/changelog"
    run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
    [ "$status" -ne 0 ]
    [[ $output == *"/debian/changelog: no date such as"*"<a@example.org> 20 Dec 2026'"* ]]
}

@test "a stripped program passes, one with its symbol table or no ELF file at all fails, naming it" {
    printf 'int main() { return 0; }\n' >"$fixtures/program.c"
    cc -o "$fixtures/program" "$fixtures/program.c"
    run check_stripped release "$fixtures/program"
    [ "$status" -ne 0 ]
    [ "$output" = "release: $fixtures/program keeps its symbol table (.symtab): it was not stripped" ]
    strip "$fixtures/program"
    run check_stripped release "$fixtures/program"
    [ "$status" -eq 0 ]
    run check_stripped release "$fixtures/program.c"
    [ "$status" -ne 0 ]
    [[ $output == *"release: readelf cannot read $fixtures/program.c" ]]
}

@test "the architectures of the release: those this release offers an archive of, each other named with its reason" {
    run --separate-stderr dist_architectures
    [ "$status" -eq 0 ]
    [ "$output" = "arm64
armhf" ]
    # shellcheck disable=SC2154 # set by run --separate-stderr
    [ "$stderr" = "alpha: no archive on Debian 12: crashes here
sh4: no archive on Debian 12: the row gives no reason" ]
    this_release() { echo 13; }
    run --separate-stderr dist_architectures
    [ "${output//$'\n'/ }" = "arm64 armhf alpha sh4" ]
}

@test "the architectures named: each made, one without an archive or a row fails naming it, as does a table that offers none" {
    # the arguments, then the status and the output expected
    while IFS='|' read -r arguments want_status want_output; do
        # shellcheck disable=SC2086 # one argument a word
        run dist_architectures $arguments
        [[ $status == "$want_status" && ${output//$'\n'/ } == "$want_output" ]] || {
            echo "$arguments: status $status, output '$output', not $want_status and '$want_output'"
            return 1
        }
    done <<EOF
armhf arm64|0|armhf arm64
armhf alpha|1|alpha: no archive on Debian 12: crashes here
sh4|1|sh4: no archive on Debian 12: the row gives no reason
arm|1|no architecture arm: $architectures_table has no row arm
EOF
    sed -i '/^arm/d' "$architectures_table"
    run dist_architectures
    [ "$status" -ne 0 ]
    [[ $output == *"$architectures_table: no row offers an archive on Debian 12" ]]
}
