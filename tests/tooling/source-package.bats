#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/source-package.sh: the Debian source package holds only what git
# tracks, and the packages that debian/control needs only for the tests;
# and the Debian gate's script, which needs root, refuses to run without.

load assertions

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/source-package.sh
    source .ci/source-package.sh
    fixtures=$BATS_TEST_TMPDIR
}

@test "the source package may hold only what git tracks" {
    mkdir -p "$fixtures/vortik-0.1.0/build"
    cp main.cpp "$fixtures/vortik-0.1.0/"
    printf 'README.md\nmain.cpp\n' >"$fixtures/tracked"
    tar -cf "$fixtures/clean.tar" -C "$fixtures" vortik-0.1.0/main.cpp
    run untracked_packed "$fixtures/clean.tar" "$fixtures/tracked"
    assert_success
    refute_output
    touch "$fixtures/vortik-0.1.0/build/CMakeCache.txt"
    tar -cf "$fixtures/built.tar" -C "$fixtures" vortik-0.1.0
    run untracked_packed "$fixtures/built.tar" "$fixtures/tracked"
    assert_output build/CMakeCache.txt
}

@test "the source package check fails on a package it cannot list or that holds no file, and on no tracked file" {
    mkdir -p "$fixtures/vortik-0.1.0"
    printf 'main.cpp\n' >"$fixtures/tracked"
    run untracked_packed "$fixtures/missing.tar" "$fixtures/tracked"
    assert_failure
    assert_line --index -1 "the source package $fixtures/missing.tar cannot be listed (above)"
    tar -cf "$fixtures/folders.tar" -C "$fixtures" vortik-0.1.0
    run untracked_packed "$fixtures/folders.tar" "$fixtures/tracked"
    assert_failure
    assert_output "the source package $fixtures/folders.tar holds no file"
    cp main.cpp "$fixtures/vortik-0.1.0/"
    tar -cf "$fixtures/clean.tar" -C "$fixtures" vortik-0.1.0
    : >"$fixtures/tracked"
    run untracked_packed "$fixtures/clean.tar" "$fixtures/tracked"
    assert_failure
    assert_output "the list of the tracked files, $fixtures/tracked, is empty"
}
