#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# The dist gate's checks, run as ctest runs the gate, on a release handed
# to it (VORTIK_GATE_RELEASE): this machine's archive, as .ci/dist makes it
# from the tree, passes; each fault made in a copy of it, or in what the
# gate runs it with, fails with the line of the check that finds it. So a
# check deleted or disarmed in the gate file fails here.

bats_require_minimum_version 1.5.0

load assertions
load needs

setup_file() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    local tree=$BATS_FILE_TMPDIR/vortik
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    # Where the tests skip (setup, below), nothing to make.
    [[ -z $(lacking_commands git xz) && -z $(work_tree_lack) ]] || return 0
    # A stand-in for the Debian source package of this machine's C library,
    # which .ci/dist takes from it rather than from apt's deb-src lines.
    local sources=$BATS_FILE_TMPDIR/sources source version
    mkdir "$sources"
    read -r source version <<<"$(dpkg-query -W -f '${source:Package} ${source:Version}' libc6-dev)"
    printf '%0300d' 0 >"$sources/${source}_${version#*:}.tar.xz"
    printf 'Format: 3.0 (native)\nSource: %s\nVersion: %s\nChecksums-Sha256:\n %s %s %s\n' "$source" "$version" \
        "$(sha256sum <"$sources/${source}_${version#*:}.tar.xz" | cut -d ' ' -f 1)" 300 "${source}_${version#*:}.tar.xz" \
        >"$sources/${source}_${version#*:}.dsc"
    # HEAD's files, committed in a checkout of their own, where .ci/dist
    # makes the source archive and this machine's.
    mkdir "$tree"
    git archive --format=tar HEAD | tar -xf - -C "$tree"
    (cd "$tree" && git init -q && git add -A &&
        git -c user.name=fixture -c user.email=fixture@example.invalid commit -q -m fixture &&
        VORTIK_DIST_SOURCES=$sources bash .ci/dist "$(dpkg --print-architecture)") >"$BATS_FILE_TMPDIR/dist.log" 2>&1 || {
        cat "$BATS_FILE_TMPDIR/dist.log" >&3
        return 1
    }
    # Emulators: one that runs whatever it is given wrongly (it writes "2"),
    # one that does so only with a GLIBC_TUNABLES of 10,000 characters or
    # more, and else runs the program, its last argument, itself.
    printf '#include <unistd.h>\nint main() { write(1, "2", 1); }\n' >"$BATS_FILE_TMPDIR/wrong.c"
    cc -static -o "$BATS_FILE_TMPDIR/wrong" "$BATS_FILE_TMPDIR/wrong.c"
    cat >"$BATS_FILE_TMPDIR/tunables.c" <<'EOF'
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
    const char *tunables = getenv("GLIBC_TUNABLES");
    if (tunables && strlen(tunables) >= 10000)
        return write(1, "2", 1) != 1;
    execv(argv[argc - 1], &argv[argc - 1]);
    return 127;
}
EOF
    cc -static -o "$BATS_FILE_TMPDIR/tunables" "$BATS_FILE_TMPDIR/tunables.c"
    # A program whose one LOAD segment is writable and executable.
    printf 'int x = 1;\nvoid _start(void) { for (;;) ++x; }\n' >"$BATS_FILE_TMPDIR/writable.c"
    cc -nostdlib -static -Wl,-N -Wl,--no-warn-rwx-segments -o "$BATS_FILE_TMPDIR/writable" "$BATS_FILE_TMPDIR/writable.c"
    # One of qemu-user 10 that runs it wrongly under any CPU model.
    cat >"$BATS_FILE_TMPDIR/models.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
        return printf("qemu version 10.0.13\n") < 0;
    if (strcmp(argv[1], "-cpu") == 0)
        return write(1, "2", 1) != 1;
    execv(argv[argc - 1], &argv[argc - 1]);
    return 127;
}
EOF
    cc -static -o "$BATS_FILE_TMPDIR/models" "$BATS_FILE_TMPDIR/models.c"
}

