#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/suite.sh: what ctest's report of a run of the test suite says ran,
# failed and was tested, a launcher that cannot run the program, valgrind's
# findings, the mutants gate's verdict, and a folder of its own to run a
# build's tests from.

load assertions
load links

setup_file() {
    linked_programs "$BATS_FILE_TMPDIR"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/suite.sh
    source .ci/suite.sh
    fixtures=$BATS_TEST_TMPDIR
}

# report FOLDER CASES...: a ctest JUnit report in FOLDER/ctest.xml with a
# test case for each "STATUS OUTPUT" case.
report() {
    local folder=$1 case
    shift
    mkdir -p "$folder"
    {
        echo '<testsuite name="vortik" tests="'$#'">'
        for case in "$@"; do
            echo "<testcase name=\"t\" status=\"${case%% *}\"><system-out>${case#* }"
            echo "</system-out></testcase>"
        done
        echo '</testsuite>'
    } >"$folder/ctest.xml"
}

@test "a launcher runs the program once, or the line says which launcher could not run which program, and why" {
    local launcher program expected failed=0
    foreign "$fixtures/foreign"
    printf '#!/bin/sh\nkill -SEGV $$\n' >"$fixtures/crash"
    # As valgrind fails to start: each line prefixed with its process id.
    printf '#!/bin/sh\necho "==7== " >&2\necho "==7== valgrind: no tool" >&2\nexit 1\n' \
        >"$fixtures/no-tool"
    chmod +x "$fixtures/crash" "$fixtures/no-tool"
    # The launcher, the program and the verdict: "passes", or the line
    # after "arm64: ".
    while IFS='|' read -r launcher program expected; do
        launcher=${launcher//FIXTURES/$fixtures}
        program=$BATS_FILE_TMPDIR/$program
        [[ $program == */foreign ]] && program=$fixtures/foreign
        expected=${expected//PROGRAM/$program}
        expected=${expected//FIXTURES/$fixtures}
        if output=$(check_launcher arm64 "$program" "$launcher" 2>&1); then
            output=passes
        else
            output=${output#arm64: }
        fi
        assert_equal "$output" "$expected" || {
            echo "the launcher '$launcher' on $program"
            failed=1
        }
    done <<'EOF'
|dynamic|passes
env LC_ALL=C|dynamic|passes
|foreign|PROGRAM cannot run without a launcher: cannot execute binary file: Exec format error
no-such-launcher -L /usr|dynamic|the launcher 'no-such-launcher -L /usr' cannot run PROGRAM: no no-such-launcher on PATH
false|dynamic|the launcher 'false' cannot run PROGRAM: it exited with status 1 and printed nothing to standard error
ls --no-such-option|dynamic|the launcher 'ls --no-such-option' cannot run PROGRAM: ls: unrecognized option '--no-such-option'
FIXTURES/crash|dynamic|the launcher 'FIXTURES/crash' cannot run PROGRAM: it was killed by SIGSEGV
FIXTURES/no-tool|dynamic|the launcher 'FIXTURES/no-tool' cannot run PROGRAM: valgrind: no tool
EOF
    ((failed == 0))
}

@test "a suite's report must count tests that ran and show the program it must test" {
    report "$fixtures/good" "run vortik tests: testing /p under qemu-arm -L /usr/x" \
        "run vortik tests: testing /p under qemu-arm -L /usr/x" "run no program"
    run check_suite_report "$fixtures/good" "/p under qemu-arm -L /usr/x"
    assert_success
    assert_output "$fixtures/good: 3 tests ran, testing /p under qemu-arm -L /usr/x"
    run check_suite_report "$fixtures/good" /p
    assert_failure
    assert_output --regexp 'the tests tested /p under qemu-arm -L /usr/x, not /p$'

    report "$fixtures/none" "notrun vortik tests: testing /p"
    run check_suite_report "$fixtures/none" /p
    assert_failure
    assert_output --regexp "ctest's report counts no test that ran\$"

    report "$fixtures/two" "run vortik tests: testing /p" "run vortik tests: testing /other"
    run check_suite_report "$fixtures/two" /p
    assert_failure

    report "$fixtures/failing" "run vortik tests: testing /p" "fail vortik tests: testing /p"
    run check_suite_report "$fixtures/failing" /p
    assert_failure
    assert_output --regexp "ctest's report counts 1 of 2 tests failed\$"
    run failed_tests "$fixtures/good/ctest.xml"
    refute_output
    # As ctest writes them: indented, with GoogleTest's parameter after the name.
    printf '\t<testcase name="%s" classname="%s" time="0.1" status="%s">\n' \
        "Edges.HoldsTheGraphInOrder" "Edges.HoldsTheGraphInOrder" fail \
        "Runs/Error.Reported/close_fails  # GetParam() = close_fails" "Runs/Error.Reported/close_fails" fail \
        "Report.IsTheSame" "Report.IsTheSame" run >"$fixtures/failing/ctest.xml"
    run failed_tests "$fixtures/failing/ctest.xml"
    assert_output "Edges.HoldsTheGraphInOrder
Runs/Error.Reported/close_fails"

    run check_suite_report "$fixtures/missing" /p
    assert_failure
    assert_output --partial "ctest wrote no report"
}

@test "a suite runs in a test preset's build, or in a test folder with the test preset's options, and in no other build" {
    mkdir -p "$fixtures/build"
    : >"$fixtures/build/CMakeCache.txt"
    run suite "$fixtures/build"
    assert_failure
    assert_output "$fixtures/build: the suite runs in the build of a test preset, build/PRESET, or in a folder that test_folder made"
    # A test folder's run takes the options of the preset test, each of its
    # fields translated, or fails naming the one it cannot translate.
    run cmake -DSOURCE_DIR=. -DPRESET=test -P cmake/ctest-options.cmake
    assert_success
    assert_output --regexp $'(^|\n)--output-junit\nctest\\.xml(\n|$)'
    assert_output --partial --no-tests=error
    assert_output --partial --output-on-failure
    printf '%s\n' '{"version": 6, "testPresets": [{"name": "test", "output": {"outputOnFailure": true},' \
        '"execution": {"timeout": 5}}, {"name": "clang", "inherits": "test"}]}' >"$fixtures/CMakePresets.json"
    run cmake -DSOURCE_DIR="$fixtures" -DPRESET=test -P cmake/ctest-options.cmake
    assert_failure
    assert_regex "$(tr -s ' \n' '  ' <<<"$output")" 'the test preset test sets execution\.timeout to 5, which.*does not translate'
    run cmake -DSOURCE_DIR="$fixtures" -DPRESET=clang -P cmake/ctest-options.cmake
    assert_failure
    assert_regex "$(tr -s ' \n' '  ' <<<"$output")" 'the test preset clang inherits, which.*does not follow'
}

@test "a failed suite names its failed tests, the first five, or says its report names none" {
    local case cases=()
    for case in A B C D E F G; do
        printf -v case '<testcase name="Runs.%s" classname="Runs.%s" time="0.1" status="fail">' "$case" "$case"
        cases+=("$case")
    done
    printf '%s\n' "${cases[0]}" '<testcase name="Report.IsTheSame" time="0.1" status="run">' \
        "${cases[1]}" >"$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    assert_failure
    assert_output "$fixtures: 2 of 3 tests failed, their output above: Runs.A Runs.B"
    printf '%s\n' "${cases[@]}" >"$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    assert_output "$fixtures: 7 of 7 tests failed, their output above: Runs.A Runs.B Runs.C Runs.D Runs.E and 2 more"
    echo '<testsuite name="vortik" tests="0"></testsuite>' >"$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    assert_failure
    assert_output "$fixtures: ctest failed, but its report names no test that failed (above)"
    rm "$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    assert_failure
    assert_output "$fixtures: ctest failed before it wrote a report (above)"
}

@test "a failed suite gives what its first failed test says of its failure: GoogleTest's first failure, or a bats file's first failed test" {
    cat >"$fixtures/ctest.xml" <<'EOF'
<testcase name="Report.IsTheSame" classname="Report.IsTheSame" time="0.1" status="fail">
		<failure message=""/>
		<system-out>vortik tests: testing /build/vortik
/src/tests/report_test.cpp:42: Failure
Expected equality of these values: &quot;a&quot; &amp;&amp; &lt;b&gt;
/src/tests/report_test.cpp:50: Failure
the second
</system-out>
	</testcase>
<testcase name="Tooling.links" classname="Tooling.links" time="0.1" status="fail">
</testcase>
EOF
    run suite_failure "$fixtures"
    assert_failure
    assert_output "$fixtures: 2 of 2 tests failed, their output above: Report.IsTheSame Tooling.links; Report.IsTheSame: /src/tests/report_test.cpp:42: Failure Expected equality of these values: \"a\" && <b>"
    sed -i '1,9d' "$fixtures/ctest.xml"
    mkdir -p "$fixtures/tests/bats"
    printf '%s\n' 1..2 "ok 1 first" "not ok 2 the link is held" "# (in test file tests/tooling/links.bats, line 9)" \
        "#   \`assert_output \"x\"' failed" "# -- output differs --" >"$fixtures/tests/bats/links.tap"
    run suite_failure "$fixtures"
    assert_output "$fixtures: 1 of 1 tests failed, their output above: Tooling.links; Tooling.links: the link is held: \`assert_output \"x\"' failed"
    rm "$fixtures/tests/bats/links.tap"
    run suite_failure "$fixtures"
    assert_output "$fixtures: 1 of 1 tests failed, their output above: Tooling.links"
}


@test "tests in shell: each file's TAP report must plan a test, and none may be skipped" {
    local tests=$fixtures/tests/tooling build=$fixtures/build
    mkdir -p "$tests" "$build/tests/bats"
    printf '@test "one" { true; }\n@test "two" { true; }\n' >"$tests/whole.bats"
    printf '@test "one" { true; }\n@test "two" { skip "no xz"; }\n' >"$tests/skipping.bats"
    cd "$fixtures"
    # tap FILE: bats's TAP report of tests/tooling/FILE.bats, where the test runs it.
    tap() {
        bats --tap "tests/tooling/$1.bats" >"build/tests/bats/$1.tap" || true
    }
    tap whole
    tap skipping
    run check_shell_tests build
    assert_failure
    assert_output "  two # skip no xz
build: 1 of the 2 tests of tests/tooling/skipping.bats were skipped (above)
build: tests in shell were skipped: the gate's packages line must give what they need"
    printf '@test "one" { true; }\n' >"$tests/skipping.bats"
    tap skipping
    run check_shell_tests build
    assert_success
    assert_output "build: the 3 tests of the 2 files tests/tooling/*.bats ran, none skipped"

    : >"$tests/empty.bats"
    tap empty
    run check_shell_tests build
    assert_failure
    assert_output "build: build/tests/bats/empty.tap plans no test"
    rm "$tests/empty.bats"
    rm build/tests/bats/whole.tap
    run check_shell_tests build
    assert_failure
    assert_output "build: no TAP report build/tests/bats/whole.tap: the tests of tests/tooling/whole.bats did not run"
    rm "$tests"/*.bats
    run check_shell_tests build
    assert_failure
    assert_output "build: no file of tests in shell, tests/tooling/*.bats"
}

@test "a run's outcome, from its report alone: failed where a test failed, passed where tests ran, else nothing" {
    local cases expected failed=0
    while IFS='|' read -r cases expected; do
        rm -rf "$fixtures/run"
        if [[ $cases != none ]]; then
            # shellcheck disable=SC2086 # one case a word
            report "$fixtures/run" $cases
        fi
        [ "$(suite_outcome "$fixtures/run/ctest.xml")" = "$expected" ] || {
            echo "$cases: $(suite_outcome "$fixtures/run/ctest.xml"), not $expected"
            failed=1
        }
    done <<'EOF'
run run|passed
run fail|failed
fail|failed
notrun notrun|nothing
notrun run|passed
|nothing
none|nothing
EOF
    ((failed == 0))
}

@test "the mutants verdict: the unchanged program passes, every mutant fails a test" {
    printf 'unchanged passed\nreport_byte_changed failed Report.A Report.B\nflush_moved failed Report.C\n' \
        >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_success
    assert_output --partial "report_byte_changed        Report.A Report.B"

    printf 'unchanged failed Report.A\nflush_moved failed Report.C\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_output --regexp $'^mutants: the suite fails on the unchanged main\\.cpp, built as the mutants are: Report\\.A\n'

    printf 'unchanged passed\nflush_moved passed\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_output --partial "flush_moved                NONE: the suite passes"

    printf 'unchanged passed\nflush_moved failed\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_output --partial "flush_moved                NONE: ctest's report counts a failed test, but names none"

    printf 'unchanged passed\nflush_moved nothing\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_output --partial "flush_moved                NONE: ctest's report counts no test that ran"

    printf 'unchanged nothing\nflush_moved failed Report.C\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_output --partial "the suite fails on the unchanged main.cpp, built as the mutants are: "

    printf 'unchanged passed\n' >"$fixtures/results"
    fail_prefix="mutants: " run mutants_verdict "$fixtures/results"
    assert_failure
    assert_line --index -1 "mutants: no mutant was run"
}

@test "memcheck's findings: the logs with an error or a leak" {
    mkdir -p "$fixtures/logs"
    echo '==1== ERROR SUMMARY: 0 errors from 0 contexts' >"$fixtures/logs/1.log"
    echo '==2== ERROR SUMMARY: 2 errors from 1 contexts' >"$fixtures/logs/2.log"
    printf '==3==    definitely lost: 16 bytes in 1 blocks\n==3== ERROR SUMMARY: 0 errors\n' >"$fixtures/logs/3.log"
    fail_prefix="memcheck: " run valgrind_findings "$fixtures/logs"
    assert_output "$fixtures/logs/2.log
$fixtures/logs/3.log"
}

@test "memcheck's findings fail on a folder without a log or with a log that cannot be read" {
    mkdir -p "$fixtures/logs"
    fail_prefix="memcheck: " run valgrind_findings "$fixtures/logs"
    assert_failure
    assert_output "memcheck: no valgrind log in $fixtures/logs"
    echo '==1== ERROR SUMMARY: 0 errors from 0 contexts' >"$fixtures/logs/1.log"
    fail_prefix="memcheck: " run valgrind_findings "$fixtures/logs"
    assert_success
    refute_output
    mkdir "$fixtures/logs/2.log"
    fail_prefix="memcheck: " run valgrind_findings "$fixtures/logs"
    assert_failure
    assert_line --index -1 "memcheck: the valgrind logs in $fixtures/logs cannot be read (above)"
}

@test "a test folder runs the tests of a build, in every subfolder, and ctest writes there, never in the build" {
    local build=$fixtures/build folder=$fixtures/folder
    mkdir -p "$build/tests" "$build/tests/deeper"
    printf 'subdirs("tests")\n' >"$build/CTestTestfile.cmake"
    printf 'subdirs("deeper")\nadd_test(top "%s" "-c" "pwd >%s/top.cwd")\n' "$BASH" "$fixtures" \
        >"$build/tests/CTestTestfile.cmake"
    printf 'add_test(deep "%s" "-c" "true")\n' "$BASH" >"$build/tests/deeper/CTestTestfile.cmake"
    before=$(find "$build" | sort)
    test_folder "$build" "$folder"
    mkdir -p "$folder/Testing/stale"
    test_folder "$build" "$folder"
    [ ! -e "$folder/Testing/stale" ]
    run ctest --test-dir "$folder" --no-tests=error --output-junit ctest.xml
    assert_success
    assert_equal "$(tests_run "$folder/ctest.xml")" 2
    [ -d "$folder/Testing" ]
    assert_equal "$(cat "$fixtures/top.cwd")" "$folder/tests"
    assert_equal "$(find "$build" | sort)" "$before"
    rm -rf "$folder"
    run test_folder "$fixtures/none" "$folder"
    assert_failure
    mkdir "$fixtures/unbuilt"
    run test_folder "$fixtures/unbuilt" "$folder"
    assert_failure
    assert_output "$fixtures/unbuilt: no CTestTestfile.cmake, so no test to run: is it built?"
}

@test "the tests that failed in a log: as ctest lists them, but those it skipped, and bats reports them, the first five, on one line" {
    cat >"$fixtures/log" <<'LOG'
 1/3 Test  #1: Report.IsTheSame ...............   Passed    0.01 sec
not ok 4 the gates run side by side
ok 5 a gate runs alone
The following tests did not run:
	 14 - Executable.ImportsNothing (Skipped)
	 15 - Executable.Off (Disabled)
The following tests FAILED:
	  2 - Tooling.run (Failed)
	  3 - Version.AgreesInTheBuildTheChangelogAndTheManPage (Timeout)
	  7 - Flush.Points (SEGFAULT)
	  9 - Write.Error (Not Run)
	 11 - Exit.Status (Failed)
LOG
    run logged_failures "$fixtures/log"
    assert_output "not ok 4 the gates run side by side; 2 - Tooling.run (Failed); 3 - Version.AgreesInTheBuildTheChangelogAndTheManPage (Timeout); 7 - Flush.Points (SEGFAULT); 9 - Write.Error (Not Run)"
    echo "100% tests passed, 0 tests failed out of 3" >"$fixtures/log"
    run logged_failures "$fixtures/log"
    refute_output
}
