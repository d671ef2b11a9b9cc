#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/run itself, on folders of fixture gates, run by a copy of the runner
# in a checkout of its own, where it writes its logs: which gates it runs,
# side by side or alone, its summary and the causes in it, its logs and its
# exit status, 0 when every gate passed, 1 when one failed, 2 when it was
# asked for what it cannot run. The fixture gates need no package, and
# apt-get and dpkg-query are replaced by stand-ins that record each call and
# fail, so no run reaches apt or dpkg. Then the functions of .ci/runner.sh
# that it runs: a gate's fields, the gates that run by default, the checks
# before any gate runs, and a gate's run.
# shellcheck disable=SC2030,SC2031 # bats runs each test in a process of its own
# shellcheck disable=SC2016 # the fixture gates expand what they are given

load architectures

setup() {
    # The settings of the run of CI whose test gate runs these tests are not
    # theirs.
    unset VORTIK_CI_JOBS VORTIK_CI_GATES
    source_checkout=$(realpath "$BATS_TEST_DIRNAME/../..")
    cd "$source_checkout" || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates" "$fixtures/bin"
    calls=$fixtures/calls
    for tool in apt-get dpkg-query; do
        printf '#!/bin/sh\nprintf "%%s\\n" "%s $*" >>"%s"\nexit 1\n' "$tool" "$calls" >"$fixtures/bin/$tool"
        chmod +x "$fixtures/bin/$tool"
    done
    PATH=$fixtures/bin:$PATH
    architectures_fixture
    checkout=$fixtures/checkout
    checkout_copy "$checkout"
    work_tree "$checkout"
    events=$fixtures/events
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

# checkout_copy FOLDER: the parts of this checkout that .ci/run reads, in
# FOLDER, so that .ci/run runs the same whether this checkout is a git work
# tree or the source archive unpacked.
checkout_copy() {
    mkdir -p "$1/cmake"
    cp -r "$source_checkout/.ci" "$1/"
    cp "$source_checkout/cmake/build-facts.sh" "$1/cmake/"
}

# gate NAME ORDER RUNS [COMMAND [FIELD...]]: the fixture gate NAME, which
# says that it ran and then runs COMMAND; each FIELD, such as "alone: why",
# is a line of its header.
gate() {
    {
        printf '# The gate %s.\n# order: %s\n# runs: %s\n' "$1" "$2" "$3"
        printf '# %s\n' "${@:5}"
        printf 'echo "the gate %s ran"\n%s\n' "$1" "${4:-}"
    } >"$gates/$1"
}

# timed [COMMAND]: a gate's command that records when it starts and ends in
# $events, and in between runs COMMAND, by default a wait of a second. A
# gate that must overlap another meets it (below), which holds however
# slowly a loaded machine starts the other.
timed() {
    printf 'echo "start ${0##*/}" >>"%s"; %s\necho "end ${0##*/}" >>"%s"\n' "$events" "${1:-sleep 1}" "$events"
}

# meets OTHER SECONDS: a gate's command that leaves its own mark, then waits
# at most SECONDS for the gate OTHER's, and fails where it never comes: it
# passes only beside OTHER.
meets() {
    local mark=$fixtures/$1.mark
    printf 'touch "%s/${0##*/}.mark"\nfor ((i = 0; i < %s * 10; ++i)); do [[ ! -e "%s" ]] || break; sleep 0.1; done\n' \
        "$fixtures" "$2" "$mark"
    printf '[[ -e "%s" ]] || { echo "${0##*/}: %s never came" >&2; exit 1; }\n' "$mark" "$1"
}

# ci [ARGUMENT...]: .ci/run of CHECKOUT (by default the copy) on the fixture
# gates.
ci() {
    run env VORTIK_CI_GATES="$gates" bash "${checkout_under_test:-$checkout}/.ci/run" "$@"
}

# The summary's lines of the gates, each without its time; with "causes",
# the lines under them too.
summary() {
    sed -n '/^=== summary$/,$ { /^=== summary$/d; /^ /! { s/ *in *[0-9]* s$//; s/  */ /g; }; p }' <<<"$output" |
        if [[ ${1:-} == causes ]]; then cat; else grep -v '^ '; fi
}

# Fails, showing the output, unless the last run's status is STATUS.
status_is() {
    [ "$status" -eq "$1" ] || {
        echo "status $status, not $1; output:"
        echo "$output"
        return 1
    }
}

# Fails unless, in $events, no gate but the one named started or ended
# while the gate NAME ran.
ran_alone() {
    awk -v name="$1" '
        $1 == "start" { running[$2] = 1; for (other in running) if (other != $2 && (other == name || $2 == name)) bad = 1 }
        $1 == "end" { delete running[$2] }
        END { exit bad }' "$events" || {
        echo "$1 did not run alone:"
        cat "$events"
        return 1
    }
}

