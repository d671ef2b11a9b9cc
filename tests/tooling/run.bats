#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/run itself, on folders of fixture gates: its summary and its exit
# status, 0 when every gate passed, 1 when one failed, 2 when it was asked
# for what it cannot run. The fixture gates need no package, and apt-get and
# dpkg-query are replaced by stand-ins that record each call and fail, so no
# run reaches apt or dpkg. Then the functions of .ci/runner.sh that it runs:
# a gate's fields, the gates that run by default, the checks before any gate
# runs, and a gate's run.
# shellcheck disable=SC2030,SC2031 # bats runs each test in a process of its own

load architectures

setup() {
    checkout=$(realpath "$BATS_TEST_DIRNAME/../..")
    cd "$checkout" || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates" "$fixtures/bin"
    calls=$fixtures/calls
    for tool in apt-get dpkg-query; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$calls" >"$fixtures/bin/$tool"
        chmod +x "$fixtures/bin/$tool"
    done
    PATH=$fixtures/bin:$PATH
    architectures_fixture
    checkout_copy "$fixtures/checkout"
    work_tree "$fixtures/checkout"
}

# work_tree FOLDER: makes FOLDER a git work tree of its own, as git clone
# would: with git init where git is on PATH; without, a .git is all that
# shows one.
work_tree() {
    if command -v git >/dev/null; then
        git init -q "$1"
    else
        mkdir -p "$1/.git"
    fi
}

# checkout_copy FOLDER: the parts of this checkout that .ci/run reads
# before a gate runs, in FOLDER, so that .ci/run runs the same whether this
# checkout is a git work tree or the source archive unpacked.
checkout_copy() {
    mkdir -p "$1/.ci" "$1/cmake"
    cp "$checkout/.ci/run" "$checkout"/.ci/*.sh "$checkout/.ci/architectures" "$1/.ci/"
    cp "$checkout/cmake/build-facts.sh" "$1/cmake/"
}

# gate NAME ORDER RUNS [COMMAND]: the fixture gate NAME, which says that it
# ran and then runs COMMAND.
gate() {
    printf '# The gate %s.\n# order: %s\n# runs: %s\necho "the gate %s ran"\n%s\n' \
        "$1" "$2" "$3" "$1" "${4:-}" >"$gates/$1"
}

# ci [ARGUMENT...]: .ci/run of CHECKOUT (by default the copy of this one's)
# on the fixture gates.
ci() {
    run env VORTIK_CI_GATES="$gates" bash "${checkout_under_test:-$fixtures/checkout}/.ci/run" "$@"
}

# The summary's lines, each without its time.
summary() {
    sed -n '/^=== summary$/,$ { /^=== summary$/d; s/ *in *[0-9]* s$//; s/  */ /g; p }' <<<"$output"
}

no_tool_called() {
    [[ ! -e $calls ]] || {
        echo "called: $(cat "$calls")"
        return 1
    }
}

