#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/links.sh: the link verdict on a build's link and steps against its
# row's, a build's link held to its row, an executable's link, and the
# machine that a cross build made its program for; and the link that
# cmake/LinkTuning.cmake makes: the steps that VORTIK_REQUIRE_STEPS asks
# for, the probes' answers kept for their toolchain alone, and the package
# note.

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

# configured BUILD [OPTION...]: configures the program alone in BUILD, as
# the release preset does, with `run`; its steps, as the cache records
# them, in `link_steps`.
configured() {
    local build=$1
    shift
    run cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
    link_steps=$(sed -n 's/^vortik_link_steps:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
}

# A folder of every command in /usr/bin but lld's, such as ld.lld: with it
# alone on PATH, and CMake's own system folders left out, no ld.lld is found.
without_lld() {
    mkdir -p "$1"
    find /usr/bin -maxdepth 1 ! -name '*lld*' ! -path /usr/bin -exec ln -s {} "$1" \;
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

@test "VORTIK_REQUIRE_STEPS takes exactly the steps that it names, and fails configuring on one that the link never tries" {
    while read -r link required expected message; do
        configured "$fixtures/build" -DVORTIK_LINK="$link" -DVORTIK_REQUIRE_STEPS="$required"
        [ "$status" -eq "$expected" ] || {
            echo "$link $required: status $status, not $expected: $output"
            return 1
        }
        if ((expected == 0)); then
            [ "$link_steps" = "$message" ] || {
                echo "$link $required: the steps $link_steps, not $message"
                return 1
            }
        else
            grep -Fqx -- "$message" <<<"$output" || {
                echo "$link $required: no line '$message' in: $output"
                return 1
            }
        fi
    done <<'EOF'
static-pie  static-pie,gc-sections      0  static-pie;gc-sections
static-pie  static-pie,lld              0  static-pie;lld
static      static,gc-sections          0  static;gc-sections
static      static,gc-sections,lld      1  vortik: VORTIK_REQUIRE_STEPS asks for the link step lld, which the link that VORTIK_LINK (static) and VORTIK_STARTUP_ORDER ask for never tries
static-pie  static-pie,gc-section       1  VORTIK_REQUIRE_STEPS names 'gc-section', not one of: static-pie, static, static-libstdc++, gc-sections, lld, startup-order, packed-relocations
EOF
}

@test "without ld.lld the link goes on without lld, or fails configuring under VORTIK_REQUIRE_STEPS, naming it; lld that comes later is probed afresh" {
    local build=$fixtures/build bin=$fixtures/bin
    without_lld "$bin"
    PATH=$bin configured "$build" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
    [ "$status" -eq 0 ]
    [[ $output == *"-- vortik: lld is missing: no ld.lld on PATH, from the Debian package lld; linking without the start-up order and packed relocations"* ]]
    [ "$link_steps" = "static-pie;gc-sections" ]

    PATH=$bin configured "$build" -DVORTIK_REQUIRE_STEPS=static-pie,gc-sections,lld
    [ "$status" -ne 0 ]
    grep -Fqx "vortik: lld is missing: no ld.lld on PATH, from the Debian package lld; VORTIK_REQUIRE_STEPS asks for the link step lld" <<<"$output"

    # An ld.lld that fails leaves its probe's answer in the cache; lld put
    # in its place is another linker, whose probe runs anew.
    printf '#!/bin/sh\necho "ld.lld: error: broken" >&2\nexit 1\n' >"$bin/ld.lld"
    chmod +x "$bin/ld.lld"
    PATH=$bin configured "$build" -DVORTIK_REQUIRE_STEPS=
    [ "$status" -eq 0 ]
    [[ $output == *"-- vortik: a probe linked with -B$build/lld/ -fuse-ld=lld fails to link here (ld.lld: error: broken)"* ]]
    [ "$link_steps" = "static-pie;gc-sections" ]
    ln -sf "$(command -v ld.lld)" "$bin/ld.lld"
    PATH=$bin configured "$build"
    [ "$status" -eq 0 ]
    [ "$link_steps" = "static-pie;gc-sections;lld;startup-order;packed-relocations" ]
}

@test "the package note of a toolchain's start files stays out of each link's program, whose one package note is vortik's" {
    # A compiler whose start files carry their toolchain's package note, as
    # a cross toolchain's do.
    local toolchain=$fixtures/toolchain name link notes
    mkdir -p "$toolchain"
    # The note in this machine's byte order, little-endian: name size 4,
    # description size 52, type 0xcafe1a7e, "FDO" and the JSON object, each
    # ended by a NUL.
    printf '\x04\0\0\0\x34\0\0\0\x7e\x1a\xfe\xcaFDO\0%s\0' \
        '{"type":"deb","name":"the-toolchain","version":"1"}' >"$fixtures/note"
    for name in rcrt1.o crt1.o Scrt1.o; do
        objcopy --add-section .note.package="$fixtures/note" --set-section-alignment .note.package=4 \
            "$(c++ -print-file-name="$name")" "$toolchain/$name"
    done
    printf '#!/bin/sh\nexec c++ "$@" -B%s/\n' "$toolchain" >"$toolchain/c++"
    chmod +x "$toolchain/c++"
    [[ $(readelf -n "$("$toolchain/c++" -print-file-name=rcrt1.o)") == *'Packaging Metadata: {"type":"deb","name":"the-toolchain"'* ]]

    # Each start file: rcrt1.o, linked by lld; crt1.o and Scrt1.o by GNU ld.
    for link in static-pie static static-libstdc++; do
        configured "$fixtures/build" -DCMAKE_CXX_COMPILER="$toolchain/c++" -DVORTIK_LINK="$link"
        [ "$status" -eq 0 ]
        run cmake --build "$fixtures/build" --target vortik
        [ "$status" -eq 0 ]
        notes=$(readelf -n "$fixtures/build/vortik" | grep 'Packaging Metadata:')
        [[ $notes == *'Packaging Metadata: {"type":"tar","name":"vortik","version":"'* && $notes != *$'\n'* ]] || {
            echo "$link: the package notes: $notes"
            return 1
        }
    done
}
