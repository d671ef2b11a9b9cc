# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The test suite's runs and their reports: running it, from a folder of a
# gate's own too, what ctest's JUnit report says ran, failed and was tested,
# a launcher that can run the program, valgrind's findings and the mutants
# gate's verdict on its runs.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

# What the test run that ctest's JUnit report REPORT records tested, as
# each test program says first: "PROGRAM", or "PROGRAM under LAUNCHER"; one
# a line, each once.
tested() {
    grep -o 'vortik tests: testing [^&<]*' "$1" | cut -d ' ' -f 4- | sort -u
}

# How many tests the JUnit report REPORT records, those that a test skipped
# ("notrun") too; how many of them ran, and how many failed.
tests_reported() {
    grep -c '<testcase ' "$1"
}
tests_run() {
    grep -c '<testcase .* status="\(run\|fail\)"' "$1"
}
tests_failed() {
    grep -c '<testcase .* status="fail"' "$1"
}

# The names of the tests that failed, as ctest's JUnit report REPORT records
# them, one a line, without what GoogleTest adds after a parameterised
# test's name ("  # GetParam() = ...").
failed_tests() {
    sed -n 's/^[[:space:]]*<testcase name="\([^" ]*\)[^"]*".* status="fail">.*/\1/p' "$1"
}

# logged_failures LOG: the tests that failed in the output LOG, the first
# five, as ctest lists them after a run ("12 - Name (Failed)"; not those
# that it lists as skipped or disabled) and bats reports them ("not ok 3
# name"), on one line, or nothing.
logged_failures() {
    grep -E '^not ok |^[[:space:]]*[0-9]+ - [^ ]+ \([A-Za-z *]+\)$' "$1" | grep -Ev '\((Skipped|Disabled)\)$' |
        sed -E 's/^[[:space:]]+//' | head -n 5 | paste -sd ';' | sed 's/;/; /g'
}

# suite_outcome REPORT: what ctest's JUnit report REPORT says of its run:
# failed, where a test failed; passed, where tests ran and none failed;
# nothing, where there is no report or it counts no test that ran.
suite_outcome() {
    local count failed
    [[ -f $1 ]] || {
        echo nothing
        return
    }
    count=$(tests_run "$1") || true
    failed=$(tests_failed "$1") || true
    if ((failed > 0)); then
        echo failed
    elif ((count > 0)); then
        echo passed
    else
        echo nothing
    fi
}

# test_folder BUILD FOLDER: makes FOLDER, afresh, a folder from which
# ctest runs the tests of BUILD, as from BUILD itself, but writes what it
# writes (Testing/, a report) in FOLDER alone: a copy of BUILD's
# CTestTestfile.cmake files, which name the test programs by their paths.
test_folder() {
    local file files
    files=$(cd "$1" && find . -name CTestTestfile.cmake -printf '%P\n') || return
    [[ -n $files ]] || fail "$1: no CTestTestfile.cmake, so no test to run: is it built?"
    rm -rf "$2"
    while read -r file; do
        mkdir -p "$2/$(dirname "$file")" && cp "$1/$file" "$2/$file" || return
    done <<<"$files"
}