# emulator PROGRAM: the emulator of this machine's row, in PATH, is PROGRAM.
emulator() {
    mkdir -p "$BATS_TEST_TMPDIR/bin"
    cp "$1" "$BATS_TEST_TMPDIR/bin/$(row_tool "$host" emulator)"
    PATH=$BATS_TEST_TMPDIR/bin:$PATH
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    # shellcheck source=.ci/release.sh
    source .ci/release.sh
    # shellcheck source=.ci/floors.sh
    source .ci/floors.sh
    host=$(dpkg --print-architecture)
    needs git xz bwrap groff qemu-x86_64
    # The gate holds the source archive to the files of HEAD, as git lists
    # them here.
    [[ -z $(work_tree_lack) ]] || skip "$(work_tree_lack): the gate selects the source archive's files through git"
    [[ -x build/test/vortik ]] || skip "no build/test, whose report and suite the gate reads: run cmake --workflow --preset test"
    read -r version epoch < <(cmake -DSOURCE_DIR=. -P cmake/changelog.cmake)
    # A copy of the release to spoil.
    release=$BATS_TEST_TMPDIR/release
    mkdir "$release"
    cp -a "$BATS_FILE_TMPDIR/vortik/build/dist" "$BATS_FILE_TMPDIR/vortik/build/dist-work" "$release/"
    archive=$release/dist/vortik-$version-$host.tar.xz
    notices=$release/dist-check/$host/share/doc/vortik/NOTICES
}

# sum: the release's SHA256SUMS anew, as .ci/dist writes it, so that only
# what a test changed is wrong.
sum() {
    release_files "$release/dist" | (cd "$release/dist" && xargs sha256sum --) >"$BATS_TEST_TMPDIR/SHA256SUMS"
    mv "$BATS_TEST_TMPDIR/SHA256SUMS" "$release/dist/SHA256SUMS"
}

# bom_validation: the gate's line on a given release's bill of materials:
# the validator's verdicts where this machine has python3-cyclonedx-lib.
bom_validation() {
    if python3 -c 'import cyclonedx.validation.json' 2>/dev/null; then
        echo "CycloneDX 1.6's strict validator passes vortik.cdx.json, and of a copy with an unknown property says: Additional properties are not allowed"
    else
        echo "vortik.cdx.json is not validated: this machine lacks python3-cyclonedx-lib"
    fi
}

# The dist gate on the release in $release, as ctest runs it.
dist_gate() {
    VORTIK_GATE_RELEASE=$release run bash .ci/gate dist .ci/gates/dist
}

# spoil COMMAND...: runs COMMAND in the unpacked archive's folder, then
# packs it again as .ci/dist does and sums the release anew, so that only
# what COMMAND changed is wrong.
spoil() {
    local unpacked=$BATS_TEST_TMPDIR/unpacked
    mkdir "$unpacked"
    tar -xJf "$archive" -C "$unpacked"
    (cd "$unpacked/vortik-$version-$host" && "$@")
    tar --create --file=- --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$epoch" --mode=u=rwX,go=rX -C "$unpacked" "vortik-$version-$host" | xz -T1 -6 -c >"$archive"
    sum
}

@test "the release as .ci/dist makes it passes each of the gate's checks" {
    dist_gate
    assert_success
    local check
    for check in "sha256sum -c passes on $release/dist/SHA256SUMS" \
        "$host: the archive holds its files alone" \
        "$host: its program's LOAD segments are " \
        "$host: NOTICES gives each library's license and copyright file" \
        "$host: NOTICES names each file that the link read" \
        "$host: vortik.cdx.json gives the program's SHA-256 and the libraries of NOTICES, with their packages and versions" \
        "$host: $(bom_validation)" \
        "$host: the release's sources/ holds the .dsc of each source package that NOTICES names there: glibc " \
        "dist: sources/ holds each source package that a NOTICES names there" \
        "$host: NOTICES' command, run in the unpacked source archive, relinks" \
        "$host: the program links glibc" \
        "$host: the program writes the report alone in its root under qemu-" \
        "suite runs gave all"; do
        assert_output --partial "$check"
    done
}

@test "a program that its emulator runs wrongly, or with a long GLIBC_TUNABLES, fails the check of each program alone under it" {
    local qemu program=$release/dist-check/$host/bin/vortik size
    qemu=$(row_tool "$host" emulator)
    size=$(build/test/vortik | wc -c)
    emulator "$BATS_FILE_TMPDIR/wrong"
    dist_gate
    assert_failure
    assert_line "dist: $host: $program under $qemu with an empty sysroot wrote 1 bytes that are not the report's $size"
    emulator "$BATS_FILE_TMPDIR/tunables"
    dist_gate
    assert_failure
    assert_line --index -1 --regexp "^dist: $host: $program under $qemu with an empty sysroot, with a GLIBC_TUNABLES of [0-9]+ characters wrote 1 bytes that are not the report's $size\$"
}

