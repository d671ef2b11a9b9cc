#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# The release and its checks, .ci/release.sh, on fixtures known to be right
# or wrong: what the release's command reads and judges (the changelog's
# version and date, the architectures that offer an archive, a stripped
# program), and the dist gate's verdicts on what it made (an archive's files, owner, modes and
# time, a program that runs in a root of its own, its link, the sums,
# reprotest's second run and diffoscope's report on it, and README's table
# of archives and its links).

bats_require_minimum_version 1.5.0

load assertions
load links
load needs

setup_file() {
    # A program for each link that a release's archive may claim or must not
    # have, and three that run wrongly: one writes to standard error, one
    # exits 3, one writes another report.
    local folder=$BATS_FILE_TMPDIR
    linked_programs "$folder"
    printf '#include <unistd.h>\nint main() { write(1, "1", 1); write(2, "oops\\n", 5); return STATUS; }\n' \
        >"$folder/noisy.c"
    cc -static -DSTATUS=0 -o "$folder/noisy" "$folder/noisy.c"
    cc -static -DSTATUS=3 -o "$folder/failing" "$folder/noisy.c"
    printf '#include <unistd.h>\nint main() { write(1, "2", 1); }\n' >"$folder/other.c"
    cc -static -o "$folder/other" "$folder/other.c"
    printf 1 >"$folder/report"
    # A program whose one LOAD segment is writable and executable.
    printf 'int x = 1;\nvoid _start(void) { for (;;) ++x; }\n' >"$folder/writable.c"
    cc -nostdlib -static -Wl,-N -Wl,--no-warn-rwx-segments -o "$folder/writable" "$folder/writable.c"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/release.sh
    source .ci/release.sh
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    fixtures=$BATS_TEST_TMPDIR
    architectures_table=$fixtures/architectures
    # The tests hold on any release: this one is Debian 12 to them.
    # shellcheck disable=SC2317 # called by the library
    this_debian() { echo 12; }
    cat >"$architectures_table" <<EOF
# releases: 12 13
arm64  aarch64-linux-gnu  aarch64  release static-pie  static-pie  static-pie  release static-pie  static-pie  static-pie
armhf  arm-linux-gnueabihf  arm  release static-libstdc++  static-libstdc++  static  release static-libstdc++  static-libstdc++  static
alpha  alpha-linux-gnu  alpha  port static-libstdc++  static-libstdc++  -  port static-libstdc++  static-libstdc++  static  # crashes here
sh4    sh4-linux-gnu    sh4    port - -  -  port static-libstdc++  static-libstdc++  static
EOF
    programs=$BATS_FILE_TMPDIR
    epoch=1800000000
}

# strictly FUNCTION ARG...: runs the function of .ci/release.sh as a gate
# runs it, where any failing command ends it.
strictly() {
    run bash -euo pipefail -c 'source .ci/release.sh && "$@"' strictly "$@"
}

