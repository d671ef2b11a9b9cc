#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/links.sh: the link verdict on a build's link and steps against its
# row's, a build's link held to its row, an executable's link, and the
# machine that a cross build made its program for.

load assertions
load links
load architectures

setup_file() {
    # A program for each link, and one with libstdc++ linked in but libgcc_s
    # shared, which is no static-libstdc++ program.
    local folder=$BATS_FILE_TMPDIR
    linked_programs "$folder"
    c++ -fPIE -pie -static-libstdc++ -o "$folder/libgcc_s-shared" "$folder/program.cpp"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/links.sh
    source .ci/links.sh
    fixtures=$BATS_TEST_TMPDIR
    architectures_fixture
}

@test "the link verdict on a release's own column: the row's link and steps exactly" {
    while read -r made steps exact expected message; do
        run link_verdict armhf "$made" "$steps" static-libstdc++ static-libstdc++,gc-sections "$exact"
        assert_equal "$status" "$expected" && assert_output --partial -- "$message" || {
            echo "the link: $made $steps $exact"
            return 1
        }
    done <<'EOF'
static-libstdc++  static-libstdc++,gc-sections  exact   0  
dynamic           static-libstdc++,gc-sections  exact   1  armhf: the link is dynamic; the row's is static-libstdc++
static-pie        static-libstdc++,gc-sections  exact   1  armhf: the link is static-pie; the row's is static-libstdc++
static-libstdc++  static-libstdc++              exact   1  armhf: the link left out gc-sections, which the row takes
static-libstdc++  static-libstdc++,gc-sections,lld  exact  1  armhf: the link took lld, which the row lacks
static-libstdc++  static-libstdc++,gc-sections  newest  0  
static-pie        static-pie,gc-sections        newest  0  armhf: a stronger link than the row's; the columns to write: static-pie static-pie,gc-sections
static            static,gc-sections            newest  0  armhf: a stronger link than the row's; the columns to write: static static,gc-sections
static-libstdc++  static-libstdc++,gc-sections,packed-relocations  newest  0  armhf: more steps than the row's; the columns to write: static-libstdc++ static-libstdc++,gc-sections,packed-relocations
dynamic           static-libstdc++,gc-sections  newest  1  armhf: the link is dynamic, weaker than the row's static-libstdc++
static-libstdc++  gc-sections                   newest  1  armhf: the link left out static-libstdc++, which the row takes
EOF
}

@test "hold_link reads the build's cache, and fails on a cache that records no link" {
    mkdir -p "$fixtures/build"
    printf 'vortik_link_made:INTERNAL=static-libstdc++\nvortik_link_steps:INTERNAL=static-libstdc++;gc-sections\n' \
        >"$fixtures/build/CMakeCache.txt"
    run hold_link "$fixtures/build" armhf
    assert_success
    assert_output --partial "armhf: vortik is linked static-libstdc++, with the steps: static-libstdc++,gc-sections"
    echo 'CMAKE_BUILD_TYPE:STRING=Release' >"$fixtures/build/CMakeCache.txt"
    run hold_link "$fixtures/build" armhf
    assert_failure
    assert_output --regexp 'records no link$'
}

@test "the link of an executable, as the dynamic, static-libstdc++ and link gates check it" {
    for link in static-pie static static-libstdc++ dynamic; do
        run link_of "$BATS_FILE_TMPDIR/$link"
        assert_output "$link"
    done
    run link_of "$BATS_FILE_TMPDIR/libgcc_s-shared"
    assert_output dynamic
    run check_link dynamic "$BATS_FILE_TMPDIR/static-libstdc++" dynamic
    assert_failure
    assert_output "dynamic: $BATS_FILE_TMPDIR/static-libstdc++ is linked static-libstdc++, not dynamic"
    run check_link static-libstdc++ "$BATS_FILE_TMPDIR/dynamic" static-libstdc++
    assert_failure
    run check_link static-libstdc++ "$BATS_FILE_TMPDIR/static-libstdc++" static-libstdc++
    assert_success
}

@test "a cross gate's program must be for another machine than the host's" {
    run check_cross_build arm64 "$BATS_FILE_TMPDIR/dynamic"
    assert_failure
    assert_output "arm64: $BATS_FILE_TMPDIR/dynamic was built for the host ($(elf_machine "$BASH")), not by the cross compiler"
    foreign "$fixtures/foreign"
    run check_cross_build arm64 "$fixtures/foreign"
    assert_success
    assert_output "arm64: $fixtures/foreign is built for Sparc"
    echo 'not a program' >"$fixtures/text"
    run check_cross_build arm64 "$fixtures/text"
    assert_failure
    assert_output "arm64: $fixtures/text is not an executable that readelf can read"
}
