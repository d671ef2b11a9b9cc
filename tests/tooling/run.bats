#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/run and the gates' CTest project, on folders of fixture gates, run by
# a copy of the runner in a checkout of its own: which gates ctest runs and
# how their headers order them, the summary and the causes in it, and the
# exit status, 0 when every gate passed, 1 when one failed or did not run,
# 2 when it was asked for what it cannot run. apt-get is a stand-in that
# records each call and fails, and dpkg-query one that finds every package
# installed but those named in $fixtures/absent, so no run reaches apt.
# Then .ci/gate, which runs one gate as ctest does.
# shellcheck disable=SC2030,SC2031 # bats runs each test in a process of its own
# shellcheck disable=SC2016 # the fixture gates expand what they are given

load assertions
load architectures
load needs

setup() {
    # The settings of the run of CI whose test gate runs these tests are not
    # theirs.
    unset VORTIK_CI_JOBS VORTIK_CI_GATES VORTIK_GATE_DISK CTEST_RESOURCE_GROUP_COUNT
    # The summary's reader, and git, whose work tree .ci/run asks for.
    needs python3 git
    source_checkout=$(realpath "$BATS_TEST_DIRNAME/../..")
    cd "$source_checkout" || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates" "$fixtures/bin"
    calls=$fixtures/calls
    printf '#!/bin/sh\necho "apt-get $*" >>"%s"\nexit 1\n' "$calls" >"$fixtures/bin/apt-get"
    printf '#!/bin/sh\necho "dpkg-query $*" >>"%s"\nfor last; do :; done\n%s\n' "$calls" \
        "grep -qxF \"\$last\" \"$fixtures/absent\" 2>/dev/null || echo 'install ok installed'" \
        >"$fixtures/bin/dpkg-query"
    chmod +x "$fixtures/bin/apt-get" "$fixtures/bin/dpkg-query"
    PATH=$fixtures/bin:$PATH
    architectures_fixture
    checkout=$fixtures/checkout
    checkout_copy "$checkout"
    work_tree "$checkout"
}

# work_tree FOLDER: makes FOLDER a git work tree of its own, as git clone
# would.
work_tree() {
    git init -q "$1"
}

# checkout_copy FOLDER: the parts of this checkout that .ci/run reads, in
# FOLDER, so that .ci/run runs the same whether this checkout is a git work
# tree or the source archive unpacked.
checkout_copy() {
    mkdir -p "$1/cmake"
    cp -r "$source_checkout/.ci" "$1/"
    cp "$source_checkout/cmake/build-facts.sh" "$source_checkout/cmake/helpers.sh" "$1/cmake/"
}

# gate NAME RUNS [COMMAND [FIELD...]]: the fixture gate NAME, which leaves
# a mark that it ran and then runs COMMAND; each FIELD, such as "disk: 5",
# is a line of its header.
gate() {
    {
        printf '# The gate %s.\n# runs: %s\n' "$1" "$2"
        printf '# %s\n' "${@:4}"
        printf 'echo "the gate %s ran"\ntouch "%s/%s.ran"\n%s\n' "$1" "$fixtures" "$1" "${3:-}"
    } >"$gates/$1"
}

# ci [ARGUMENT...]: .ci/run of CHECKOUT (by default the copy) on the fixture
# gates.
ci() {
    run env VORTIK_CI_GATES="$gates" bash "${checkout_under_test:-$checkout}/.ci/run" "$@"
}

# The summary's lines, each without its time; with "causes", the lines
# under them too.
summary() {
    sed -n '/^=== summary$/,$ { /^=== summary$/d; /^ /! { s/ *in *[0-9]* s$//; s/  */ /g; }; p }' <<<"$output" |
        if [[ ${1:-} == causes ]]; then cat; else grep -v '^ '; fi
}

# The gates that ran, by their marks, one a line.
ran() {
    find "$fixtures" -maxdepth 1 -name '*.ran' -printf '%f\n' | sed 's/\.ran$//' | sort
}