@test "the changelog's version and its date in seconds since 1970, in any zone, across a leap day" {
    mkdir -p "$fixtures/debian"
    # date, then the seconds since 1970 that it stands for
    while read -r seconds date; do
        printf 'vortik (1.2.3) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  %s\n' \
            "$date" >"$fixtures/debian/changelog"
        run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
        assert_success
        assert_output "1.2.3 $seconds" || {
            echo "the date: $date"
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
    assert_failure
    assert_output --regexp "/debian/changelog: no date such as.*<a@example\.org> 20 Dec 2026'"
}

# changelog ENTRY...: the fixture's debian/changelog, its entries newest
# first, each "VERSION=DATE".
changelog() {
    mkdir -p "$fixtures/debian"
    local entry
    for entry in "$@"; do
        printf 'vortik (%s) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  %s\n\n' \
            "${entry%%=*}" "${entry#*=}"
    done >"$fixtures/debian/changelog"
}

@test "the newest entry's version, seconds and date, its day of one digit or two, with older entries after it" {
    # the entries, newest first, then the version, seconds and date expected
    while IFS='|' read -r entries version seconds date; do
        mapfile -t entries <<<"${entries// \/ /$'\n'}"
        changelog "${entries[@]}"
        run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
        assert_success && assert_output "$version $seconds" || {
            echo "the entries: ${entries[*]}"
            return 1
        }
        # The version test passes with the man page of that date alone.
        printf '.TH VORTIK 1 %s "vortik %s" "User Commands"\n' "$date" "$version" >"$fixtures/vortik.1"
        run cmake -DVERSION="$version" -DSOURCE_DIR="$fixtures" -P tests/versions.cmake
        assert_success || {
            echo "${entries[*]}: the version test fails with the man page dated $date"
            return 1
        }
    done <<'EOF'
1.0.0=Tue, 1 Dec 2026 09:05:00 +0000|1.0.0|1796115900|2026-12-01
1.0.0=Tue, 01 Dec 2026 09:05:00 +0000|1.0.0|1796115900|2026-12-01
1.0.0=Sat, 9 Jan 2027 00:00:00 +0100|1.0.0|1799449200|2027-01-09
0.2.0=Wed, 3 Feb 2027 12:00:00 +0100 / 0.1.0=Sun, 20 Dec 2026 23:30:00 +0000|0.2.0|1801652400|2027-02-03
0.3.0=Sat, 9 Jan 2027 00:00:00 -0500 / 0.2.0=Sun, 20 Dec 2026 23:30:00 +0000 / 0.1.0=Tue, 1 Dec 2026 09:05:00 +0000|0.3.0|1799470800|2027-01-09
EOF
}

@test "the architectures of the release: those this release offers an archive of, each other named with its reason" {
    run --separate-stderr dist_architectures
    assert_success
    assert_output "arm64
armhf"
    # shellcheck disable=SC2154 # set by run --separate-stderr
    assert_equal "$stderr" "alpha: no archive on Debian 12: crashes here
sh4: no archive on Debian 12: the row gives no reason"
    this_debian() { echo 13; }
    run --separate-stderr dist_architectures
    assert_equal "${output//$'\n'/ }" "arm64 armhf alpha sh4"
}

@test "the architectures named: each made, one without an archive or a row fails naming it, as does a table that offers none" {
    # the arguments, then the status and the output expected
    while IFS='|' read -r arguments want_status want_output; do
        # shellcheck disable=SC2086 # one argument a word
        run dist_architectures $arguments
        assert_equal "$status" "$want_status" && assert_equal "${output//$'\n'/ }" "$want_output" || {
            echo "the arguments: $arguments"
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
    assert_failure
    assert_line --index -1 "$architectures_table: no row offers an archive on Debian 12"
}

# stage ARCH: the staged tree of ARCH's archive of version 1.0 in
# $fixtures/stage-ARCH, with the static program as its vortik.
stage() {
    local top=$fixtures/stage-$1/vortik-1.0-$1
    mkdir -p "$top/bin" "$top/share/man/man1" "$top/share/doc/vortik"
    cp "$programs/static" "$top/bin/vortik"
    echo '.TH VORTIK 1' >"$top/share/man/man1/vortik.1"
    for file in $(release_layout 1.0 "$1" | sed -n 's|^-rw-r--r-- [^/]*/share/doc/vortik/||p'); do
        echo "$file" >"$top/share/doc/vortik/$file"
    done
    chmod -R u=rwX,go=rX "$top"
}

# pack ARCH FOLDER [TAR_OPTION...]: packs ARCH's staged tree into
# FOLDER/vortik-1.0-ARCH.tar.xz as a release does, or as the options change.
pack() {
    local arch=$1 folder=$2
    shift 2
    mkdir -p "$folder"
    tar -C "$fixtures/stage-$arch" --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$epoch" "$@" -cf - "vortik-1.0-$arch" | xz -T1 >"$folder/vortik-1.0-$arch.tar.xz"
}

# release FOLDER ARCH...: a release of those architectures' archives and
# their sums in FOLDER.
release() {
    local folder=$1 arch
    shift
    for arch in "$@"; do
        stage "$arch"
        pack "$arch" "$folder"
    done
    sums "$folder"
}

# sums FOLDER: FOLDER's SHA256SUMS, as .ci/dist writes it.
sums() {
    release_files "$1" | (cd "$1" && xargs sha256sum --) >"$BATS_TEST_TMPDIR/sums.new"
    mv "$BATS_TEST_TMPDIR/sums.new" "$1/SHA256SUMS"
}

@test "the release's tools: on the release's Debian, each offering row's cross compiler but this machine's, reprotest with what it varies by, and the CycloneDX validator; elsewhere mmdebstrap for the root" {
    gates=$fixtures/gates
    mkdir "$gates"
    printf '# packages: bats @release-tools\n# runs: by default\n' >"$gates/dist"
    host=$(dpkg --print-architecture)
    echo "$host  host-linux-gnu  host  release static-pie static-pie static-pie  release static-pie static-pie static-pie" \
        >>"$architectures_table"
    # shellcheck disable=SC2317 # called by the library
    this_debian() { echo "$release_debian"; }
    run gate_packages dist
    assert_success
    assert_output "bats
g++-aarch64-linux-gnu
g++-arm-linux-gnueabihf
g++-alpha-linux-gnu
g++-sh4-linux-gnu
reprotest
diffoscope-minimal
disorderfs
fuse3
faketime
sudo
locales-all
python3-cyclonedx-lib
python3-jsonschema"
    # shellcheck disable=SC2317 # called by the library
    this_debian() { echo 12; }
    run gate_packages dist
    assert_success
    assert_output "bats
mmdebstrap"
}

@test "an archive with exactly its files, modes, owner and time passes; each fault fails, naming it" {
    needs xz
    release_layout 1.0 amd64 >"$fixtures/layout"
    top=vortik-1.0-amd64
    stage amd64
    pack amd64 "$fixtures/right"
    # The layout from a pipe, as the gate gives it.
    strictly check_packed "$fixtures/right/$top.tar.xz" "$epoch" <(release_layout 1.0 amd64)
    assert_success
    refute_output

    stamp=$(TZ=UTC0 date -d "@$epoch" '+%F %T')
    # A change to the staged tree, the options that tar adds, and the line
    # that names the fault.
    while IFS='|' read -r change options expected; do
        rm -rf "$fixtures/stage-amd64" "$fixtures/wrong"
        stage amd64
        (cd "$fixtures/stage-amd64/$top" && eval "$change")
        # shellcheck disable=SC2086 # the options are split into their words
        pack amd64 "$fixtures/wrong" $options
        run check_packed "$fixtures/wrong/$top.tar.xz" "$epoch" "$fixtures/layout"
        echo "after '$change' with '$options'"
        assert_failure
        assert_output "$fixtures/wrong/$top.tar.xz: $expected"
    done <<EOF
touch share/doc/vortik/extra||holds $top/share/doc/vortik/extra, which it must not
rm share/doc/vortik/NOTICES||lacks $top/share/doc/vortik/NOTICES
rm share/doc/vortik/glibc.copyright||lacks $top/share/doc/vortik/glibc.copyright
chmod 0775 share||$top/share/ has the mode drwxrwxr-x, not drwxr-xr-x
chmod 0644 bin/vortik||$top/bin/vortik has the mode -rw-r--r--, not -rwxr-xr-x
ln -s ../bin/vortik share/vortik||holds $top/share/vortik, which it must not
true|--owner=1000|$top/ is owned by 1000/0, not 0/0
true|--mtime=@$((epoch + 1))|$top/ is dated $(TZ=UTC0 date -d "@$((epoch + 1))" '+%F %T'), not $stamp
EOF

    printf 'not an archive' >"$fixtures/right/$top.tar.xz"
    run check_packed "$fixtures/right/$top.tar.xz" "$epoch" "$fixtures/layout"
    assert_failure
    assert_line --index -1 "$fixtures/right/$top.tar.xz: not an xz tar archive that tar can read"
}

@test "the source archive's layout is git's files under vortik-VERSION/ with the release's fixed modes" {
    needs git
    # The source archive, unpacked, has no git files to list.
    lack=$(work_tree_lack)
    [[ -z $lack ]] || skip "$lack"
    run source_layout 1.0
    assert_success
    assert_line "drwxr-xr-x vortik-1.0/"
    assert_line "drwxr-xr-x vortik-1.0/.ci/"
    assert_line "-rwxr-xr-x vortik-1.0/.ci/debian-release"
    assert_line "-rw-r--r-- vortik-1.0/main.cpp"
    assert_equal "$(wc -l <<<"$output")" "$(($(git ls-tree -r -t HEAD | wc -l) + 1))"
    refute_output --partial vortik-1.0/build/
}

@test "a program that runs alone passes; one that needs what its root lacks, or runs wrongly, fails, naming it" {
    needs bwrap qemu-x86_64
    for program in static-pie static; do
        strictly check_runs_alone amd64 "$programs/$program" "$programs/report"
        assert_success
        strictly check_runs_alone amd64 "$programs/$program" "$programs/report" qemu-x86_64
        assert_success
    done
    # Debian 12's qemu-user finds the dynamic program's loader in the root,
    # Debian 13's looks for it in the empty sysroot alone. The line's end
    # is a regular expression.
    while IFS='|' read -r program launcher expected; do
        # shellcheck disable=SC2086 # no launcher is no word
        run check_runs_alone amd64 "$programs/$program" "$programs/report" $launcher
        echo "$program ${launcher:-directly}"
        assert_failure
        assert_output --regexp "^amd64: $programs/$program $expected\$"
    done <<'EOF'
dynamic||alone in a root exited 1: bwrap: execvp /vortik: No such file or directory
dynamic|qemu-x86_64|under qemu-x86_64 with an empty sysroot exited (127: /vortik: error while loading shared libraries: libstdc\+\+\.so\.6.*|255: qemu-x86_64: Could not open '/lib64/ld-linux-x86-64\.so\.2'.*)
noisy||alone in a root wrote to standard error: oops
failing|qemu-x86_64|under qemu-x86_64 with an empty sysroot exited 3: oops
other||alone in a root wrote 1 bytes that are not the report's 1
EOF
}

@test "a release's program passes as the link it claims; a shared library or the other link fails, naming it" {
    strictly check_release_link amd64 "$programs/static-pie" static-pie
    assert_success
    strictly check_release_link amd64 "$programs/static" static
    assert_success
    while read -r program claimed expected; do
        run check_release_link amd64 "$programs/$program" "$claimed"
        echo "$program as $claimed"
        assert_failure
        assert_output "amd64: $programs/$program $expected"
    done <<EOF
static-pie static is linked static-pie, not static
static static-pie is linked static, not static-pie
static-libstdc++ static-pie needs the shared library libc.so.6
dynamic static needs the shared library libstdc++.so.6
EOF
}

@test "the sums pass as sha256sum writes them and fail, naming the cause, on a wrong or missing line" {
    needs xz
    release "$fixtures/dist" amd64 i386
    strictly check_sums "$fixtures/dist"
    assert_success
    refute_output
    sums=$fixtures/dist/SHA256SUMS
    cp "$sums" "$fixtures/sums"

    sed -i 1d "$sums"
    run check_sums "$fixtures/dist"
    assert_failure
    assert_output "$sums lacks the file vortik-1.0-amd64.tar.xz"

    { cat "$fixtures/sums"; sed -n 1p "$fixtures/sums"; } >"$sums"
    run check_sums "$fixtures/dist"
    assert_failure
    assert_output "$sums lists vortik-1.0-amd64.tar.xz more than once"

    # The first line's sum with its first digit changed, whatever it was.
    sed '1 { s/^0/x/; s/^[^x]/0/; s/^x/1/ }' "$fixtures/sums" >"$sums"
    run cmp -s "$fixtures/sums" "$sums"
    assert_failure 1
    run check_sums "$fixtures/dist"
    assert_failure
    assert_line --index -1 "$sums: sha256sum -c finds a wrong sum (above)"

    tac "$fixtures/sums" >"$sums"
    run check_sums "$fixtures/dist"
    assert_failure
    assert_output "$sums is not in the C locale's order of its files' names"

    cp "$fixtures/sums" "$sums"
    mv "$fixtures/dist/vortik-1.0-i386.tar.xz" "$fixtures"
    run check_sums "$fixtures/dist"
    assert_failure
    assert_output "$sums lists vortik-1.0-i386.tar.xz, which $fixtures/dist lacks"

    # A file of sources/ is the release's as much as an archive.
    mv "$fixtures/vortik-1.0-i386.tar.xz" "$fixtures/dist"
    mkdir "$fixtures/dist/sources"
    printf '%0200d\n' 0 >"$fixtures/dist/sources/glibc_2.41-11.dsc"
    sums "$fixtures/dist"
    grep -qx '[0-9a-f]\{64\}  sources/glibc_2.41-11.dsc' "$sums"
    strictly check_sums "$fixtures/dist"
    [ "$status" -eq 0 ]
    sed -i '/sources/d' "$sums"
    run check_sums "$fixtures/dist"
    [ "$status" -ne 0 ]
    [ "$output" = "$sums lacks the file sources/glibc_2.41-11.dsc" ]

    rm "$fixtures"/dist/*.tar.xz
    sums "$fixtures/dist"
    run check_sums "$fixtures/dist"
    assert_failure
    assert_output "$fixtures/dist holds no archive *.tar.xz"
}

# reprotest_log FILE VARIED [LINE...]: a log of reprotest's, as 0.7.30
# writes it, whose experiment build varied the comma-separated VARIED and
# fixed its other variations, followed by the LINEs.
reprotest_log() {
    local file=$1 varied=$2 name line=''
    shift 2
    for name in environment build_path kernel aslr num_cpus time user_group fileordering domain_host home \
        locales exec_path timezone umask; do
        if [[ ,$varied, == *,$name,* ]]; then line+=", vary $name"; else line+=", FIX $name"; fi
    done
    {
        echo 'WARNING:reprotest:The control build runs on 1 CPU by default, give --min-cpus to increase this.'
        echo "INFO:reprotest:build \"experiment-1\": ${line#, }"
        echo 'INFO:reprotest.build:UMASK variation: umask 0002'
        printf '%s\n' "$@"
    } >"$file"
}

# The report of diffoscope 297 on a release whose program's archive holds
# another NOTICES, and which holds a folder that its control lacks.
diffoscope_report() {
    local control=$fixtures/control store=$fixtures/store/experiment-1
    cat <<EOF
--- $control
+++ $store
│   --- $control/source-root
├── +++ $store/source-root
│ │   --- $control/source-root/build
│ ├── +++ $store/source-root/build
│ │ │   --- $control/source-root/build/dist
│ │ ├── +++ $store/source-root/build/dist
│ │ │ ├── file list
│ │ │ │ @@ -1,2 +1,3 @@
│ │ │ │  SHA256SUMS
│ │ │ │ +sources
│ │ │ │  vortik-1.0-amd64.tar.xz
│ │ │ │   --- $control/source-root/build/dist/SHA256SUMS
│ │ │ ├── +++ $store/source-root/build/dist/SHA256SUMS
│ │ │ │ @@ -1 +1 @@
│ │ │ │ +1308e3644bd0d5511e961fb9b87d35fc6ca4079b0d129d6366709e23f90e8b13  vortik-1.0-amd64.tar.xz
│ │ │ │ -c27b0a105157e4fdc818b856b8a6f3df8be2f0a291400b6fd11b4ca9d9dac638  vortik-1.0-amd64.tar.xz
│ │ │ │   --- $control/source-root/build/dist/vortik-1.0-amd64.tar.xz
│ │ │ ├── +++ $store/source-root/build/dist/vortik-1.0-amd64.tar.xz
│ │ │ │ ├── vortik-1.0-amd64.tar
│ │ │ │ │ ├── file list
│ │ │ │ │ │ @@ -1,5 +1,5 @@
│ │ │ │ │ │ +-rw-r--r--   0        0        0       36 1970-01-01 00:00:00.000000 vortik-1.0-amd64/share/doc/vortik/NOTICES
│ │ │ │ │ │ --rw-r--r--   0        0        0       21 1970-01-01 00:00:00.000000 vortik-1.0-amd64/share/doc/vortik/NOTICES
│ │ │ │ │ ├── vortik-1.0-amd64/share/doc/vortik/NOTICES
│ │ │ │ │ │ @@ -1 +1,2 @@
│ │ │ │ │ │  vortik 1.0 for amd64
│ │ │ │ │ │ +built at 12:00
EOF
}

@test "diffoscope's report on reprotest's release: its lines below the release's folder, without the control's paths, and the release's files that differ" {
    diffoscope_report >"$fixtures/report"
    run diffoscope_lines "$fixtures/report"
    [ "$status" -eq 0 ]
    [ "${#lines[@]}" -eq 19 ]
    [ "${lines[0]}" = "│ │ │ ├── file list" ]
    [ "${lines[5]}" = "│ │ │ ├── +++ build/dist/SHA256SUMS" ]
    [ "${lines[18]}" = "│ │ │ │ │ │ +built at 12:00" ]
    [[ $output != *"$fixtures"* ]]
    run differing_files "$fixtures/report"
    [ "$status" -eq 0 ]
    [ "${output//$'\n'/ }" = "SHA256SUMS vortik-1.0-amd64.tar.xz" ]
    # A report on other folders than reprotest's, whole.
    sed -i '/source-root/d' "$fixtures/report"
    run diffoscope_lines "$fixtures/report"
    [ "${lines[0]}" = "+++ $fixtures/store/experiment-1" ]
}

@test "reprotest's run passes where it says Reproduction successful, having varied each variation asked; each fault fails, naming its cause" {
    local log=$fixtures/reprotest.log report=$fixtures/store/experiment-1.diffoscope.out
    local agreed=('=======================' 'Reproduction successful' '=======================' 'No differences in ./build/dist')
    local failed=('-- Configuring incomplete, errors occurred!' "dist: cmake --preset release failed (above)"
        'Traceback (most recent call last):' '  File "/usr/lib/python3/dist-packages/reprotest/__init__.py", line 862, in run'
        'reprotest.lib.adtlog.AutopkgtestError: "su -p -s /bin/sh root -c set -e; ..." failed with status 1')
    mkdir -p "$fixtures/store"
    : >"$report"
    reprotest_log "$log" umask,time,user_group "${agreed[@]}"
    strictly check_reprotest "$log" 0 "$report" umask time user_group
    [ "$status" -eq 0 ]
    [ -z "$output" ]

    # the status, the log's variations and lines (agreed, failed or none),
    # the variations asked; then the last line expected
    while IFS='|' read -r given varied tail asked expected; do
        case $tail in
        agreed) reprotest_log "$log" "$varied" "${agreed[@]}" ;;
        ignored) reprotest_log "$log" "$varied" 'WARNING:reprotest.build:IGNORING user_group variation; supply more usergroups with --variations=user_group.available+=USER1:GROUP1;USER2:GROUP2 or alternatively, suppress this warning with --variations=-user_group' "${agreed[@]}" ;;
        failed) reprotest_log "$log" "$varied" "${failed[@]}" ;;
        none) reprotest_log "$log" "$varied" ;;
        esac
        # shellcheck disable=SC2086 # a variation a word
        run check_reprotest "$log" "$given" "$report" $asked
        [[ $status -ne 0 && ${lines[-1]} == "$expected" ]] || {
            printf '%s\n' "$given $varied $tail $asked: status $status, output:" "$output" "expected the line: $expected"
            return 1
        }
    done <<EOF
0|umask|agreed|umask time|$log: reprotest did not vary time
0|umask,user_group|ignored|umask user_group|$log: reprotest says: IGNORING user_group variation
0|umask|none|umask|$log: reprotest does not say: Reproduction successful
0||agreed|umask|$log: reprotest names no variation of its experiment build
0|umask|agreed||no variation that $log could show
125|umask|failed|umask|reprotest failed with status 125 (above; its log: $log)
1|umask|none|umask|reprotest failed with status 1 (above; its log: $log)
EOF
    # The build's own lines, without reprotest's traceback.
    reprotest_log "$log" umask "${failed[@]}"
    run check_reprotest "$log" 125 "$report" umask
    [ "${lines[-3]}" = "-- Configuring incomplete, errors occurred!" ]
    [ "${lines[-2]}" = "dist: cmake --preset release failed (above)" ]

    # Releases that differ: diffoscope's first lines, then the files.
    diffoscope_report >"$report"
    reprotest_log "$log" umask
    run check_reprotest "$log" 1 "$report" umask
    [ "$status" -ne 0 ]
    [ "${#lines[@]}" -eq 4 ]
    [ "${lines[0]}" = "│ │ │ ├── file list" ]
    [ "${lines[2]}" = "│ │ │ │  SHA256SUMS" ]
    [ "${lines[3]}" = "reprotest's release differs from its control in SHA256SUMS vortik-1.0-amd64.tar.xz (diffoscope's report, which begins above: $report)" ]
    # Three files named of five.
    local arch
    for arch in arm64 i386 s390x; do
        echo "│ │ │ ├── +++ $fixtures/store/experiment-1/source-root/build/dist/vortik-1.0-$arch.tar.xz" >>"$report"
    done
    run check_reprotest "$log" 1 "$report" umask
    [ "${lines[-1]}" = "reprotest's release differs from its control in SHA256SUMS vortik-1.0-amd64.tar.xz vortik-1.0-arm64.tar.xz and 2 more (diffoscope's report, which begins above: $report)" ]
}

@test "the clone that another user's build reads is readable by every user, under the umask 077" {
    needs git
    local clone=$fixtures/clone unreadable
    # A commit whose files git checks out as 0644 and 0755, under the umask 022.
    git init -q "$fixtures/repository"
    echo 'echo made' >"$fixtures/repository/make.sh"
    chmod +x "$fixtures/repository/make.sh"
    mkdir "$fixtures/repository/folder"
    echo file >"$fixtures/repository/folder/file"
    git -C "$fixtures/repository" add -A
    git -C "$fixtures/repository" -c user.name=fixture -c user.email=fixture@example.invalid commit -q -m fixture
    (cd "$fixtures/repository" && umask 077 && readable_clone "$clone")
    [ -x "$clone/make.sh" ]
    # Each file, the repository's own among them, readable by others; each
    # folder open to them.
    unreadable=$(find "$clone" \( -type f ! -perm -o=r \) -o \( -type d ! -perm -o=rx \) | head -n 3)
    [ -z "$unreadable" ] || {
        echo "not readable by every user: $unreadable"
        return 1
    }
    if ((EUID == 0)); then
        # A user without root reads its files and runs its script, from
        # within it, whatever the folders above it let them.
        cd "$clone"
        run setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'cat folder/file && bash make.sh 2>&1'
        [ "$output" = "file
made" ] || {
            echo "$output"
            return 1
        }
    fi
}

# shellcheck disable=SC2016 # the backquotes are Markdown's
@test "README's table of archives passes when it is the release's, with each program's oldest processor and kernel, and fails, naming the fault" {
    needs xz
    release "$fixtures/dist" amd64 i386
    readme=$fixtures/README.md
    floors_table=$fixtures/floors
    printf '%s\n' 'amd64  Opteron_G1  -  7.2  -  AMD Opteron' 'i386  pentium2  pentium  7.2  -  Pentium Pro' \
        'arm64  cortex-a53  -  7.2  -  Cortex-A53' >"$floors_table"
    table() {
        printf '# vortik\n\n## Download\n\nThe release is for each of the %s processor\narchitectures below:\n\n' "${count:-2}"
        printf '| Architecture | `uname -m` | Oldest processor | Linux |\n|---|---|---|---|\n'
        printf '%s\n' "$@"
        printf '\n## License\n\n| `s390x` | a table of another section | 9.9 |\n'
    }
    amd64='| `amd64` | `x86_64` | AMD Opteron | 3.2 |' i386='| `i386` | `i686` | Pentium Pro | 3.2 |'
    table "$amd64" "$i386" >"$readme"
    run check_download_table "$readme" "$fixtures/dist"
    assert_success
    # A row of .ci/floors whose Linux is later than the program's note.
    sed -i 's/^i386  pentium2  pentium  7.2  -/i386  pentium2  pentium  7.2  4.0/' "$floors_table"
    table "$amd64" '| `i386` | `i686` | Pentium Pro | 4.0 |' >"$readme"
    run check_download_table "$readme" "$fixtures/dist"
    assert_success
    table "$amd64" "$i386" >"$readme"
    run check_download_table "$readme" "$fixtures/dist"
    assert_failure
    assert_output "$readme: its table of archives gives i386 Linux 3.2; its program asks for 4.0, the later of its ELF note's and $floors_table's"
    sed -i 's/^i386  pentium2  pentium  7.2  4.0/i386  pentium2  pentium  7.2  -/' "$floors_table"

    while IFS=';' read -r rows expected; do
        eval "table $rows" >"$readme"
        expected=${expected//\/FIXTURES/$fixtures}
        run check_download_table "$readme" "$fixtures/dist"
        echo "the rows: $rows"
        assert_failure
        assert_output "$readme: $expected"
    done <<'EOF'
'| `amd64` | `x86_64` | AMD Opteron | 3.2 |';its table of archives lacks i386, whose archive /FIXTURES/dist holds
'| `amd64` | `x86_64` | AMD Opteron | 3.2 |' '| `i386` | `i686` | Pentium Pro | 3.2 |' '| `arm64` | `aarch64` | Cortex-A53 | 3.7 |';its table of archives lists arm64, whose archive /FIXTURES/dist lacks
'| `amd64` | `x86_64` | AMD Opteron | 3.2 |' '| `i386` | `i686` | Pentium Pro | 3.10 |';its table of archives gives i386 Linux 3.10; its program asks for 3.2
'| `amd64` | `x86_64` | AMD Opteron | 3.2 |' '| `i386` | `i686` | Pentium | 3.2 |';its table of archives gives i386 the oldest processor 'Pentium'; /FIXTURES/floors gives 'Pentium Pro'
;its section Download has no table of archives
EOF
    table "$amd64" "$i386" | sed 's/each of the 2/each of the 15/' >"$readme"
    run check_download_table "$readme" "$fixtures/dist"
    assert_failure
    assert_output "$readme: its section Download says the release is for 15 processor architectures; $fixtures/dist holds 2 archives"
    table "$amd64" "$i386" | sed 's/each of the 2/each of/' >"$readme"
    run check_download_table "$readme" "$fixtures/dist"
    assert_failure
    assert_output "$readme: its section Download says not for how many processor architectures the release is"
}

@test "README's table of archives names those that its release offers, and its removal the files of an archive" {
    architectures_table=.ci/architectures
    # shellcheck disable=SC2317 # called by the library
    this_debian() { echo "$release_debian"; }
    run --separate-stderr dist_architectures
    assert_success
    offered=$(sort <<<"$output")
    run readme_archives README.md
    assert_success
    listed=$(cut -d ' ' -f 1 <<<"$output" | sort)
    [ "$listed" = "$offered" ] || {
        diff <(echo "$listed") <(echo "$offered")
        return 1
    }

    removed=$(awk '/^## / { inside = $0 == "## Download" } inside && /\&\& rm / {
        sub(/.*&& rm /, ""); sub(/ &&.*/, ""); gsub(/ /, "\n"); print }' README.md | sort)
    packed=$(release_layout 1.0 amd64 | sed -n 's|^-[^ ]* vortik-1.0-amd64/||p' | sort)
    [ -n "$removed" ]
    [ "$removed" = "$packed" ] || {
        diff <(echo "$removed") <(echo "$packed")
        return 1
    }
}