# Whether, in $events, the gates A and B ran at the same time.
overlapped() {
    awk -v a="$1" -v b="$2" '
        $1 == "start" { running[$2] = 1; if (running[a] && running[b]) both = 1 }
        $1 == "end" { delete running[$2] }
        END { exit !both }' "$events"
}

no_tool_called() {
    [[ ! -e $calls ]] || {
        echo "called: $(cat "$calls")"
        return 1
    }
}

@test "every gate passes: exit 0, a summary line for each gate that ran, in its order, and no other" {
    gate late 20 "by default"
    gate early 10 "by default"
    gate aside 15 "when named"
    ci
    status_is 0
    [ "$(summary)" = "early passed
late passed" ]
    [ ! -e "$checkout/build/ci/aside.log" ]
    # A gate named runs alone of the default ones, and one that runs only
    # when named, when it is.
    for named in late aside "aside late"; do
        read -ra named <<<"$named"
        rm -rf "$checkout/build/ci"
        ci "${named[@]}"
        status_is 0
        [ "$(summary)" = "$(printf '%s passed\n' "${named[@]}")" ]
        [ "$(find "$checkout/build/ci" -name '*.log' -printf '%f\n' | sort | paste -sd ' ')" = \
            "$(printf '%s.log\n' "${named[@]}" | sort | paste -sd ' ')" ]
    done
    no_tool_called
}

@test "a failing gate: exit 1, its summary line FAILED, and the other gates still run" {
    gate first 10 "by default" false
    gate second 20 "by default"
    ci
    status_is 1
    [ "$(summary)" = "first FAILED
second passed" ]
    ci second first
    status_is 1
    [ "$(summary)" = "second passed
first FAILED" ]
    # The last one alone, and alone in the run.
    gate second 20 "by default" false
    ci second
    status_is 1
    [ "$(summary)" = "second FAILED" ]
    no_tool_called
}

@test "under a failed gate, its cause: the last lines of its standard error, or of its output where it wrote none there" {
    gate broken 10 "by default" 'for i in 1 2 3 4 5 6; do echo "output $i"; echo "error $i" >&2; done; echo "broken: the cause" >&2; exit 1'
    gate silent 20 "by default" 'for i in 1 2 3 4 5; do echo "output $i"; done; exit 3'
    gate fine 30 "by default" 'echo "fine: a line on standard error" >&2'
    ci
    status_is 1
    [ "$(summary causes)" = "broken FAILED
    error 4
    error 5
    error 6
    broken: the cause
    the whole log: build/ci/broken.log
silent FAILED
    nothing on standard error; its output ends:
    output 2
    output 3
    output 4
    output 5
    the whole log: build/ci/silent.log
fine passed" ]
}

@test "gates run side by side, as many as VORTIK_CI_JOBS says, each with its own logs, unmixed" {
    # Each writes lines to its output and its standard error while the other
    # does.
    chatter='for ((i = 1; i <= 200; ++i)); do echo "${0##*/} out $i"; echo "${0##*/} err $i" >&2; done'
    gate ping 10 "by default" "$chatter
$(meets pong 20)
$chatter"
    gate pong 20 "by default" "$chatter
$(meets ping 20)
$chatter"
    VORTIK_CI_JOBS=2 ci
    status_is 0
    [ "$(summary)" = "ping passed
pong passed" ]
    # The runner's own output holds a line as each starts and ends.
    [ "$(grep -c '^=== p[io]ng \(started\|passed in [0-9]* s\)$' <<<"$output")" -eq 4 ]
    for name in ping pong; do
        log=$checkout/build/ci/$name.log
        [ "$(grep -vc "^$name \(out\|err\) [0-9]*$\|^the gate $name ran$" "$log")" -eq 0 ]
        [ "$(grep -c "^$name out [0-9]*$" "$log")" -eq 400 ]
        [ "$(grep -c "^$name err [0-9]*$" "$log")" -eq 400 ]
        [ "$(grep -vc "^$name err [0-9]*$" "$checkout/build/ci/$name.err")" -eq 0 ]
        [[ $output != *"$name out"* && $output != *"$name err"* ]]
    done
    # One job: one after the other, so each waits for the other in vain.
    rm -f "$fixtures"/*.mark
    gate ping 10 "by default" "$(meets pong 1)"
    gate pong 20 "by default" "$(meets ping 1)"
    VORTIK_CI_JOBS=1 ci
    status_is 1
    [ "$(summary causes)" = "ping FAILED
    ping: pong never came
    the whole log: build/ci/ping.log
pong passed" ]
}

@test "a gate whose header says alone runs with no other beside it" {
    # The first waits for none, the third for those before it.
    for name in a b c d e; do
        gate "$name" "$(printf '%d' "'$name")" "by default" "$(timed)"
    done
    gate b 98 "by default" "$(timed "$(meets d 20)")"
    gate d 100 "by default" "$(timed "$(meets b 20)")"
    sed -i '1a # alone: it times' "$gates/a" "$gates/c"
    VORTIK_CI_JOBS=5 ci
    status_is 0
    [ "$(summary)" = "a passed
b passed
c passed
d passed
e passed" ]
    ran_alone a
    ran_alone c
    overlapped b d
}

@test "a gate whose header says first starts before the others, which run at a lower priority than it" {
    gate early 10 "by default" "$(timed)
nice >$BATS_TEST_TMPDIR/early.nice"
    gate late 90 "by default" "$(timed)
nice >$BATS_TEST_TMPDIR/late.nice" "first: it takes the longest"
    VORTIK_CI_JOBS=1 ci
    status_is 0
    [ "$(summary)" = "early passed
late passed" ]
    [ "$(head -n 1 "$events")" = "start late" ]
    [ "$(cat "$fixtures/late.nice")" = "$(nice)" ]
    [ "$(cat "$fixtures/early.nice")" = 10 ]
}

@test "gates that take room in the temporary folder run side by side only where there is room for both" {
    local free
    export TMPDIR=$fixtures/tmp
    mkdir -p "$TMPDIR"
    free=$(($(df --output=avail -k "$TMPDIR" | tail -n 1) / 1024 / 1024))
    ((free >= 3)) || skip "$TMPDIR has $free GiB free, too little to tell one share from two"
    for share in "$((free / 3)) yes" "$((free * 2 / 3)) no"; do
        read -r gib together <<<"$share"
        rm -f "$events"
        if [[ $together == yes ]]; then
            gate first 10 "by default" "$(timed "$(meets second 20)")" "disk: $gib"
            gate second 20 "by default" "$(timed "$(meets first 20)")" "disk: $gib"
        else
            gate first 10 "by default" "$(timed)" "disk: $gib"
            gate second 20 "by default" "$(timed)" "disk: $gib"
        fi
        VORTIK_CI_JOBS=2 ci
        status_is 0
        if [[ $together == yes ]]; then
            overlapped first second || {
                echo "two gates of $gib GiB each, with $free GiB free, did not run side by side:"
                cat "$events"
                return 1
            }
        else
            ran_alone first
        fi
    done
}

@test "a build that gates read is built once, after the gates that write it, before those that read it" {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(fixture LANGUAGES NONE)\n' >"$checkout/CMakeLists.txt"
    printf '{"version": 6, "configurePresets": [{"name": "shared", "generator": "Ninja", "binaryDir": "${sourceDir}/build/shared"}],
        "buildPresets": [{"name": "shared", "configurePreset": "shared"}]}\n' >"$checkout/CMakePresets.json"
    gate writer 10 "by default" "$(timed "$(meets other 20)")" "builds: shared"
    gate reader 20 "by default" "$(timed)
[[ -f build/shared/CMakeCache.txt ]]" "reads: shared"
    gate other 30 "by default" "$(timed "$(meets writer 20)")"
    VORTIK_CI_JOBS=3 ci
    status_is 0
    [ "$(grep -E '^=== (writer passed|build/shared (started|passed)|reader started)' <<<"$output" | sed 's/ in [0-9]* s$//')" = \
        "=== writer passed
=== build/shared started
=== build/shared passed
=== reader started" ]
    overlapped writer other
    # A build that fails fails its readers, which never start, naming it.
    rm "$checkout/CMakeLists.txt" "$events"
    VORTIK_CI_JOBS=3 ci
    status_is 1
    [ "$(summary causes | sed 3s/:.*//)" = "writer passed
reader FAILED
    it reads build/shared, whose build failed
    the whole log: build/ci/reader.log
other passed" ]
    [ "$(grep -c reader "$events")" -eq 0 ]
}

@test ".ci/run checks in the C locale, whatever the caller's" {
    gate locale 10 "by default" "echo \"\$LC_ALL\" >$fixtures/locale"
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ci
    status_is 0
    [ "$(cat "$fixtures/locale")" = C ]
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
    [ ! -e "$checkout/build/ci" ]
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
    printf '# order: 5\n# runs: by default\n# disk: much\n' >"$gates/bare"
    usage_error "$gates/bare: its line '# disk: much' gives no whole number of GiB" bare
    rm "$gates/bare"
    for jobs in 0 two -1 1.5; do
        VORTIK_CI_JOBS=$jobs usage_error "VORTIK_CI_JOBS: '$jobs' is not a number of jobs, a whole number from 1" good
    done
    rm "$gates/good"
    usage_error "no gate in $gates runs by default"
    gate aside 10 "when named"
    usage_error "no gate in $gates runs by default"
    gates=$fixtures/none
    usage_error "VORTIK_CI_GATES: no folder $gates"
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
# gates.
as_nobody() {
    # git reads the checkout, which root made, as nobody's own.
    run setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$PATH" VORTIK_CI_GATES="$gates" \
        GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' "$@"
}

@test "a checkout or a machine that the gates cannot use exits 2, naming it" {
    gate good 10 "by default"
    ci good
    status_is 0
    rm -rf "$checkout/build"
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
    checkout_under_test=$checkout
    PATH=$fixtures/bin:$fixtures/no-git ci good
    status_is 0
    rm -rf "$checkout/build"
    checkout_under_test=$fixtures/unpacked
    PATH=$fixtures/bin:$fixtures/no-git usage_error "$fixtures/unpacked $unpacked; CI runs in a checkout that git clone made" good
    checkout_under_test=''
    TMPDIR=$fixtures/no-such-folder usage_error \
        "the temporary folder $fixtures/no-such-folder (\$TMPDIR, or /tmp) is missing or cannot be written" good
    # Folders that exist but that the user cannot write in; root writes in
    # any.
    mkdir -p "$fixtures/closed"
    open_to_nobody
    chmod 555 "$fixtures/closed"
    as_nobody env TMPDIR="$fixtures/closed" bash "$checkout/.ci/run" good
    [ "$status" -eq 2 ]
    [ "$output" = "the temporary folder $fixtures/closed (\$TMPDIR, or /tmp) is missing or cannot be written" ]
    mkdir -p "$checkout/build"
    chmod 555 "$checkout/build"
    as_nobody bash "$checkout/.ci/run" good
    [ "$status" -eq 2 ]
    [ "$output" = "the checkout $checkout is read-only: the gates build in its folder build" ]
}

@test "a gate's packages that the machine lacks: installed as root, named as another user" {
    ((EUID == 0)) || skip "needs root, to install as root"
    gate needy 10 "by default" "" "packages: some-package"
    ci
    status_is 1
    [ "$(sed -n '1p; $p' "$calls")" = "dpkg-query -W -f=\${Status}\\n some-package
apt-get update" ]
    [[ $output != *"=== needy started"* ]]
    rm "$calls"
    open_to_nobody
    as_nobody bash "$checkout/.ci/run"
    [ "$status" -eq 1 ]
    [ "$output" = "these gates need Debian packages that this machine lacks; as root, run: apt-get update && apt-get install some-package" ]
    [ "$(cat "$calls")" = "dpkg-query -W -f=\${Status}\\n some-package" ]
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

@test "the builds that gates read: each once, in the order first read, none for a gate that reads none" {
    gate one 10 "by default" "" "reads: test release"
    gate two 20 "by default" "" "reads: release clang"
    gate none 30 "by default"
    run read_presets one none two
    [ "$status" -eq 0 ]
    [ "$output" = "test
release
clang" ]
    run read_presets none
    [ -z "$output" ]
}

@test "each release gate's run takes the GiB of its gate's disk line; a release that no gate runs fails, naming it" {
    local release gates=.ci/gates
    for release in 12 13 unstable; do
        run release_gate_disk "$release"
        [ "$status" -eq 0 ]
        [[ $output =~ ^[0-9]+$ ]] || {
            echo "$release: $output"
            return 1
        }
    done
    run release_gate_disk 11
    [ "$status" -ne 0 ]
    [ "$output" = "no gate in .ci/gates that runs .ci/debian-release 11 says in a line '# disk: GIB' what a run takes" ]
}