@test "every gate passes: exit 0, a summary line for each gate that ran and a count; those run when named left out" {
    gate one "by default"
    gate two "by default"
    gate aside "when named"
    ci
    assert_success
    run summary
    assert_output "one passed
two passed
gates: 2 passed, 0 failed"
    run ran
    assert_output "one
two"
    rm "$fixtures"/*.ran
    ci aside two
    assert_success
    run ran
    assert_output "aside
two"
}

@test "a failing gate: exit 1, its summary line FAILED with its last lines, whatever stream, and the other gates still run" {
    gate failing "by default" 'for n in 1 2 3 4 5 6 7 8; do echo "line $n"; done; echo "failing: the cause" >&2; exit 3'
    gate other "by default"
    ci
    assert_failure 1
    run summary causes
    assert_output "failing FAILED
    line 4
    line 5
    line 6
    line 7
    line 8
    failing: the cause
    its whole output: build/ci/Testing/Temporary/LastTest.log
other passed
gates: 1 passed, 1 failed"
}

@test "a build that gates read: built once, after the gates that write it and before those that read it; where it fails, its readers do not run" {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(fixture LANGUAGES NONE)\n' >"$checkout/CMakeLists.txt"
    printf '{"version": 6, "configurePresets": [{"name": "shared", "generator": "Ninja", "binaryDir": "${sourceDir}/build/shared"}],
        "buildPresets": [{"name": "shared", "configurePreset": "shared"}]}\n' >"$checkout/CMakePresets.json"
    gate writer "by default" "sleep 1; touch \"$fixtures/written\"" "builds: shared"
    gate reader "by default" "[[ -f \"$fixtures/written\" && -f build/shared/CMakeCache.txt ]]" "reads: shared"
    gate other "by default"
    ci
    assert_success
    run summary
    assert_output "other passed
reader passed
writer passed
build/shared passed
gates: 4 passed, 0 failed"
    rm "$checkout/CMakeLists.txt" "$fixtures"/*.ran
    ci
    assert_failure 1
    run summary causes
    assert_line "reader NOT RUN"
    assert_line "    ctest did not run it: Fixture dependency failed"
    assert_line "    Failed test dependencies: build/shared"
    assert_line "build/shared FAILED"
    run ran
    assert_output "other
writer"
}

@test "a gate that holds room in the temporary folder runs only where it is free, and never without ctest's resources file" {
    gate small "by default" "" "disk: 1"
    gate huge "by default" "" "disk: 1000000"
    ci
    assert_failure 1
    run summary causes
    assert_line "huge NOT RUN"
    assert_line "    ctest did not run it: Insufficient resources"
    assert_line "small passed"
    run bash "$checkout/.ci/gate" small "$gates/small"
    assert_success
    VORTIK_GATE_DISK=1 run bash "$checkout/.ci/gate" small "$gates/small"
    assert_failure 1
    assert_output "small: it holds up to 1 GiB of the temporary folder, but ctest runs it without a resources file, which keeps that room free for it"
}

@test "a gate whose header says first keeps its priority; the others run at nice 10" {
    gate long "by default" "nice >\"$fixtures/long.nice\"" "first: it takes longest"
    gate short "by default" "nice >\"$fixtures/short.nice\""
    # From the priority 0, which only root can take back; a test that runs
    # at nice 10 or more could not tell the two apart.
    if ((EUID == 0)); then
        run nice -n "-$(nice)" env VORTIK_CI_GATES="$gates" bash "$checkout/.ci/run"
    else
        (($(nice) == 0)) || skip "runs at nice $(nice), which only root can take back to 0"
        ci
    fi
    assert_success
    [ "$(cat "$fixtures/long.nice")" -eq 0 ]
    [ "$(cat "$fixtures/short.nice")" -eq 10 ]
}

@test ".ci/run and its gates check in the C locale, whatever the caller's" {
    gate locale "by default" "echo \"\$LC_ALL\" >$fixtures/locale"
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ci
    assert_success
    [ "$(cat "$fixtures/locale")" = C ]
}

# usage_error MESSAGE [ARGUMENT...]: .ci/run, given the ARGUMENTs, exits 2
# with MESSAGE as its one line, and no gate runs.
usage_error() {
    local message=$1
    shift
    ci "$@"
    assert_failure 2
    assert_output "$message"
    run ran
    assert_output ""
}

@test "a usage error exits 2 with one line naming it, and runs no gate" {
    gate good "by default"
    usage_error "no gate 'nothing': no file $gates/nothing and no row nothing in .ci/architectures" good nothing
    printf 'echo "the gate bare ran"\n' >"$gates/bare"
    usage_error "$gates/bare: no line '# runs: by default' or '# runs: when named' among the comment lines that open it"
    printf '# runs: sometimes\n' >"$gates/bare"
    usage_error "$gates/bare: no line '# runs: by default' or '# runs: when named' among the comment lines that open it" good
    printf '# runs: by default\n# disk: much\n# argument: colour\n' >"$gates/bare"
    usage_error "$gates/bare: its line '# disk: much' gives no whole number
$gates/bare: its line '# argument: colour' names no argument but architecture" good
    rm "$gates/bare"
    for jobs in 0 two -1 1.5; do
        VORTIK_CI_JOBS=$jobs usage_error "VORTIK_CI_JOBS: '$jobs' is not a number of jobs, a whole number from 1" good
    done
    rm "$gates/good"
    usage_error "no gate in $gates runs by default"
    gate aside "when named"
    usage_error "no gate in $gates runs by default"
    gates=$fixtures/none
    usage_error "VORTIK_CI_GATES: no folder $gates"
}

@test "cross stands for a gate for each row that this release runs, each given its row's name" {
    printf '# The cross gate.\n# runs: by default\n# argument: architecture\necho "$1" >"%s/cross.$1"\n' \
        "$fixtures" >"$gates/cross"
    gate other "by default"
    # The copy's own table, as .ci/run reads it on this release.
    expected=$(cd "$checkout" && bash -c 'source .ci/architectures.sh && cross_gates')
    [ -n "$expected" ]
    ci cross
    assert_success
    run summary
    # shellcheck disable=SC2086 # one name a word
    assert_output "$(printf '%s passed\n' $expected)
gates: $(wc -w <<<"$expected") passed, 0 failed"
    for name in $expected; do
        [ "$(cat "$fixtures/cross.$name")" = "$name" ]
    done
    [ ! -e "$fixtures/other.ran" ]
    # A row that neither release builds.
    echo "unbuilt  unbuilt-linux-gnu  unbuilt  port - - -  port - - -" >>"$checkout/.ci/architectures"
    usage_error "no gate 'unbuilt': its row is not built on this release" unbuilt
}

# Lets the user nobody read the fixtures and write in them, and reach them.
open_to_nobody() {
    ((EUID == 0)) || skip "needs root, to run .ci/run as another user"
    local folder=$fixtures
    chmod -R a+rwX "$fixtures"
    while [[ $folder != / ]]; do
        folder=$(dirname "$folder")
        chmod a+x "$folder"
    done
}

# as_nobody COMMAND...: runs COMMAND as the user nobody, with the fixture
# gates; git trusts the checkout, which root made, where TRUSTED is set.
as_nobody() {
    local trust=()
    [[ -z ${trusted:-} ]] || trust=(GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*')
    mkdir -p "$fixtures/home"
    chmod a+rwx "$fixtures/home"
    run setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$PATH" HOME="$fixtures/home" \
        VORTIK_CI_GATES="$gates" "${trust[@]}" "$@"
}

@test "a checkout or a machine that the gates cannot use exits 2, naming it" {
    gate good "by default"
    mv "$checkout" "$fixtures/a checkout"
    checkout_under_test="$fixtures/a checkout"
    usage_error "the checkout's path '$fixtures/a checkout' holds white space, which the tests' launcher words cannot take" good
    mv "$fixtures/a checkout" "$checkout"
    # The source archive unpacked, alone and in another repository's work
    # tree, which is no git work tree of its own.
    for place in unpacked repository/unpacked; do
        checkout_copy "$fixtures/$place"
    done
    unpacked="is not a git checkout: it has no .git, as the source archive unpacked has none"
    checkout_under_test=$fixtures/unpacked
    usage_error "$fixtures/unpacked $unpacked; CI runs in a checkout that git clone made" good
    git init -q "$fixtures/repository"
    checkout_under_test=$fixtures/repository/unpacked
    usage_error "$fixtures/repository/unpacked is not a git checkout of its own: git finds the work tree $fixtures/repository around it; CI runs in a checkout that git clone made" good
    # Without git on PATH, a checkout is one where it has a .git.
    mkdir "$fixtures/no-git"
    for tool in /usr/bin/* /bin/*; do
        [[ ${tool##*/} == git || -e $fixtures/no-git/${tool##*/} ]] || ln -s "$tool" "$fixtures/no-git/"
    done
    checkout_under_test=$fixtures/unpacked
    PATH=$fixtures/bin:$fixtures/no-git usage_error "$fixtures/unpacked $unpacked; CI runs in a checkout that git clone made" good
    checkout_under_test=''
    TMPDIR=$fixtures/no-such-folder usage_error \
        "the temporary folder $fixtures/no-such-folder (\$TMPDIR, or /var/tmp) is missing or cannot be written" good
    # A checkout of another user's, which git refuses: its owner named.
    open_to_nobody
    as_nobody bash "$checkout/.ci/run" good
    assert_failure 2
    assert_output "git refuses the checkout $checkout, which root owns, as nobody's: run as root, or trust it with git config --global --add safe.directory $checkout; CI runs in a checkout that git clone made"
    # Folders that exist but that the user cannot write in; root writes in
    # any.
    trusted=yes
    mkdir -p "$fixtures/closed"
    chmod 555 "$fixtures/closed"
    as_nobody env TMPDIR="$fixtures/closed" bash "$checkout/.ci/run" good
    assert_failure 2
    assert_output "the temporary folder $fixtures/closed (\$TMPDIR, or /var/tmp) is missing or cannot be written"
    mkdir -p "$checkout/build"
    chmod 555 "$checkout/build"
    as_nobody bash "$checkout/.ci/run" good
    assert_failure 2
    assert_output "the checkout $checkout is read-only: the gates build in its folder build"
}