@test "NOTICES without an entry of the link's fails its check, naming a file that the link read" {
    spoil sed -i '/^libstdc++, the GNU C++ library$/,/^$/d' share/doc/vortik/NOTICES
    dist_gate
    assert_failure
    assert_line --index -1 --regexp "^dist: $host: the link read .*, which $release/dist-check/$host/share/doc/vortik/NOTICES does not name\$"
}

@test "a program linked otherwise than its row's archive fails the check of its link" {
    spoil cp "$BATS_FILE_TMPDIR/wrong" bin/vortik
    dist_gate
    assert_failure
    assert_line "dist: $host: $release/dist-check/$host/bin/vortik is linked static, not $(row_field "$host" archive)"
}

@test "a program that NOTICES' command does not remake fails the check of the relink" {
    # A byte more at its end, which no check of the link sees.
    spoil sh -c 'printf x >>bin/vortik'
    dist_gate
    assert_failure
    assert_line "dist: $host: the command of $release/dist-check/$host/share/doc/vortik/NOTICES relinks another program than $release/dist-check/$host/bin/vortik"
}

@test "a release whose sums do not hold fails the check of the sums" {
    sed -i "/-$host\.tar\.xz\$/ s/^[0-9a-f]*/$(printf '0%.0s' {1..64})/" "$release/dist/SHA256SUMS"
    dist_gate
    assert_failure
    assert_line "dist: $release/dist/SHA256SUMS: sha256sum -c finds a wrong sum (above)"
}

@test "a program with a LOAD segment both writable and executable fails the check of its segments" {
    spoil cp "$BATS_FILE_TMPDIR/writable" bin/vortik
    dist_gate
    assert_failure
    assert_line "dist: $host: $release/dist-check/$host/bin/vortik has a LOAD segment both writable and executable: RWE"
}

@test "a library's license text unlike Debian's fails the check of the libraries' texts" {
    spoil sh -c 'echo more >>share/doc/vortik/LGPL-2.1'
    dist_gate
    assert_failure
    assert_line "dist: $host: $release/dist-check/$host/share/doc/vortik/LGPL-2.1 is not /usr/share/common-licenses/LGPL-2.1"
}

@test "NOTICES that names an address fails the check of NOTICES" {
    spoil sed -i 's|^  copy: .*|&, and http://mirror.example/pool/ gave 404|' share/doc/vortik/NOTICES
    dist_gate
    [ "$status" -ne 0 ]
    [[ ${lines[-1]} == "dist: $host: $notices names an address, a fact of one machine:   copy: "*", and http://mirror.example/pool/ gave 404" ]] || {
        echo "$output"
        return 1
    }
}