# suite FOLDER [WHAT [CTEST_OPTION...]]: runs the test suite of FOLDER, as
# the caller's VORTIK_TEST_* variables set it, and fails unless it passes
# and its report, FOLDER/ctest.xml, shows that it ran tests of WHAT (by
# default the program built in FOLDER). FOLDER is a preset's build,
# build/PRESET, whose test preset gives ctest its options (CMake 3.25's ctest
# takes no other folder for a preset's run), or a folder that test_folder
# made, run with the options of the test preset test.
suite() {
    local build=$1 expected=${2:-$PWD/$1/vortik} preset=${1#build/} options
    shift $(($# < 2 ? $# : 2))
    rm -f "$build/ctest.xml"
    if [[ -f $build/CMakeCache.txt ]]; then
        [[ $build == "build/$preset" ]] ||
            fail "$build: the suite runs in the build of a test preset, build/PRESET, or in a folder that test_folder made"
        ctest --preset "$preset" "$@" || suite_failure "$build"
    else
        options=$(cmake -DSOURCE_DIR=. -DPRESET=test -P cmake/ctest-options.cmake) ||
            fail "the options of the test preset test cannot be read (above)"
        # shellcheck disable=SC2086 # one option a word
        ctest --test-dir "$build" $options "$@" || suite_failure "$build"
    fi
    check_suite_report "$build" "$expected"
}

# failure_message BUILD NAME: what the failed test NAME of the run in BUILD
# says of its first failure, on one line: for a file of tests in shell
# (Tooling.FILE), its TAP report's first test that failed, with the line
# that failed in it; for a GoogleTest test, the first place where it
# failed, as ctest's report BUILD/ctest.xml holds its output, with the line
# after it; or nothing.
failure_message() {
    local tap=$1/tests/bats/${2#Tooling.}.tap
    if [[ $2 == Tooling.* && -f $tap ]]; then
        awk '/^not ok / { name = $0; sub(/^not ok [0-9]+ /, "", name); getline; getline
            sub(/^#[[:space:]]*/, ""); print name ": " $0; exit }' "$tap"
    else
        awk -v name="$2" 'index($0, "<testcase name=\"" name "\"") { inside = 1 }
            inside && /: Failure$/ { where = $0; sub(/^.*<system-out>/, "", where); getline
                print where " " $0; exit }
            inside && /<\/testcase>/ { exit }' "$1/ctest.xml" |
            sed "s/&lt;/</g; s/&gt;/>/g; s/&quot;/\"/g; s/&apos;/'/g; s/&amp;/\\&/g"
    fi
}

# suite_failure BUILD: fails, saying why the test run in BUILD failed, as
# ctest's report has it: the tests that failed (the first five), and what
# the first says of its failure; or that none did.
suite_failure() {
    local report=$1/ctest.xml names count more='' message
    [[ -f $report ]] || fail "$1: ctest failed before it wrote a report (above)"
    mapfile -t names < <(failed_tests "$report")
    ((${#names[@]} > 0)) || fail "$1: ctest failed, but its report names no test that failed (above)"
    count=$(tests_run "$report") || true
    ((${#names[@]} <= 5)) || more=" and $((${#names[@]} - 5)) more"
    message=$(failure_message "$1" "${names[0]}")
    fail "$1: ${#names[@]} of $count tests failed, their output above: ${names[*]:0:5}$more${message:+; ${names[0]}: $message}"
}

# check_suite_report BUILD [WHAT]: fails unless ctest's report of the last
# run in BUILD counts tests that ran and shows that they tested WHAT.
check_suite_report() {
    local report=$1/ctest.xml expected=${2:-$PWD/$1/vortik} count failed what
    [[ -f $report ]] || fail "$1: ctest wrote no report $report"
    count=$(tests_run "$report") || true
    ((count > 0)) || fail "$1: ctest's report counts no test that ran"
    failed=$(tests_failed "$report") || true
    ((failed == 0)) || fail "$1: ctest's report counts $failed of $count tests failed"
    what=$(tested "$report")
    [[ $what == "$expected" ]] || fail "$1: the tests tested ${what:-nothing}, not $expected"
    echo "$1: $count tests ran, testing $expected"
}

# The tests that the TAP report REPORT, of a bats run, records as skipped,
# one a line: "NAME # skip REASON".
tap_skipped() {
    sed -n 's/^ok [0-9]* \(.* # skip\b.*\)$/\1/p' "$1"
}

# How many tests the TAP report REPORT plans ("1..N"), or nothing where it
# has no plan.
tap_planned() {
    sed -n 's/^1\.\.\([0-9]*\)$/\1/p' "$1" | head -n 1
}

# check_shell_tests BUILD [FOLDER]: fails unless each file of tests in
# shell, FOLDER/NAME.bats (by default tests/tooling), left its TAP report
# BUILD/tests/bats/NAME.tap, planning a test or more, and none of its tests
# was skipped: the gate that runs them installs what they need.
check_shell_tests() {
    local folder=${2:-tests/tooling} file report planned skipped files=0 tests=0 status=0
    for file in "$folder"/*.bats; do
        [[ -f $file ]] || fail "$1: no file of tests in shell, $folder/*.bats"
        report=$1/tests/bats/$(basename "$file" .bats).tap
        [[ -s $report ]] || fail "$1: no TAP report $report: the tests of $file did not run"
        planned=$(tap_planned "$report")
        ((${planned:-0} > 0)) || fail "$1: $report plans no test"
        mapfile -t skipped < <(tap_skipped "$report")
        if ((${#skipped[@]} > 0)); then
            printf '  %s\n' "${skipped[@]}" >&2
            echo "$1: ${#skipped[@]} of the $planned tests of $file were skipped (above)" >&2
            status=1
        fi
        files=$((files + 1)) tests=$((tests + planned))
    done
    ((status == 0)) || fail "$1: tests in shell were skipped: the gate's packages line must give what they need"
    echo "$1: the $tests tests of the $files files $folder/*.bats ran, none skipped"
}

# check_launcher WHAT PROGRAM [LAUNCHER]: fails, naming WHAT, the launcher,
# PROGRAM and the error, unless one run of PROGRAM through LAUNCHER (its
# words split at spaces, as the tests split VORTIK_TEST_LAUNCHER; with none,
# PROGRAM alone) exits 0.
check_launcher() {
    local what=$1 program=$2 words error status=0
    read -ra words <<<"${3:-}"
    if ((${#words[@]} > 0)) && ! command -v "${words[0]}" >/dev/null; then
        fail "$what: the launcher '${words[*]}' cannot run $program: no ${words[0]} on PATH"
    fi
    error=$("${words[@]}" "$program" 2>&1 </dev/null >/dev/null) || status=$?
    ((status == 0)) && return
    # The first line of the error, without the prefixes of bash's and
    # valgrind's own.
    error=$(sed -n 's/^==[0-9]*== *//; s/^.*: line [0-9]*: //; /./ { p; q }' <<<"$error")
    error=${error#"$program: "}
    if [[ -z $error ]] && ((status > 128)); then
        error="it was killed by SIG$(kill -l $((status - 128)))"
    fi
    error=${error:-it exited with status $status and printed nothing to standard error}
    ((${#words[@]} > 0)) || fail "$what: $program cannot run without a launcher: $error"
    fail "$what: the launcher '${words[*]}' cannot run $program: $error"
}

# valgrind_findings FOLDER: the logs in FOLDER in which valgrind found an
# error or a leak, one a line. Fails, naming the cause, where FOLDER holds
# no log or one cannot be read.
valgrind_findings() {
    local files status=0
    files=("$1"/*.log)
    [[ -f ${files[0]} ]] || fail "no valgrind log in $1"
    grep -l 'ERROR SUMMARY: [1-9]\|definitely lost: [1-9]' "${files[@]}" || status=$?
    ((status <= 1)) || fail "the valgrind logs in $1 cannot be read (above)"
}

# mutants_verdict RESULTS: the mutants gate's verdict on the runs of the
# suite that RESULTS records, a line each, NAME, its report's outcome
# (suite_outcome) and the tests that failed: the first, unchanged, must
# pass, and every mutant after it fail. Prints a table of the tests that
# failed on each mutant.
mutants_verdict() {
    local name outcome tests status=0 mutants=0
    {
        read -r name outcome tests
        if [[ $name != unchanged || $outcome != passed ]]; then
            complain "the suite fails on the unchanged main.cpp, built as the mutants are: $tests"
            status=1
        else
            echo "the unchanged main.cpp passes the suite"
        fi
        printf '%-26s %s\n' mutant "tests that failed on it"
        while read -r name outcome tests; do
            mutants=$((mutants + 1))
            if [[ $outcome == passed ]]; then
                printf '%-26s %s\n' "$name" "NONE: the suite passes"
                status=1
            elif [[ $outcome != failed ]]; then
                printf '%-26s %s\n' "$name" "NONE: ctest's report counts no test that ran"
                status=1
            elif [[ -z $tests ]]; then
                printf '%-26s %s\n' "$name" "NONE: ctest's report counts a failed test, but names none"
                status=1
            else
                printf '%-26s %s\n' "$name" "$tests"
            fi
        done
    } <"$1"
    ((mutants > 0)) || {
        complain "no mutant was run"
        status=1
    }
    return "$status"
}