@test "a gate's packages that the machine lacks: installed as root, named as another user in a command that runs as printed" {
    ((EUID == 0)) || skip "needs root, to install as root"
    gate needy "by default" "" "packages: some-package"
    echo some-package >"$fixtures/absent"
    ci
    assert_failure 1
    [ "$(tail -n 1 "$calls")" = "apt-get update" ]
    [ ! -e "$fixtures/needy.ran" ]
    rm -rf "$checkout/build"
    open_to_nobody
    trusted=yes as_nobody bash "$checkout/.ci/run"
    assert_failure 1
    assert_output "these gates need Debian packages that this machine lacks; as root, run: apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends some-package"
}

@test "a gate ends at its first failing command, which its ERR trap names with its line and status; fail's line starts with the gate's name" {
    printf '# runs: by default\nsource cmake/build-facts.sh\ntrue\ngrep -c nothing /dev/null\necho after\n' >"$gates/silent"
    run bash .ci/gate silent "$gates/silent"
    assert_failure 1
    assert_output "0
silent: the command 'grep -c nothing /dev/null' failed with status 1, at line 4 of $gates/silent"
    printf '# runs: by default\nsource cmake/build-facts.sh\nbash -c "source cmake/build-facts.sh && fail \\"a child fails\\"" || true\nfail "it fails"\n' >"$gates/failing"
    run bash .ci/gate failing "$gates/failing"
    assert_failure 1
    assert_output "a child fails
failing: it fails"
}

@test "the real gates: which run by default, which on the host, and which read build/test, which their runs bring in" {
    local project=$BATS_TEST_TMPDIR/project gate readers=()
    cmake -S .ci -B "$project" -G Ninja -DVORTIK_CROSS_GATES=arm64 >/dev/null
    run listed_gates "$project" -L '^named$'
    assert_output sid
    run listed_gates "$project" -L '^default$' -L '^host$'
    assert_output "$(printf '%s\n' bench clang dynamic format install license link memcheck mutants perf sanitize \
        shellcheck static-libstdc++ test tidy)"
    run listed_gates "$project" -L '^default$'
    assert_output "$(printf '%s\n' bench clang arm64 debian-12 debian-13 debian-13-host dist dynamic format install \
        license link memcheck mutants perf sanitize shellcheck static-libstdc++ test tidy)"
    for gate in $(listed_gates "$project"); do
        [[ $(ctest --test-dir "$project" -N -R "$(selected_pattern "$project" "$gate")") != *": build/test"* ]] ||
            readers+=("$gate")
    done
    assert_equal "${readers[*]}" "arm64 install"
}