@test "a source package's file unlike its .dsc, one that no NOTICES names, or a .dsc that NOTICES names and the release lacks, fails the check that finds it" {
    local sources=$release/dist/sources dsc file
    dsc=$(cd "$sources" && ls -- *.dsc)
    file=$(dsc_files "$sources/$dsc" | awk '{ print $3; exit }')
    cp -a "$sources" "$BATS_TEST_TMPDIR/sources"
    printf 'x' | dd of="$sources/$file" bs=1 seek=10 conv=notrunc status=none
    sum
    dist_gate
    assert_failure
    assert_line "dist: $sources/$file has another SHA-256 sum than $dsc gives it"

    rm -r "$sources"
    cp -a "$BATS_TEST_TMPDIR/sources" "$sources"
    printf '%0200d' 0 >"$sources/glibc_0.1.orig.tar.xz"
    sum
    dist_gate
    assert_failure
    assert_line "dist: $sources holds glibc_0.1.orig.tar.xz, which no .dsc that an archive's NOTICES names lists"

    rm "$sources"/*
    sum
    dist_gate
    assert_failure
    assert_line "dist: $host: $notices names $(dsc_field "$BATS_TEST_TMPDIR/sources/$dsc" Source) $(dsc_field "$BATS_TEST_TMPDIR/sources/$dsc" Version), whose $sources/$dsc the release lacks"
}

@test "a program that its emulator runs wrongly under its floor's CPU model fails the check of its floor" {
    emulator "$BATS_FILE_TMPDIR/models"
    dist_gate
    assert_failure
    assert_line "dist: $host: $release/dist-check/$host/bin/vortik under $(row_tool "$host" emulator) -cpu $(floor_field "$host" model) with an empty sysroot wrote 1 bytes that are not the report's $(build/test/vortik | wc -c)"
}

@test "a bill of materials unlike NOTICES fails the check of the bill of materials; one with an unknown property, where this machine validates it, the validation" {
    local bom=$release/dist-check/$host/share/doc/vortik/vortik.cdx.json
    spoil sed -i '/^      "name": "libc6-dev",$/ { n; s/",$/+1",/ }' share/doc/vortik/vortik.cdx.json
    dist_gate
    assert_failure
    assert_line --index -1 --regexp "^dist: $host: $bom lacks the library that $notices gives: libc6-dev "
    [[ $(bom_validation) == CycloneDX* ]] || return 0
    rm -r "$BATS_TEST_TMPDIR/unpacked"
    cp -a "$BATS_FILE_TMPDIR/vortik/build/dist/." "$release/dist/"
    spoil sed -i 's/^  "version": 1,$/  "version": 1, "vortik": 1,/' share/doc/vortik/vortik.cdx.json
    dist_gate
    assert_failure
    assert_line --index -1 --partial "dist: $host: CycloneDX 1.6's schema rejects $bom: Additional properties are not allowed"
}

@test "NOTICES' relink block installs each package that the build took a file from, at dpkg's version, and asks for the steps that it took" {
    local build=$BATS_FILE_TMPDIR/vortik/build/dist-work/$host block packages names package wanted tool path
    tar -xJOf "$archive" "vortik-$version-$host/share/doc/vortik/NOTICES" >"$BATS_TEST_TMPDIR/NOTICES"
    block=$(relink_block "$BATS_TEST_TMPDIR/NOTICES")
    packages=$(sed -nE 's/^ +([^ =]+=[^ ]+) (\\|&&)$/\1/p' <<<"$block")
    [ -n "$packages" ]
    while IFS='=' read -r package wanted; do
        assert_equal "$package=$wanted" "$package=$(dpkg-query -W -f '${Version}' "$package")"
    done <<<"$packages"
    # Each tool's package, as the build calls it and as its file is.
    names=$(cut -d = -f 1 <<<"$packages" | cut -d : -f 1)
    for tool in cmake ninja xz ld.lld "$(cache_value "$build" CMAKE_CXX_COMPILER)" \
        "$(realpath "$(cc -print-file-name=libc.a)")"; do
        path=$tool
        [[ $path == /* ]] || path=$(command -v "$tool")
        for package in $(file_package "$path") $(file_package "$(realpath "$path")"); do
            grep -qxF -- "${package%:*}" <<<"$names" || fail "the block installs no $package, of $path"
        done
    done
    assert_regex "$block" " -DVORTIK_REQUIRE_STEPS=$(cache_value "$build" vortik_link_steps | tr ';' ,) -B build/$host &&"
}

@test ".ci/dist refuses, in one line and before any build, a machine of the release's Debian whose apt sources lack its security suite" {
    needs bwrap
    local tree=$BATS_FILE_TMPDIR/vortik
    mkdir -p "$BATS_TEST_TMPDIR/bin"
    # An apt whose sources name no suite, on a machine that says it is the
    # release's Debian.
    printf '#!/bin/sh\nexit 0\n' >"$BATS_TEST_TMPDIR/bin/apt-get"
    chmod +x "$BATS_TEST_TMPDIR/bin/apt-get"
    printf 'ID=debian\nVERSION_ID="%s"\nVERSION_CODENAME=%s\n' "$release_debian" "$(debian_codename "$release_debian")" \
        >"$BATS_TEST_TMPDIR/os-release"
    PATH=$BATS_TEST_TMPDIR/bin:$PATH run bwrap --dev-bind / / --ro-bind "$BATS_TEST_TMPDIR/os-release" "$(realpath /etc/os-release)" \
        bash "$tree/.ci/dist" "$host"
    assert_failure
    assert_output "dist: no Debian security archive ($(debian_codename "$release_debian")-security, the label Debian-Security) among this machine's apt sources"
    [ -f "$tree/build/dist/vortik-$version-$host.tar.xz" ]
}