@test "every gate passes: exit 0, and a summary line for each gate that ran, in its order" {
    gate late 20 "by default"
    gate early 10 "by default"
    gate aside 15 "when named"
    ci
    [ "$status" -eq 0 ] || {
        echo "$output"
        return 1
    }
    [ "$(summary)" = "early passed
late passed" ]
    [[ $output != *"the gate aside ran"* ]]
    ci aside late
    [ "$status" -eq 0 ]
    [ "$(summary)" = "aside passed
late passed" ]
    no_tool_called
}

@test "a failing gate: exit 1, its summary line FAILED, and the gates after it still run" {
    gate first 10 "by default" false
    gate second 20 "by default"
    ci
    [ "$status" -eq 1 ] || {
        echo "$output"
        return 1
    }
    [ "$(summary)" = "first FAILED
second passed" ]
    ci second first
    [ "$status" -eq 1 ]
    [ "$(summary)" = "second passed
first FAILED" ]
    no_tool_called
}

# usage_error MESSAGE [ARGUMENT...]: .ci/run, given the ARGUMENTs, exits 2
# with MESSAGE as its one line, before any gate runs.
usage_error() {
    local message=$1
    shift
    ci "$@"
    if [ "$status" -ne 2 ] || [ "$output" != "$message" ]; then
        echo "with '$*': status $status, output:"
        echo "$output"
        echo "expected status 2 and: $message"
        return 1
    fi
    no_tool_called
}

@test "a usage error exits 2 with one line naming it, and runs no gate" {
    gate good 10 "by default"
    usage_error "no gate 'nothing': no file $gates/nothing and no row nothing in .ci/architectures" good nothing
    printf 'echo "the gate bare ran"\n' >"$gates/bare"
    usage_error "$gates/bare: no line '# order: N', N a whole number, among the comment lines that open it"
    usage_error "$gates/bare: no line '# order: N', N a whole number, among the comment lines that open it" good bare
    printf '# order: 5\n# runs: sometimes\n' >"$gates/bare"
    usage_error "$gates/bare: no line '# runs: by default' or '# runs: when named' among the comment lines that open it" bare
    rm "$gates/bare" "$gates/good"
    usage_error "no gate in $gates runs by default"
    gate aside 10 "when named"
    usage_error "no gate in $gates runs by default"
    gates=$fixtures/none
    usage_error "VORTIK_CI_GATES: no folder $gates"
}

@test "a checkout or a machine that the gates cannot use exits 2, naming it" {
    gate good 10 "by default"
    # A checkout whose path holds a space, and the source archive unpacked,
    # alone and in another repository's work tree, which is no git work
    # tree of its own.
    for place in "a checkout" unpacked repository/unpacked; do
        checkout_copy "$fixtures/$place"
    done
    work_tree "$fixtures/a checkout"
    ci good
    [ "$status" -eq 0 ]
    checkout_under_test="$fixtures/a checkout"
    usage_error "the checkout's path '$fixtures/a checkout' holds white space, which the tests' launcher words cannot take" good
    unpacked="is not a git checkout: it has no .git, as the source archive unpacked has none"
    checkout_under_test=$fixtures/unpacked
    usage_error "$fixtures/unpacked $unpacked; CI runs in a checkout that git clone made" good
    if command -v git >/dev/null; then
        git init -q "$fixtures/repository"
        checkout_under_test=$fixtures/repository/unpacked
        usage_error "$fixtures/repository/unpacked is not a git checkout of its own: git finds the work tree $fixtures/repository around it; CI runs in a checkout that git clone made" good
    fi
    # Without git on PATH, a checkout is one where it has a .git.
    mkdir "$fixtures/no-git"
    for tool in /usr/bin/* /bin/*; do
        [[ ${tool##*/} == git || -e $fixtures/no-git/${tool##*/} ]] || ln -s "$tool" "$fixtures/no-git/"
    done
    checkout_under_test=$fixtures/checkout
    PATH=$fixtures/bin:$fixtures/no-git ci good
    [ "$status" -eq 0 ]
    checkout_under_test=$fixtures/unpacked
    PATH=$fixtures/bin:$fixtures/no-git usage_error "$fixtures/unpacked $unpacked; CI runs in a checkout that git clone made" good
    checkout_under_test=''
    TMPDIR=$fixtures/no-such-folder usage_error \
        "the temporary folder $fixtures/no-such-folder (\$TMPDIR, or /tmp) is missing or cannot be written" good
}

@test "the stand-ins for apt-get and dpkg-query see a gate's packages" {
    gate needy 10 "by default"
    sed -i '1a # packages: some-package' "$gates/needy"
    ci
    [ "$status" -eq 1 ]
    [[ $(cat "$calls") == "dpkg-query -W -f=\${Status}"*" some-package"* ]]
    [[ $output != *"the gate needy ran"* ]]
}

@test "fail: one line after the caller's prefix, exit 1; a usage check that fails exits 2" {
    fail_prefix="mutants: " run fail "no mutant" "was run"
    [ "$status" -eq 1 ]
    [ "$output" = "mutants: no mutant was run" ]
    # A message that names the prefix already, as a check given the gate's
    # name does, has it once.
    fail_prefix="mutants: " run fail "mutants: no mutant was run"
    [ "$output" = "mutants: no mutant was run" ]
    run usage_check fail "no gate"
    [ "$status" -eq 2 ]
    [ "$output" = "no gate" ]
    run usage_check true
    [ "$status" -eq 0 ]
}

@test "the default gates: by their order, those named alone left out, cross as a gate for each row this release runs" {
    gate late 30 "by default"
    gate early 10 "by default"
    gate cross 20 "by default"
    gate named 15 "when named"
    run default_gates
    [ "$status" -eq 0 ]
    [ "$output" = "early
armhf
late" ]
}

@test "a gate file without its order or its runs line fails, naming the file" {
    gate good 10 "by default"
    echo "# runs: by default" >"$gates/no-order"
    run default_gates
    [ "$status" -ne 0 ]
    [[ $output == *"$gates/no-order: no line '# order: N'"* ]]
    printf '# order: 5\n# runs: sometimes\n' >"$gates/no-order"
    run default_gates
    [ "$status" -ne 0 ]
    [[ $output == *"$gates/no-order: no line '# runs: by default' or '# runs: when named'"* ]]
}

@test "a name with no gate file and no row fails with that cause" {
    run gate_file nothing
    [ "$status" -ne 0 ]
    [[ $output == "no gate 'nothing': no file $gates/nothing and no row nothing in $architectures_table" ]]
}

@test "a gate whose commands are not on PATH fails before it runs, naming them" {
    gate needy 10 "by default"
    sed -i '1a # commands: bash no-such-command' "$gates/needy"
    run run_gate needy
    [ "$status" -ne 0 ]
    [ "$output" = "needy: not on PATH ($PATH): no-such-command" ]
}

@test "a gate that takes its architecture gets its name, and its commands line names its row's tools" {
    # shellcheck disable=SC2016 # the gate expands it
    printf '%s\n' "# order: 1" "# runs: by default" "# argument: architecture" \
        "# commands: bash @cross-compiler @emulator" 'echo "the gate ran for ${1-no architecture}"' >"$gates/cross"
    run gate_commands armhf
    [ "$output" = "bash
arm-linux-gnueabihf-g++
qemu-arm" ]
    # Debian 12 cannot build sh4: none of its tools.
    run gate_commands sh4
    [ "$output" = bash ]
    run run_gate sh4
    [ "$status" -eq 0 ]
    [ "$output" = "the gate ran for sh4" ]
    sed -i '/^# argument:/d' "$gates/cross"
    run run_gate sh4
    [ "$output" = "the gate ran for no architecture" ]
    printf '# order: 1\n# runs: by default\n# argument: file\n' >"$gates/odd"
    run check_gate odd
    [ "$status" -ne 0 ]
    [ "$output" = "$gates/odd: its line '# argument: file' names no argument but architecture" ]
}

@test "a checkout or a temporary folder that the gates cannot use fails at once, naming it" {
    TMPDIR=$fixtures/none run preflight
    [ "$status" -ne 0 ]
    [[ $output == "the temporary folder $fixtures/none (\$TMPDIR, or /tmp) is missing or cannot be written" ]]
    work_tree "$fixtures/a checkout"
    cd "$fixtures/a checkout"
    run preflight
    [ "$status" -ne 0 ]
    [[ $output == *"holds white space"* ]]
}

@test "a gate's failures start with its name, and what it runs starts without the prefix" {
    # shellcheck disable=SC2016 # the gate expands it
    printf '%s\n' "# order: 1" "# runs: by default" "source cmake/build-facts.sh" \
        'bash -c "source cmake/build-facts.sh && fail \"a child fails\"" || true' 'fail "it fails"' >"$gates/failing"
    run run_gate failing
    [ "$status" -eq 1 ]
    [ "$output" = "a child fails
failing: it fails" ]
}

@test "a gate ends at its first failing command, which its ERR trap names with its line and status" {
    printf '# order: 1\n# runs: by default\nfalse\necho after\n' >"$gates/failing"
    run run_gate failing
    [ "$status" -ne 0 ]
    [ "$output" = "failing: the command 'false' failed with status 1, at line 3 of $gates/failing" ]
}

@test "the ERR trap names a silent failure in a function or a command's output, and adds nothing to fail's line" {
    local body expected
    printf '# shellcheck shell=bash\ncount() {\n    grep -c x /dev/null\n}\nskip() {\n    shift 2\n}\n%s\n' \
        'judge() { return 3; }' >"$fixtures/library.sh"
    # The gate's body after it sources the library, and its whole output.
    while IFS='|' read -r body expected; do
        printf '# order: 1\n# runs: by default\nsource %s\n%s\necho after\n' "$fixtures/library.sh" "$body" \
            >"$gates/silent"
        run run_gate silent
        expected=${expected//GATES/$gates}
        expected=${expected//FIXTURES/$fixtures}
        if [ "$status" -eq 0 ] || [ "$output" != "$expected" ]; then
            printf 'the body "%s": status %s\nexpected: %s\nbut got:  %s\n' "$body" "$status" "$expected" "$output"
            return 1
        fi
    done <<'EOF'
n=$(count)|silent: the command 'n=$(count)' failed with status 1, at line 4 of GATES/silent
count >/dev/null|silent: the command 'grep -c x /dev/null' failed with status 1, at line 3 of FIXTURES/library.sh
skip one|silent: the command 'shift 2' failed with status 1, at line 6 of FIXTURES/library.sh
judge|silent: the command 'judge' failed with status 3, at line 4 of GATES/silent
source cmake/build-facts.sh; fail "the cause"|silent: the cause
EOF
}

@test "a gate's fields are read from the comment lines that open its file, however many, and nowhere else" {
    {
        for line in $(seq 25); do echo "# what the gate checks, line $line"; done
        printf '# packages: late-but-in-the-header\n# order: 5\n# runs: by default\n'
        printf 'echo body\n# packages: in-the-body\n'
    } >"$gates/long"
    run gate_field "$gates/long" packages
    [ "$output" = late-but-in-the-header ]
    printf '# order: 5\n# runs: by default\necho body\n# packages: in-the-body\n' >"$gates/short"
    run gate_field "$gates/short" packages
    [ -z "$output" ]
}
