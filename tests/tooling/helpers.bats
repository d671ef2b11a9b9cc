#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# cmake/helpers.sh: the commands that a script needs, each named with the
# Debian package that has it.

load assertions

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=cmake/helpers.sh
    source cmake/helpers.sh
    fixtures=$BATS_TEST_TMPDIR
}

@test "a command's Debian package, where the name of the command and the package differ or the command is another's" {
    local command expected actual failed=0
    while read -r command expected; do
        actual=$(command_package "$command") || actual=unknown
        [[ $actual == "$expected" ]] || {
            echo "$command: '$actual', not '$expected'"
            failed=1
        }
    done <<'EOF'
ninja                  ninja-build
ctest                  cmake
c++                    g++
cc                     gcc
clang++                clang
readelf                binutils
groff                  groff-base
/usr/bin/time          time
git                    git
aarch64-linux-gnu-g++  g++-aarch64-linux-gnu
qemu-aarch64           qemu-user
g++-                   unknown
qemu-                  unknown
no-such-command        unknown
EOF
    ((failed == 0))
}

@test "the commands this machine cannot run, each with its package, in one line, and none where it can run them all" {
    local expected
    mkdir -p "$fixtures/bin"
    touch "$fixtures/bin/not-executable"
    ln -s "$(command -v sh)" "$fixtures/bin/sh"
    PATH=$fixtures/bin fail_prefix="needy: " run require_commands sh ninja not-executable \
        no-such-command "$fixtures/time" qemu-sh4 "$BASH"
    assert_failure 1
    expected="needy: not on PATH ($fixtures/bin): ninja (Debian package ninja-build), not-executable,"
    expected+=" no-such-command, $fixtures/time, qemu-sh4 (Debian package qemu-user)"
    assert_output "$expected"
    PATH=$fixtures/bin run require_commands sh "$BASH"
    assert_success
    refute_output
}