@test "README links only to files beside it, addresses and its own headings aside; a link to one that its folder lacks fails, naming it" {
    mkdir -p "$fixtures/doc"
    touch "$fixtures/doc/LICENSE"
    printf '%s\n' '# vortik' 'See [the license](LICENSE), [the site](https://example.org/a#b),' \
        '[mail](mailto:a@example.org) and [below](#building).' >"$fixtures/doc/README.md"
    strictly check_readme_links "$fixtures/doc"
    assert_success
    refute_output
    while read -r link; do
        printf 'The [%s](%s).\n' "$link" "$link" >>"$fixtures/doc/README.md"
        run check_readme_links "$fixtures/doc"
        assert_failure
        assert_output "$fixtures/doc/README.md links to ${link%#*}, which $fixtures/doc lacks"
        sed -i '$ d' "$fixtures/doc/README.md"
    done <<'EOF'
CONTRIBUTING.md
bench/results
NOTICES#libraries
EOF
    rm "$fixtures/doc/README.md"
    run check_readme_links "$fixtures/doc"
    assert_failure
    assert_output "$fixtures/doc holds no README.md"
}

@test "NOTICES passes when it names the files that the link read with their packages and versions; each fault fails, naming it" {
    local libc crti libm package version source source_version codename
    libc=$(realpath "$(cc -print-file-name=libc.a)")
    crti=$(realpath "$(cc -print-file-name=crti.o)")
    libm=$(realpath "$(cc -print-file-name=libm.a)")
    package=$(file_package "$libc")
    [ -n "$package" ]
    read -r version source source_version <<<"$(dpkg-query -W -f '${Version} ${source:Package} ${source:Version}' "$package")"
    printf '%s\n' "$crti" "$libc" >"$fixtures/trace"
    printf 'vortik for a machine\n\nThe GNU C library\n  license: LGPL-2.1-or-later\n  package: %s\n  file: %s\n  file: %s\n  copy: this one\n' \
        "$package $version, of the source package $source $source_version" "$crti" "$libc" >"$fixtures/NOTICES"
    # The relink block, whose apt sources are the one place for addresses.
    codename=$(os_release VERSION_CODENAME)
    {
        printf '\nrun as written:\n\n'
        documented_sources "$codename" | sed "s|.*|  echo '&' >>/etc/apt/sources.list \&\&|; 1 s/>>/>/"
        printf '      apt-get update\n\nthe end\n'
    } >>"$fixtures/NOTICES"
    strictly check_notices here "$fixtures/NOTICES" "$fixtures/trace"
    assert_success

    # sed's change to the right NOTICES, then the verdict
    while IFS=';' read -r change expected; do
        sed -E "$change" "$fixtures/NOTICES" >"$fixtures/wrong"
        expected=${expected//PACKAGE/$package}
        expected=${expected//VERSION/$version}
        expected=${expected//SOURCE/$source $source_version}
        expected=${expected//LIBC/$libc}
        expected=${expected//CRTI/$crti}
        expected=${expected//LIBM/$libm}
        expected=${expected//FIXTURES/$fixtures}
        run check_notices here "$fixtures/wrong" "$fixtures/trace"
        echo "after '$change'"
        assert_failure
        assert_output "here: $expected"
    done <<EOF
s/^(  package: [^ ]+) [^ ]+,/\1 0.1-old,/;FIXTURES/wrong gives PACKAGE 0.1-old of SOURCE; dpkg has VERSION SOURCE
s/^(  package: )[^ ]+/\1libc6-dev-cross/;FIXTURES/wrong gives CRTI the package libc6-dev-cross; dpkg says PACKAGE holds it
/crti/d;the link read CRTI, which FIXTURES/wrong does not name
s|^  file: .*libc.a$|&\n  file: $libm|;FIXTURES/wrong names LIBM, which the link did not read
/  file: /d;FIXTURES/wrong names no file that the link read
s|^  copy: .*|  copy: the cross toolchain's, since http://mirror.example/a.deb was 404|;FIXTURES/wrong names an address, a fact of one machine:   copy: the cross toolchain's, since http://mirror.example/a.deb was 404
s|^the end$|  echo 'deb http://deb.debian.org/debian $codename main' >>/etc/apt/sources.list \&\&|;FIXTURES/wrong names an address, a fact of one machine:   echo 'deb http://deb.debian.org/debian $codename main' >>/etc/apt/sources.list &&
s|deb.debian.org/debian $codename-updates|mirror.example/debian $codename-updates|;FIXTURES/wrong's relink names an address that is none of Debian's documented sources:   echo 'deb http://mirror.example/debian $codename-updates main' >>/etc/apt/sources.list &&
s|(-security main)'|\1 contrib'|;FIXTURES/wrong's relink names an address that is none of Debian's documented sources:   echo 'deb http://security.debian.org/debian-security $codename-security main contrib' >>/etc/apt/sources.list &&
s|^  echo '(deb [^']*)' >/etc/apt/sources.list|  echo "\1" >/etc/apt/sources.list|;FIXTURES/wrong's relink names an address that is none of Debian's documented sources:   echo "deb http://deb.debian.org/debian $codename main" >/etc/apt/sources.list &&
EOF
    : >"$fixtures/trace"
    run check_notices here "$fixtures/NOTICES" "$fixtures/trace"
    assert_failure
    assert_output "here: the link's trace $fixtures/trace names no file"
}

@test "the C library passes at the newest version that apt fetches; an older one fails naming the suites, as does no reason for an unfetched one" {
    printf '2.41-12+deb13u6 trixie-security\n2.41-12+deb13u5 trixie\n' >"$fixtures/offered"
    : >"$fixtures/none"
    notices() {
        printf 'The GNU C library\n  copy: %s\n  source: glibc %s: sources/glibc_%s.dsc and the files that it names\n\nlibstdc++\n  source: gcc-14 14.2.0-19 (apt-get source gcc-14=14.2.0-19)\n' \
            "$2" "$1" "$1" >"$fixtures/NOTICES"
    }
    # linked; its copy line; apt's versions; the newest it fetches; status; the verdict
    while IFS=';' read -r linked copy offered fetched wanted expected; do
        notices "$linked" "$copy"
        expected=${expected//FIXTURES/$fixtures}
        run check_c_library arm64 "$fixtures/NOTICES" libc6-dev:arm64 "$fixtures/$offered" "$fetched"
        echo "$linked, $offered, $fetched"
        assert_equal "$status" "$wanted"
        assert_output "arm64: $expected"
    done <<'EOF'
2.41-12+deb13u6;own;offered;2.41-12+deb13u6;0;the program links glibc 2.41-12+deb13u6; the newest libc6-dev:arm64 that apt fetches is 2.41-12+deb13u6 (compared with trixie trixie-security)
2.41-12+deb13u5;own;offered;2.41-12+deb13u5;0;the program links glibc 2.41-12+deb13u5; the newest libc6-dev:arm64 that apt fetches is 2.41-12+deb13u5 (compared with trixie trixie-security)
2.41-11;the cross toolchain's;offered;2.41-12+deb13u6;1;the program links glibc 2.41-11, older than libc6-dev:arm64 2.41-12+deb13u6, which apt fetches (compared with trixie trixie-security)
2.41-12+deb13u5;own;offered;2.41-12+deb13u6;1;the program links glibc 2.41-12+deb13u5, older than libc6-dev:arm64 2.41-12+deb13u6, which apt fetches (compared with trixie trixie-security)
2.41-11;the cross toolchain's, since Debian 13's libc6-dev:arm64 2.41-12+deb13u6 could not be fetched where the release was made;offered;;0;apt lists libc6-dev:arm64 2.41-12+deb13u6 (from trixie trixie-security) but fetches none; the program links glibc 2.41-11, the cross toolchain's
2.41-11;the cross toolchain's;offered;;1;apt lists libc6-dev:arm64 2.41-12+deb13u6 (from trixie trixie-security) but fetches no version of it, and FIXTURES/NOTICES says not why the program links glibc 2.41-11
2.41-11;the cross toolchain's, of a port;none;;0;apt offers no libc6-dev:arm64; the program links glibc 2.41-11: the cross toolchain's, of a port
EOF
}

@test "the suite's runs pass when each program was given all its tests, none failing, in an empty root; a program without, with fewer or failing, or a full root fails, naming it" {
    local reports=$fixtures/suites
    mkdir "$reports"
    # report NAME PROGRAM STATUS...: a report of a run on PROGRAM whose
    # tests ended with the STATUSes.
    report() {
        local name=$1 program=$2 status
        shift 2
        for status; do
            echo "<testcase name=\"T\" status=\"$status\"><system-out>vortik tests: testing $program</system-out></testcase>"
        done >"$reports/$name.xml"
    }
    report armhf-under-qemu /r/armhf/bin/vortik run notrun
    report i386 /r/i386/bin/vortik run run
    mkdir "$fixtures/sysroot"
    report i386-under-qemu "/r/i386/bin/vortik under qemu-i386 -L $fixtures/sysroot" run run
    run check_suite_runs "$reports" 2 /r/armhf/bin/vortik /r/i386/bin/vortik
    assert_success
    assert_output "3 suite runs gave all 2 of their tests to the 2 programs, none failing"
    # The launcher's root must be empty, as the program's own would be.
    touch "$fixtures/sysroot/lib"
    run check_suite_runs "$reports" 2 /r/i386/bin/vortik
    assert_failure
    assert_output "$reports/i386-under-qemu.xml: the suite ran /r/i386/bin/vortik with the root $fixtures/sysroot, which is not an empty folder"
    rm "$fixtures/sysroot/lib"
    run check_suite_runs "$reports" 2 /r/armhf/bin/vortik /r/i386/bin/vortik /r/sh4/bin/vortik
    assert_failure
    assert_output "no suite run gave all 2 of its tests to /r/sh4/bin/vortik, none failing"
    report armhf-under-qemu /r/armhf/bin/vortik run
    run check_suite_runs "$reports" 2 /r/armhf/bin/vortik
    assert_output "no suite run gave all 2 of its tests to /r/armhf/bin/vortik, none failing"
    report armhf-under-qemu /r/armhf/bin/vortik run fail
    run check_suite_runs "$reports" 2 /r/armhf/bin/vortik
    assert_output "no suite run gave all 2 of its tests to /r/armhf/bin/vortik, none failing"
    run check_suite_runs "$reports" 2
    assert_failure
    assert_output "no program whose suite's runs $reports could show"
    rm "$reports"/*.xml
    run check_suite_runs "$reports" 2 /r/armhf/bin/vortik
    assert_failure
}

@test "NOTICES' relinking passes where its command remakes the program byte for byte; another program, a failing command or none fails, naming it" {
    local source=$fixtures/source notices=$fixtures/NOTICES
    mkdir -p "$source" "$fixtures/bin"
    # A cmake that, installing, copies the program that $made names.
    # shellcheck disable=SC2016 # the stand-in's shell expands them
    printf '#!/bin/sh\n[ "$1" != --install ] || { mkdir -p "$PWD/armhf/bin" && cp "$made" "$PWD/armhf/bin/vortik"; }\n' \
        >"$fixtures/bin/cmake"
    # The block's other lines would fail here: only its build runs.
    printf '#!/bin/sh\nexit 1\n' >"$fixtures/bin/apt-get"
    chmod +x "$fixtures/bin/cmake" "$fixtures/bin/apt-get"
    PATH=$fixtures/bin:$PATH
    cat >"$notices" <<'NOTICES'
in the folder that holds the release's files:

  echo 'deb http://deb.debian.org/debian trixie main' >/etc/apt/sources.list &&
      apt-get update &&
      tar -xJf vortik-1.0.tar.xz &&
      cd vortik-1.0 &&
      cmake --preset cross -B build/armhf &&
      cmake --build build/armhf --target vortik &&
      cmake --install build/armhf --strip --prefix "$PWD/armhf" &&
      cd .. &&
      cmp vortik-1.0/armhf/bin/vortik vortik-1.0-armhf/bin/vortik

cmp says nothing where they are the same.
NOTICES
    export made=$BATS_FILE_TMPDIR/other
    run check_relinked armhf "$notices" "$source" "$BATS_FILE_TMPDIR/other" "$fixtures/log"
    assert_success
    run check_relinked armhf "$notices" "$source" "$BATS_FILE_TMPDIR/noisy" "$fixtures/log"
    assert_failure
    assert_output "armhf: the command of $notices relinks another program than $BATS_FILE_TMPDIR/noisy"
    sed -i 's/--target vortik/--target vortik \&\& false/' "$notices"
    rm -r "$source/armhf"
    run check_relinked armhf "$notices" "$source" "$BATS_FILE_TMPDIR/other" "$fixtures/log"
    assert_failure
    assert_line --index -1 "armhf: the command of $notices to relink the program failed in $source (above; its log: $fixtures/log)"
    sed -i '/cmake/d' "$notices"
    run check_relinked armhf "$notices" "$source" "$BATS_FILE_TMPDIR/other" "$fixtures/log"
    assert_output "armhf: $notices gives no command to relink the program"
}

@test "each library's license text and copyright file pass as Debian has them and NOTICES names them; each fault fails, naming it" {
    local doc=$fixtures/doc title license file source text package
    mkdir "$doc"
    # NOTICES and the files of this machine's own libraries, as .ci/dist
    # gives them.
    while IFS=: read -r title license file source text; do
        package=$(file_package "$(realpath "$(c++ -print-file-name="$file")")")
        [ -n "$package" ]
        printf '%s\n  license: %s, whose text is %s beside this file\n  copyright: %s.copyright beside this file, the copyright file of %s\n  package: %s 1.0, of the source package %s 1.0\n\n' \
            "$title" "$license" "$text" "$source" "$package" "$package" "$source" >>"$doc/NOTICES"
        cp "/usr/share/common-licenses/$text" "$doc/"
        cp -L "/usr/share/doc/${package%%:*}/copyright" "$doc/$source.copyright"
    done < <(release_libraries)
    libc=$(sed -n '/^  package: /{s/^  package: \([^ ]*\) .*/\1/p;q}' "$doc/NOTICES")
    cp -a "$doc" "$fixtures/right"
    strictly check_library_texts amd64 "$doc"
    [ "$status" -eq 0 ]

    # A change in the folder, then the verdict.
    while IFS=';' read -r change expected; do
        rm -rf "$doc"
        cp -a "$fixtures/right" "$doc"
        (cd "$doc" && eval "$change")
        expected=${expected//DOC/$doc}
        expected=${expected//LIBC/$libc}
        run check_library_texts amd64 "$doc"
        echo "$change: $output"
        [ "$status" -ne 0 ]
        [ "$output" = "amd64: $expected" ]
    done <<'EOF'
sed -i 's/whose text is LGPL-2.1/whose text is LGPL-3/' NOTICES;DOC/NOTICES gives The GNU C library no line '  license: LGPL-2.1-or-later, whose text is LGPL-2.1 beside this file'
sed -i '/^  copyright: glibc/d' NOTICES;DOC/NOTICES gives The GNU C library no line '  copyright: glibc.copyright beside this file, the copyright file of LIBC'
sed -i '/^libgcc/,$d' NOTICES;DOC/NOTICES has no entry libgcc, GCC's low-level run-time library
echo more >>LGPL-2.1;DOC/LGPL-2.1 is not /usr/share/common-licenses/LGPL-2.1
rm GPL-3;DOC/GPL-3 is not /usr/share/common-licenses/GPL-3
cp gcc.copyright glibc.copyright;DOC/glibc.copyright is not /usr/share/doc/libc6-dev/copyright, of LIBC
rm NOTICES;DOC holds no NOTICES
EOF
    # gcc's libraries said to come from the C library's package, whose
    # copyright file lacks the runtime library exception.
    rm -rf "$doc"
    cp -a "$fixtures/right" "$doc"
    sed -i -E "/^(libstdc|libgcc)/,/^\$/ s/(copyright file of|package:) [^ ,]+/\\1 $libc/" "$doc/NOTICES"
    cp "$doc/glibc.copyright" "$doc/gcc.copyright"
    run check_library_texts amd64 "$doc"
    [ "$status" -ne 0 ]
    [ "$output" = "amd64: $doc/gcc.copyright lacks the GCC Runtime Library Exception 3.1, of libstdc++, the GNU C++ library's license" ]
}

@test "a program's LOAD segments pass where none is writable and executable; one that is fails, but on its one row, which fails without one" {
    for program in static-pie static; do
        strictly check_segments amd64 "$programs/$program"
        [ "$status" -eq 0 ]
        [[ $output == "amd64: its program's LOAD segments are "*", none both writable and executable" ]]
    done
    run check_segments amd64 "$programs/writable"
    [ "$status" -ne 0 ]
    [ "$output" = "amd64: $programs/writable has a LOAD segment both writable and executable: RWE" ]
    run check_segments "$writable_executable_row" "$programs/writable"
    [ "$status" -eq 0 ]
    [ "$output" = "$writable_executable_row: its program's LOAD segments are RWE, 1 of them writable and executable, as its row in $fixtures/architectures says" ]
    run check_segments "$writable_executable_row" "$programs/static"
    [ "$status" -ne 0 ]
    [ "$output" = "$writable_executable_row: no LOAD segment of $programs/static is both writable and executable; its row's exception in $fixtures/architectures must go" ]
    printf 'not a program\n' >"$fixtures/text"
    run check_segments amd64 "$fixtures/text"
    [ "$status" -ne 0 ]
    [ "${lines[-1]}" = "amd64: readelf finds no LOAD segment in $fixtures/text" ]
}

@test "the release's source packages pass with each file as its .dsc gives it and each NOTICES' version there; each fault fails, naming it" {
    local sources=$fixtures/sources named=$fixtures/named
    mkdir "$sources"
    # dsc SOURCE VERSION FILE...: a .dsc of SOURCE VERSION in sources/ that
    # names the FILEs there.
    dsc() {
        local source=$1 version=$2 file
        shift 2
        {
            printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\nChecksums-Sha256:\n' "$source" "$version"
            for file; do
                printf ' %s %s %s\n' "$(sha256sum <"$sources/$file" | cut -d ' ' -f 1)" "$(stat -c %s "$sources/$file")" "$file"
            done
            printf 'Files:\n d41d8cd98f00b204e9800998ecf8427e 0 %s\n' "$1"
        } >"$sources/$(dsc_name "$source" "$version")"
    }
    echo orig >"$sources/glibc_2.41.orig.tar.xz"
    echo debian 11 >"$sources/glibc_2.41-11.debian.tar.xz"
    echo debian 12 >"$sources/glibc_2.41-12.debian.tar.xz"
    echo scripts >"$sources/cross-toolchain-base_73.tar.xz"
    dsc glibc 2.41-11 glibc_2.41.orig.tar.xz glibc_2.41-11.debian.tar.xz
    dsc glibc 2.41-12 glibc_2.41.orig.tar.xz glibc_2.41-12.debian.tar.xz
    dsc cross-toolchain-base 73 cross-toolchain-base_73.tar.xz
    printf '%s\n' glibc_2.41-11.dsc glibc_2.41-12.dsc cross-toolchain-base_73.dsc >"$named"
    cp -a "$sources" "$fixtures/right"
    strictly check_sources "$sources" "$named"
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "cross-toolchain-base_73.dsc: its 1 files, 8 bytes, as its Checksums-Sha256 gives them" ]
    [ "${lines[2]}" = "glibc_2.41-12.dsc: its 2 files, 15 bytes, as its Checksums-Sha256 gives them" ]

    # A change in the folder, then the verdict.
    while IFS=';' read -r change expected; do
        rm -rf "$sources"
        cp -a "$fixtures/right" "$sources"
        (cd "$sources" && eval "$change")
        expected=${expected//SOURCES/$sources}
        run check_sources "$sources" "$named"
        echo "$change: $output"
        [ "$status" -ne 0 ]
        [ "${lines[-1]}" = "$expected" ]
    done <<'EOF'
rm glibc_2.41.orig.tar.xz;SOURCES lacks glibc_2.41.orig.tar.xz, which glibc_2.41-11.dsc names
echo more >>glibc_2.41-12.debian.tar.xz;SOURCES/glibc_2.41-12.debian.tar.xz has 15 bytes; glibc_2.41-12.dsc gives it 10
echo DEBIAN 12 >glibc_2.41-12.debian.tar.xz;SOURCES/glibc_2.41-12.debian.tar.xz has another SHA-256 sum than glibc_2.41-12.dsc gives it
touch glibc_2.40.orig.tar.xz;SOURCES holds glibc_2.40.orig.tar.xz, which no .dsc that an archive's NOTICES names lists
rm glibc_2.41-12.dsc;SOURCES lacks glibc_2.41-12.dsc
sed -i '/^ [0-9a-f]/d' cross-toolchain-base_73.dsc;SOURCES/cross-toolchain-base_73.dsc names no file in its Checksums-Sha256
EOF
    sed -i /cross/d "$named"
    run check_sources "$sources" "$named"
    [ "$status" -ne 0 ]
    [ "${lines[-1]}" = "$sources holds cross-toolchain-base_73.dsc, which no .dsc that an archive's NOTICES names lists" ]
    : >"$named"
    run check_sources "$sources" "$named"
    [ "$status" -ne 0 ]
    [ "$output" = "no archive's NOTICES names a source package in $sources" ]

    # NOTICES' sources, each a .dsc of that source and version there.
    rm -rf "$sources"
    cp -a "$fixtures/right" "$sources"
    notices=$fixtures/NOTICES
    cat >"$notices" <<'EOF'
The GNU C library
  license: LGPL-2.1-or-later, whose text is LGPL-2.1 beside this file
  source: glibc 2.41-11: sources/glibc_2.41-11.dsc and the files that it names, in the release beside this archive
  source: cross-toolchain-base 73: sources/cross-toolchain-base_73.dsc and the files that it names, in the release beside this archive (the scripts)

libstdc++, the GNU C++ library
  license: GPL-3.0-or-later WITH GCC-exception-3.1, whose text is GPL-3 beside this file
  source: gcc-14 14.2.0-19 (apt-get source gcc-14=14.2.0-19); the release holds none of it,
EOF
    strictly offered_sources "$notices"
    [ "$output" = "glibc 2.41-11
cross-toolchain-base 73" ]
    strictly check_offered_sources arm64 "$notices" "$sources"
    [ "$status" -eq 0 ]
    while IFS=';' read -r change expected; do
        sed -E "$change" "$notices" >"$fixtures/wrong"
        expected=${expected//FIXTURES/$fixtures}
        run check_offered_sources arm64 "$fixtures/wrong" "$sources"
        echo "$change: $output"
        [ "$status" -ne 0 ]
        [ "$output" = "arm64: $expected" ]
    done <<'EOF'
/sources\//d;FIXTURES/wrong gives The GNU C library, under LGPL-2.1-or-later, no source in the release's sources/
s/glibc 2.41-11: sources\/glibc_2.41-11/glibc 2.40-5: sources\/glibc_2.40-5/;FIXTURES/wrong names glibc 2.40-5, whose FIXTURES/sources/glibc_2.40-5.dsc the release lacks
EOF
    sed -i 's/^Version: 2.41-11$/Version: 2.41-10/' "$sources/glibc_2.41-11.dsc"
    run check_offered_sources arm64 "$notices" "$sources"
    [ "$status" -ne 0 ]
    [ "$output" = "arm64: $sources/glibc_2.41-11.dsc is of glibc 2.41-10, not of glibc 2.41-11" ]
}

# bom_fixture FOLDER: in FOLDER, a program, the library_facts of its
# libraries (facts), their NOTICES and their bill of materials,
# vortik.cdx.json, as .ci/dist writes it from those facts.
bom_fixture() {
    printf 'program' >"$1/vortik"
    cat >"$1/facts" <<'EOF'
The GNU C library	LGPL-2.1-or-later	libc.a	glibc	LGPL-2.1	libc6-dev:arm64	2.41-12+deb13u1	glibc	2.41-12+deb13u1	arm64
libstdc++, the GNU C++ library	GPL-3.0-or-later WITH GCC-exception-3.1	libstdc++.a	gcc	GPL-3	libstdc++-14-dev-arm64-cross	14.2.0-19cross1	gcc-14-cross	19cross1	all
libgcc, GCC's low-level run-time library	GPL-3.0-or-later WITH GCC-exception-3.1	libgcc.a	gcc	GPL-3	libgcc-14-dev:arm64	1:14.2.0-19	gcc-14	1:14.2.0-19	arm64
EOF
    local title license source text package version source_package source_version
    while IFS=$'\t' read -r title license _ source text package version source_package source_version _; do
        printf '%s\n  license: %s, whose text is %s beside this file\n  package: %s %s, of the source package %s %s\n\n' \
            "$title" "$license" "$text" "$package" "$version" "$source_package" "$source_version"
    done <"$1/facts" >"$1/NOTICES"
    SOURCE_DATE_EPOCH=$epoch python3 .ci/bom.py 1.0 arm64 "$1/vortik" "$1/facts" debian-13 >"$1/vortik.cdx.json"
}

@test "the bill of materials: the facts' packages as deb purls, the time of SOURCE_DATE_EPOCH, the same bytes from the same facts, another serial number from others" {
    # .ci/bom.py, which writes it.
    needs python3
    bom_fixture "$fixtures"
    run python3 -c 'import json, sys
bom = json.load(open(sys.argv[1]))
print(bom["serialNumber"], bom["metadata"]["timestamp"], bom["metadata"]["component"]["hashes"][0]["content"])
for component in bom["components"]:
    print(component["purl"], component["pedigree"]["ancestors"][0]["purl"], component["licenses"][0])' "$fixtures/vortik.cdx.json"
    assert_success
    assert_line --index 0 --regexp "^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12} 2027-01-15T08:00:00Z $(printf program | sha256sum | cut -d ' ' -f 1)\$"
    assert_line --index 1 "pkg:deb/debian/libc6-dev@2.41-12%2Bdeb13u1?arch=arm64&distro=debian-13 pkg:deb/debian/glibc@2.41-12%2Bdeb13u1?arch=source&distro=debian-13 {'license': {'id': 'LGPL-2.1-or-later'}}"
    assert_line --index 2 "pkg:deb/debian/libstdc%2B%2B-14-dev-arm64-cross@14.2.0-19cross1?arch=all&distro=debian-13 pkg:deb/debian/gcc-14-cross@19cross1?arch=source&distro=debian-13 {'expression': 'GPL-3.0-or-later WITH GCC-exception-3.1'}"
    assert_line --index 3 "pkg:deb/debian/libgcc-14-dev@1:14.2.0-19?arch=arm64&distro=debian-13 pkg:deb/debian/gcc-14@1:14.2.0-19?arch=source&distro=debian-13 {'expression': 'GPL-3.0-or-later WITH GCC-exception-3.1'}"
    cp "$fixtures/vortik.cdx.json" "$fixtures/first.json"
    bom_fixture "$fixtures"
    cmp "$fixtures/first.json" "$fixtures/vortik.cdx.json"
    # A title that JSON must escape, and another program.
    sed -i '1 s/^The GNU C library/The "GNU" C\\library/' "$fixtures/facts"
    printf 'other' >"$fixtures/vortik"
    SOURCE_DATE_EPOCH=$epoch python3 .ci/bom.py 1.0 arm64 "$fixtures/vortik" "$fixtures/facts" debian-13 >"$fixtures/other.json"
    run python3 -c 'import json, sys; bom = json.load(open(sys.argv[1])); print(bom["serialNumber"]); print(bom["components"][0]["description"])' "$fixtures/other.json"
    assert_success
    assert_line --index 1 'The "GNU" C\library'
    [[ ${lines[0]} != "$(sed -n 's/^  "serialNumber": "\(.*\)",$/\1/p' "$fixtures/first.json")" ]]
}

@test "a bill of materials passes with NOTICES' libraries and the program's hash; each fault in it or in NOTICES fails, naming it" {
    # .ci/bom.py, which writes it.
    needs python3
    bom_fixture "$fixtures"
    strictly check_bom arm64 "$fixtures/vortik.cdx.json" "$fixtures/NOTICES" "$fixtures/vortik" 1.0
    assert_success
    assert_output "arm64: vortik.cdx.json gives the program's SHA-256 and the libraries of NOTICES, with their packages and versions"
    local sum bom=$fixtures/vortik.cdx.json
    sum=$(printf program | sha256sum | cut -d ' ' -f 1)
    # python's change to the document (bom), then the verdict
    while IFS=';' read -r change expected; do
        python3 -c "import json, sys
bom = json.load(open(sys.argv[1]))
$change
json.dump(bom, open(sys.argv[2], 'w'))" "$bom" "$fixtures/wrong.json"
        expected=${expected//FIXTURES/$fixtures}
        expected=${expected//SUM/$sum}
        run check_bom arm64 "$fixtures/wrong.json" "$fixtures/NOTICES" "$fixtures/vortik" 1.0
        echo "after '$change'"
        assert_failure
        assert_output "arm64: $expected"
    done <<'EOF'
bom["components"][0]["version"] = "2.41-11";FIXTURES/wrong.json lacks the library that FIXTURES/NOTICES gives: libc6-dev 2.41-12+deb13u1 glibc 2.41-12+deb13u1 LGPL-2.1-or-later
bom["components"][1]["pedigree"]["ancestors"][0]["name"] = "gcc-14";FIXTURES/wrong.json lacks the library that FIXTURES/NOTICES gives: libstdc++-14-dev-arm64-cross 14.2.0-19cross1 gcc-14-cross 19cross1 GPL-3.0-or-later WITH GCC-exception-3.1
bom["components"][2]["licenses"] = [{"license": {"id": "GPL-3.0-or-later"}}];FIXTURES/wrong.json lacks the library that FIXTURES/NOTICES gives: libgcc-14-dev 1:14.2.0-19 gcc-14 1:14.2.0-19 GPL-3.0-or-later WITH GCC-exception-3.1
del bom["components"][1];FIXTURES/wrong.json lacks the library that FIXTURES/NOTICES gives: libstdc++-14-dev-arm64-cross 14.2.0-19cross1 gcc-14-cross 19cross1 GPL-3.0-or-later WITH GCC-exception-3.1
bom["components"].append(dict(bom["components"][0], name="zlib1g-dev"));FIXTURES/wrong.json gives a library that FIXTURES/NOTICES does not: zlib1g-dev 2.41-12+deb13u1 glibc 2.41-12+deb13u1 LGPL-2.1-or-later
bom["metadata"]["component"]["hashes"][0]["content"] = "0" * 64;FIXTURES/wrong.json gives the program as 'vortik 1.0 0000000000000000000000000000000000000000000000000000000000000000 pkg:generic/vortik@1.0?arch=arm64', not as 'vortik 1.0 SUM pkg:generic/vortik@1.0?arch=arm64', of FIXTURES/vortik
bom["metadata"]["component"]["purl"] = "pkg:generic/vortik@1.0?arch=armhf";FIXTURES/wrong.json gives the program as 'vortik 1.0 SUM pkg:generic/vortik@1.0?arch=armhf', not as 'vortik 1.0 SUM pkg:generic/vortik@1.0?arch=arm64', of FIXTURES/vortik
bom["components"][0]["purl"] = "pkg:deb/debian/libc6@2.41-12?arch=arm64";FIXTURES/wrong.json gives libc6-dev the purl pkg:deb/debian/libc6@2.41-12?arch=arm64, of no Debian package libc6-dev
bom["dependencies"][0]["dependsOn"].pop();in FIXTURES/wrong.json, the program depends not on each component alone: pkg:deb/debian/libgcc-14-dev@1:14.2.0-19?arch=arm64&distro=debian-13
del bom["metadata"];FIXTURES/wrong.json is no CycloneDX document that its check reads: KeyError: 'metadata'
EOF
    # NOTICES with another version than the document's.
    sed -i 's/^\(  package: libc6-dev:arm64\) [^,]*/\1 2.41-12+deb13u2/' "$fixtures/NOTICES"
    run check_bom arm64 "$bom" "$fixtures/NOTICES" "$fixtures/vortik" 1.0
    assert_failure
    assert_output "arm64: $bom lacks the library that $fixtures/NOTICES gives: libc6-dev 2.41-12+deb13u2 glibc 2.41-12+deb13u1 LGPL-2.1-or-later"
}
