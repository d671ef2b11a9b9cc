#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# CI's own verdicts, from .ci/lib.sh, on fixtures that are known to be right
# or wrong: the gates and their packages, the architectures table, the link
# verdict, the checks of what a build made and what a test run tested, and
# which files the license and shellcheck gates take.

load links

setup_file() {
    # A program for each link, and one with libstdc++ linked in but libgcc_s
    # shared, which is no static-libstdc++ program.
    local folder=$BATS_FILE_TMPDIR
    linked_programs "$folder"
    c++ -fPIE -pie -static-libstdc++ -o "$folder/libgcc_s-shared" "$folder/program.cpp"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/lib.sh
    source .ci/lib.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates"
    architectures_table=$fixtures/architectures
    host=$(dpkg --print-architecture)
    # The tests hold on any release: this one is Debian 12 to them.
    # shellcheck disable=SC2317 # called by the library
    this_release() { echo 12; }
    cat >"$architectures_table" <<EOF
# A comment, then the releases.
# releases: 12 13
$host  host-linux-gnu   host   release static-pie  static-pie,gc-sections  static-pie  release static-pie  static-pie,gc-sections,lld  static-pie
armhf  arm-linux-gnueabihf  arm  release static-libstdc++  static-libstdc++,gc-sections  static  release static-libstdc++  static-libstdc++,gc-sections  static

sh4    sh4-linux-gnu    sh4    port - -  -  port static-libstdc++  static-libstdc++,gc-sections  -  # Debian 12 cannot run it
EOF
}

# gate NAME ORDER RUNS [PACKAGES]: writes the gate file NAME.
gate() {
    {
        echo "# The gate $1."
        [[ -z ${4:-} ]] || echo "# packages: $4"
        echo "# order: $2"
        echo "# runs: $3"
        echo "echo the gate $1 ran"
    } >"$gates/$1"
}

@test "fail: one line after the caller's prefix, exit 1; a usage check that fails exits 2" {
    fail_prefix="mutants: " run fail "no mutant" "was run"
    [ "$status" -eq 1 ]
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

@test "the packages: @build and @tests expanded, a row's cross compiler added, none for a file that declares none" {
    gate plain 10 "by default" "@build @tests extra"
    gate cross 20 "by default" "qemu-user"
    gate bare 30 "by default"
    run gate_packages plain
    [ "$status" -eq 0 ]
    [ "$output" = "$(tr ' ' '\n' <<<"$build_packages"; test_packages; echo extra)" ]
    run gate_packages armhf
    [ "$output" = "qemu-user
g++-arm-linux-gnueabihf" ]
    run gate_packages bare
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    run run_gate bare
    [ "$status" -eq 0 ]
    [ "$output" = "the gate bare ran" ]
}

@test ".ci/test-packages is read as one package name a line, and a line that is not one fails, naming the file" {
    run test_packages
    [ "$status" -eq 0 ]
    [[ $output == *libgtest-dev* && $output != *"#"* ]]
    test_packages_list=$fixtures/test-packages
    while IFS='|' read -r list expected; do
        printf '%b' "$list" >"$test_packages_list"
        run test_packages
        if [[ $expected == *: ]]; then
            [ "$status" -ne 0 ] && [ "${output##*$'\n'}" = "$test_packages_list: ${expected%:}" ]
        else
            [ "$status" -eq 0 ] && [ "$output" = "$(printf '%b' "$expected")" ]
        fi || {
            echo "'$list': status $status, output '$output', not '$expected'"
            return 1
        }
    done <<'EOF'
# The list.\nstrace\nlibc-l10n|strace\nlibc-l10n
# The list.\ng++\nlibstdc++6\nlibc6.1|g++\nlibstdc++6\nlibc6.1
strace\nno-newline-at-the-end|strace\nno-newline-at-the-end
# The list.\nrun test\nstrace|the line 'run test' is not one Debian package name:
strace # for the tests\n|the line 'strace # for the tests' is not one Debian package name:
  # an indented comment\nstrace\n|the line '  # an indented comment' is not one Debian package name:
strace\n\nbats\n|the line '' is not one Debian package name:
Strace\n|the line 'Strace' is not one Debian package name:
# Only comments.\n|no line names a package:
EOF
}

@test "no gate types the build's tools by hand: @build or @build-tools stand for them" {
    local file word typed=()
    for file in .ci/gates/*; do
        for word in $(gate_field "$file" packages); do
            [[ " $build_packages " == *" $word "* ]] && typed+=("${file##*/}: $word")
        done
    done
    [ "${#typed[@]}" -eq 0 ] || {
        printf '%s\n' "${typed[@]}"
        return 1
    }
    [ "$(package_words @build)" = "$(package_words g++ @build-tools)" ]
}

@test "the README's install line installs the packages of the test gate, which runs the README's test command" {
    local line readme expected
    # shellcheck disable=SC2016 # sed's own $
    line=$(sed -n '/^```sh$/,/^```$/p' README.md | grep -o 'apt-get install [^&]*' | head -n 1)
    [ -n "$line" ] || {
        echo "README.md has no apt-get install line in an sh block"
        return 1
    }
    readme=$(tr ' ' '\n' <<<"${line#apt-get install }" | grep -v -e '^-' -e '^$' | sort)
    # shellcheck disable=SC2046 # the packages line's words
    expected=$(package_words $(gate_field .ci/gates/test packages) | sort)
    [ "$readme" = "$expected" ] || {
        echo "README.md's install line lacks: $(comm -13 <(echo "$readme") <(echo "$expected") | paste -sd ' ')"
        echo "and has more: $(comm -23 <(echo "$readme") <(echo "$expected") | paste -sd ' ')"
        return 1
    }
}

@test "missing packages: only those not installed, each once" {
    gate one 10 "by default" "bash definitely-not-a-package-here"
    gate two 20 "by default" "definitely-not-a-package-here"
    run missing_packages one two
    [ "$status" -eq 0 ]
    [ "$output" = definitely-not-a-package-here ]
}

@test "missing packages: installed only where a line of dpkg's status says so exactly" {
    declare -A statuses=() expected=()
    local package status verdict
    while IFS='|' read -r package status verdict; do
        statuses[$package]=$status
        [[ $verdict == installed ]] || expected[$package]=1
    done <<'EOF'
plain|install ok installed|installed
held|hold ok installed|installed
two-architectures|deinstall ok config-files\ninstall ok installed|installed
removed|deinstall ok config-files|missing
to-be-removed|deinstall ok installed|missing
to-be-purged|purge ok installed|missing
purged|unknown ok not-installed|missing
half|install ok half-installed|missing
unpacked|install ok unpacked|missing
broken|install reinstreq installed|missing
never-known||missing
EOF
    # shellcheck disable=SC2317 # called by missing_packages
    package_status() {
        [[ -z ${statuses[$1]} ]] || printf '%b\n' "${statuses[$1]}"
    }
    gate all 10 "by default" "${!statuses[*]}"
    run missing_packages all
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf '%s\n' "${!expected[@]}" | sort)" ] || {
        echo "missing: $output"
        echo "expected: $(printf '%s\n' "${!expected[@]}" | sort)"
        return 1
    }
}

@test "a gate whose commands are not on PATH fails before it runs, naming them" {
    gate needy 10 "by default"
    sed -i '1a # commands: bash no-such-command' "$gates/needy"
    run run_gate needy
    [ "$status" -ne 0 ]
    [[ $output == "needy: not on PATH ("*"): no-such-command" ]]
}

@test "a checkout or a temporary folder that the gates cannot use fails at once, naming it" {
    TMPDIR=$fixtures/none run preflight
    [ "$status" -ne 0 ]
    [[ $output == "the temporary folder $fixtures/none (\$TMPDIR, or /tmp) is missing or cannot be written" ]]
    mkdir -p "$fixtures/a checkout"
    cd "$fixtures/a checkout"
    run preflight
    [ "$status" -ne 0 ]
    [[ $output == *"holds white space"* ]]
}

@test "a gate ends at its first failing command" {
    printf '# order: 1\n# runs: by default\nfalse\necho after\n' >"$gates/failing"
    run run_gate failing
    [ "$status" -ne 0 ]
    [ -z "$output" ]
}

@test "the architectures: each field by its name, each release's own columns, the newest for a release without one" {
    local name field release expected failed=0
    while read -r name field release expected; do
        [[ $release == - ]] && release=''
        [[ $expected == '""' ]] && expected=''
        run row_field "$name" "$field" "$release"
        [[ $status -eq 0 && $output == "$expected" ]] || {
            echo "row_field $name $field '$release': status $status, '$output', not '$expected'"
            failed=1
        }
    done <<'EOF'
armhf  name     12  armhf
armhf  triplet  12  arm-linux-gnueabihf
armhf  qemu     12  arm
armhf  status   12  release
armhf  link     12  static-libstdc++
armhf  steps    12  static-libstdc++,gc-sections
armhf  archive  12  static
armhf  column   12  12
armhf  exact    12  exact
armhf  reason   12  ""
sh4    link     12  -
sh4    archive  12  -
sh4    link     13  static-libstdc++
sh4    reason   12  Debian 12 cannot run it
EOF
    run row_field "$host" steps 13
    [ "$output" = static-pie,gc-sections,lld ]
    run row_field "$host" steps ""
    [ "$output" = static-pie,gc-sections,lld ]
    run row_field "$host" exact ""
    [ "$output" = newest ]
    run row_field "$host" column ""
    [ "$output" = 13 ]
    run row_field armhf kernel 12
    [ "$status" -ne 0 ]
    [[ $output == *"no field 'kernel' in a row" ]]
    run row_field armh link 12
    [ "$status" -ne 0 ]
    [[ $output == *"no row armh" ]]
    gate cross 20 "by default" qemu-user
    run gate_packages sh4
    [ "$output" = qemu-user ]
    ((failed == 0))
}

@test "a release that cannot run an architecture runs no gate for it" {
    gate cross 20 "by default"
    run cross_gates
    [ "$status" -eq 0 ]
    [ "$output" = armhf ]
    this_release() { echo 13; }
    run cross_gates
    [ "$output" = "armhf
sh4" ]
}

@test "a row is found by its whole name: not by the beginning of another's, nor as a pattern" {
    local name field expected failed=0
    cat >>"$architectures_table" <<'EOF'
ppc64el  powerpc64le-linux-gnu  ppc64le  release dynamic gc-sections -  release dynamic gc-sections,lld -  # little-endian
ppc64    powerpc64-linux-gnu    ppc64    port - - -  port dynamic gc-sections -  # Debian 12 cannot build ppc64
EOF
    while read -r name field expected; do
        run row_field "$name" "$field" 12
        [[ $output == "$expected" ]] || {
            echo "row_field $name $field 12: status $status, '$output', not '$expected'"
            failed=1
        }
    done <<EOF
ppc64    triplet  powerpc64-linux-gnu
ppc64    link     -
ppc64    reason   Debian 12 cannot build ppc64
ppc64el  triplet  powerpc64le-linux-gnu
ppc64el  reason   little-endian
ppc.*    link     $architectures_table: no row ppc.*
EOF
    ((failed == 0))
    run gate_file ppc
    [ "$status" -ne 0 ]
    gate cross 20 "by default"
    run cross_gates
    [ "$output" = "armhf
ppc64el" ]
}

@test "a row of the wrong shape fails every lookup, naming the row" {
    sed -i 's/static-libstdc++,gc-sections  static  release/static-libstdc++, gc-sections  static  release/' "$architectures_table"
    run row_field "$host" link 12
    [ "$status" -ne 0 ]
    [[ $output == *"the row 'armhf "*"' has 12 columns, not 11" ]]
    gate cross 20 "by default"
    run default_gates
    [ "$status" -ne 0 ]
}

@test "a table without its releases line fails" {
    sed -i '/^# releases:/d' "$architectures_table"
    run row_field armhf link 12
    [ "$status" -ne 0 ]
    [[ $output == *"no line '# releases: N...'" ]]
}

@test "the link verdict on a release's own column: the row's link and steps exactly" {
    while read -r made steps exact expected message; do
        run link_verdict armhf "$made" "$steps" static-libstdc++ static-libstdc++,gc-sections "$exact"
        [ "$status" -eq "$expected" ] || {
            echo "$made $steps $exact: status $status, not $expected: $output"
            return 1
        }
        [[ $output == *"$message"* ]] || {
            echo "$made $steps $exact: '$output' lacks '$message'"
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
    [ "$status" -eq 0 ]
    [[ $output == *"armhf: vortik is linked static-libstdc++, with the steps: static-libstdc++,gc-sections"* ]]
    echo 'CMAKE_BUILD_TYPE:STRING=Release' >"$fixtures/build/CMakeCache.txt"
    run hold_link "$fixtures/build" armhf
    [ "$status" -ne 0 ]
    [[ $output == *"records no link" ]]
}

@test "the link of an executable, as the dynamic, static-libstdc++ and link gates check it" {
    for link in static-pie static static-libstdc++ dynamic; do
        run link_of "$BATS_FILE_TMPDIR/$link"
        [ "$output" = "$link" ]
    done
    run link_of "$BATS_FILE_TMPDIR/libgcc_s-shared"
    [ "$output" = dynamic ]
    run check_link dynamic "$BATS_FILE_TMPDIR/static-libstdc++" dynamic
    [ "$status" -ne 0 ]
    [[ $output == "dynamic: $BATS_FILE_TMPDIR/static-libstdc++ is linked static-libstdc++, not dynamic" ]]
    run check_link static-libstdc++ "$BATS_FILE_TMPDIR/dynamic" static-libstdc++
    [ "$status" -ne 0 ]
    run check_link static-libstdc++ "$BATS_FILE_TMPDIR/static-libstdc++" static-libstdc++
    [ "$status" -eq 0 ]
}

# foreign FILE: a copy of the dynamic program, FILE, that says it is for
# SPARC, a machine that no gate runs on: e_machine, at byte 18, in the
# program's own byte order.
foreign() {
    cp "$BATS_FILE_TMPDIR/dynamic" "$1"
    printf '\x02\x00' | dd of="$1" bs=1 seek=18 conv=notrunc status=none
}

@test "a cross gate's program must be for another machine than the host's" {
    run check_cross_build arm64 "$BATS_FILE_TMPDIR/dynamic"
    [ "$status" -ne 0 ]
    [ "$output" = "arm64: $BATS_FILE_TMPDIR/dynamic was built for the host ($(elf_machine "$BASH")), not by the cross compiler" ]
    foreign "$fixtures/foreign"
    run check_cross_build arm64 "$fixtures/foreign"
    [ "$status" -eq 0 ]
    [ "$output" = "arm64: $fixtures/foreign is built for Sparc" ]
    echo 'not a program' >"$fixtures/text"
    run check_cross_build arm64 "$fixtures/text"
    [ "$status" -ne 0 ]
    [ "$output" = "arm64: $fixtures/text is not an executable that readelf can read" ]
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
        [[ $output == "$expected" ]] || {
            printf 'the launcher "%s" on %s:\nexpected: %s\nbut got:  %s\n' "$launcher" "$program" \
                "$expected" "$output" >&2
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

@test "memcheck's program must be dynamic, which valgrind can check" {
    local link
    for link in static-pie static static-libstdc++; do
        run check_memcheck_link "$BATS_FILE_TMPDIR/$link"
        [ "$status" -ne 0 ]
        [ "$output" = "memcheck: $BATS_FILE_TMPDIR/$link is linked $link; valgrind checks a dynamic program" ]
    done
    run check_memcheck_link "$BATS_FILE_TMPDIR/dynamic"
    [ "$status" -eq 0 ]
}

@test "the sanitize gate's check refuses a program without the sanitizers' libraries" {
    run needs_library "$BATS_FILE_TMPDIR/dynamic" libasan.so
    [ "$status" -ne 0 ]
    run needs_library "$BATS_FILE_TMPDIR/dynamic" libstdc++.so
    [ "$status" -eq 0 ]
}

@test "the compiler and compile options that the test, clang and link gates check" {
    mkdir -p "$fixtures/build/CMakeFiles/3.25.1"
    printf 'set(CMAKE_CXX_COMPILER_ID "Clang")\nset(CMAKE_CXX_COMPILER_VERSION "14.0.6")\n' \
        >"$fixtures/build/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
    # shellcheck disable=SC2016 # ninja's variables, for ninja to expand
    printf '%s\n' 'rule CXX_COMPILER' '  command = c++ $FLAGS -o $out -c $in' \
        'build main.o: CXX_COMPILER main.cpp' '  FLAGS = -O3 -DNDEBUG -Werror=vla -Wall' \
        >"$fixtures/build/build.ninja"
    run check_compiler clang "$fixtures/build" Clang
    [ "$status" -eq 0 ]
    run check_compiler test "$fixtures/build" GNU
    [ "$status" -ne 0 ]
    [ "$output" = "test: $fixtures/build was compiled by Clang-14.0.6, not GNU" ]
    run check_compile_option link "$fixtures/build" -O3
    [ "$status" -eq 0 ]
    run check_compile_option test "$fixtures/build" -Werror
    [ "$status" -ne 0 ]
    [ "$output" = "test: $fixtures/build compiles without -Werror" ]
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

@test "a suite's report must count tests that ran and show the program it must test" {
    report "$fixtures/good" "run vortik tests: testing /p under qemu-arm -L /usr/x" \
        "run vortik tests: testing /p under qemu-arm -L /usr/x" "run no program"
    run check_suite_report "$fixtures/good" "/p under qemu-arm -L /usr/x"
    [ "$status" -eq 0 ]
    [ "$output" = "$fixtures/good: 3 tests ran, testing /p under qemu-arm -L /usr/x" ]
    run check_suite_report "$fixtures/good" /p
    [ "$status" -ne 0 ]
    [[ $output == *"the tests tested /p under qemu-arm -L /usr/x, not /p" ]]

    report "$fixtures/none" "notrun vortik tests: testing /p"
    run check_suite_report "$fixtures/none" /p
    [ "$status" -ne 0 ]
    [[ $output == *"ctest's report counts no test that ran" ]]

    report "$fixtures/two" "run vortik tests: testing /p" "run vortik tests: testing /other"
    run check_suite_report "$fixtures/two" /p
    [ "$status" -ne 0 ]

    report "$fixtures/failing" "run vortik tests: testing /p" "fail vortik tests: testing /p"
    run check_suite_report "$fixtures/failing" /p
    [ "$status" -ne 0 ]
    [[ $output == *"ctest's report counts 1 of 2 tests failed" ]]
    run failed_tests "$fixtures/good/ctest.xml"
    [ -z "$output" ]
    # As ctest writes them: indented, with GoogleTest's parameter after the name.
    printf '\t<testcase name="%s" classname="%s" time="0.1" status="%s">\n' \
        "Edges.HoldsTheGraphInOrder" "Edges.HoldsTheGraphInOrder" fail \
        "Runs/Error.Reported/close_fails  # GetParam() = close_fails" "Runs/Error.Reported/close_fails" fail \
        "Report.IsTheSame" "Report.IsTheSame" run >"$fixtures/failing/ctest.xml"
    run failed_tests "$fixtures/failing/ctest.xml"
    [ "$output" = "Edges.HoldsTheGraphInOrder
Runs/Error.Reported/close_fails" ]

    run check_suite_report "$fixtures/missing" /p
    [ "$status" -ne 0 ]
    [[ $output == *"ctest wrote no report"* ]]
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
    [ "$status" -ne 0 ]
    [ "$output" = "$fixtures: 2 of 3 tests failed, their output above: Runs.A Runs.B" ]
    printf '%s\n' "${cases[@]}" >"$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    [ "$output" = "$fixtures: 7 of 7 tests failed, their output above: Runs.A Runs.B Runs.C Runs.D Runs.E and 2 more" ]
    echo '<testsuite name="vortik" tests="0"></testsuite>' >"$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    [ "$status" -ne 0 ]
    [ "$output" = "$fixtures: ctest failed, but its report names no test that failed (above)" ]
    rm "$fixtures/ctest.xml"
    run suite_failure "$fixtures"
    [ "$status" -ne 0 ]
    [ "$output" = "$fixtures: ctest failed before it wrote a report (above)" ]
}

@test "a release gate run without root fails at once, saying that it needs root" {
    local copy as_user=()
    # A copy of what the release script reads first, in a folder that any
    # user can read; as root, run as nobody.
    copy=$(mktemp -d "${TMPDIR:-/tmp}/vortik-root-check.XXXXXX")
    mkdir "$copy/.ci" "$copy/cmake"
    cp .ci/debian-release .ci/lib.sh "$copy/.ci/"
    cp cmake/build-facts.sh "$copy/cmake/"
    chmod -R a+rX "$copy"
    ((EUID != 0)) || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    run "${as_user[@]}" "$copy/.ci/debian-release" bookworm
    rm -rf "$copy"
    [ "$status" -eq 1 ]
    [ "$output" = "debian-release: needs root, to make the clean roots and run them; run it as root" ]
}

@test "the source package may hold only what git tracks" {
    mkdir -p "$fixtures/vortik-0.1.0/build"
    cp main.cpp "$fixtures/vortik-0.1.0/"
    printf 'README.md\nmain.cpp\n' >"$fixtures/tracked"
    tar -cf "$fixtures/clean.tar" -C "$fixtures" vortik-0.1.0/main.cpp
    run untracked_packed "$fixtures/clean.tar" "$fixtures/tracked"
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    touch "$fixtures/vortik-0.1.0/build/CMakeCache.txt"
    tar -cf "$fixtures/built.tar" -C "$fixtures" vortik-0.1.0
    run untracked_packed "$fixtures/built.tar" "$fixtures/tracked"
    [ "$output" = build/CMakeCache.txt ]
}

@test "the source package check fails on a package it cannot list or that holds no file, and on no tracked file" {
    mkdir -p "$fixtures/vortik-0.1.0"
    printf 'main.cpp\n' >"$fixtures/tracked"
    run untracked_packed "$fixtures/missing.tar" "$fixtures/tracked"
    [ "$status" -ne 0 ]
    [[ $output == *"the source package $fixtures/missing.tar cannot be listed (above)" ]]
    tar -cf "$fixtures/folders.tar" -C "$fixtures" vortik-0.1.0
    run untracked_packed "$fixtures/folders.tar" "$fixtures/tracked"
    [ "$status" -ne 0 ]
    [ "$output" = "the source package $fixtures/folders.tar holds no file" ]
    cp main.cpp "$fixtures/vortik-0.1.0/"
    tar -cf "$fixtures/clean.tar" -C "$fixtures" vortik-0.1.0
    : >"$fixtures/tracked"
    run untracked_packed "$fixtures/clean.tar" "$fixtures/tracked"
    [ "$status" -ne 0 ]
    [ "$output" = "the list of the tracked files, $fixtures/tracked, is empty" ]
}

@test "the packages that debian/control marks <!nocheck>, with or without a version" {
    printf 'Build-Depends: debhelper-compat (= 13),\n cmake (>= 3.25),\n libgtest-dev <!nocheck>,\n strace (>= 6) <!nocheck>,\n' \
        >"$fixtures/control"
    run nocheck_packages "$fixtures/control"
    [ "$output" = "libgtest-dev
strace" ]
}

@test "the tidy gate's check: the sources whose compile command runs clang-tidy, not those of another" {
    mkdir -p "$fixtures/build"
    # As CMake 3.25 writes it, clang-tidy in the rule; newer CMake puts it in
    # a variable of the build statement, which ninja expands alike.
    cat >"$fixtures/build/build.ninja" <<'EOF'
rule CXX_TIDIED
  command = /usr/bin/cmake -E __run_co_compile --tidy="clang-tidy;--extra-arg-before=--driver-mode=g++" --source=$in -- /usr/bin/clang++ -o $out -c $in
rule CXX
  command = $CODE_CHECK/usr/bin/clang++ -o $out -c $in
build CMakeFiles/vortik.dir/main.cpp.o: CXX_TIDIED /src/main.cpp
build tests/child.cpp.o: CXX /src/tests/child.cpp
build other.o: CXX /src/other.cpp
  CODE_CHECK = /usr/bin/cmake -E __run_co_compile --tidy="clang-tidy" --source=/src/other.cpp --$ 
EOF
    run tidied_sources "$fixtures/build"
    [ "$status" -eq 0 ]
    [ "$output" = "/src/main.cpp
/src/other.cpp" ]
    sed -i 's|main.cpp.o: CXX_TIDIED /src/main.cpp|main.cpp.o: CXX /src/main.cpp|' "$fixtures/build/build.ninja"
    run tidied_sources "$fixtures/build"
    [ "$output" = /src/other.cpp ]
    rm "$fixtures/build/build.ninja"
    run tidied_sources "$fixtures/build"
    [ "$status" -ne 0 ]
}

@test "the install gate's check: the program and its man page under the prefix" {
    mkdir -p "$fixtures/prefix/bin" "$fixtures/prefix/share/man/man1"
    echo program >"$fixtures/prefix/bin/vortik"
    chmod 755 "$fixtures/prefix/bin/vortik"
    run check_installed "$fixtures/prefix"
    [ "$status" -ne 0 ]
    [ "$output" = "install: the install under $fixtures/prefix holds no share/man/man1/vortik.1" ]
    echo '.TH VORTIK 1' >"$fixtures/prefix/share/man/man1/vortik.1"
    run check_installed "$fixtures/prefix"
    [ "$status" -eq 0 ]
}

@test "the install gate's check on near misses: a folder, a file that cannot run or is empty, the wrong section" {
    local edit expected prefix=$fixtures/prefix failed=0
    while IFS='|' read -r edit expected; do
        rm -rf "$prefix"
        mkdir -p "$prefix/bin" "$prefix/share/man/man1"
        echo program >"$prefix/bin/vortik"
        chmod 755 "$prefix/bin/vortik"
        echo '.TH VORTIK 1' >"$prefix/share/man/man1/vortik.1"
        (cd "$prefix" && eval "$edit")
        run check_installed "$prefix"
        [[ $output == "${expected//PREFIX/$prefix}" ]] || {
            echo "after '$edit': '$output', not '$expected'"
            failed=1
        }
    done <<'EOF'
true|
rm bin/vortik && mkdir bin/vortik|install: the install under PREFIX holds no bin/vortik
chmod 644 bin/vortik|install: PREFIX/bin/vortik is not executable
: >bin/vortik|install: PREFIX/bin/vortik is empty
: >share/man/man1/vortik.1|install: PREFIX/share/man/man1/vortik.1 is empty
mkdir share/man/man8 && mv share/man/man1/vortik.1 share/man/man8/|install: the install under PREFIX holds no share/man/man1/vortik.1
mv share/man/man1/vortik.1 share/man/man1/vortik.8|install: the install under PREFIX holds no share/man/man1/vortik.1
EOF
    ((failed == 0))
}

@test "the mutants verdict: the unchanged program passes, every mutant fails a test" {
    printf 'unchanged passed\nreport_byte_changed failed Report.A Report.B\nflush_moved failed Report.C\n' \
        >"$fixtures/results"
    run mutants_verdict "$fixtures/results"
    [ "$status" -eq 0 ]
    [[ $output == *"report_byte_changed        Report.A Report.B"* ]]

    printf 'unchanged failed Report.A\nflush_moved failed Report.C\n' >"$fixtures/results"
    run mutants_verdict "$fixtures/results"
    [ "$status" -ne 0 ]
    [[ $output == *"the suite fails on the unchanged main.cpp, built as the mutants are: Report.A"* ]]

    printf 'unchanged passed\nflush_moved passed\n' >"$fixtures/results"
    run mutants_verdict "$fixtures/results"
    [ "$status" -ne 0 ]
    [[ $output == *"flush_moved                NONE: the suite passes"* ]]

    printf 'unchanged passed\nflush_moved failed\n' >"$fixtures/results"
    run mutants_verdict "$fixtures/results"
    [ "$status" -ne 0 ]
    [[ $output == *"flush_moved                NONE: ctest failed, but no test did"* ]]

    printf 'unchanged passed\n' >"$fixtures/results"
    run mutants_verdict "$fixtures/results"
    [ "$status" -ne 0 ]
    [[ $output == *"no mutant was run" ]]
}

@test "memcheck's findings: the logs with an error or a leak" {
    mkdir -p "$fixtures/logs"
    echo '==1== ERROR SUMMARY: 0 errors from 0 contexts' >"$fixtures/logs/1.log"
    echo '==2== ERROR SUMMARY: 2 errors from 1 contexts' >"$fixtures/logs/2.log"
    printf '==3==    definitely lost: 16 bytes in 1 blocks\n==3== ERROR SUMMARY: 0 errors\n' >"$fixtures/logs/3.log"
    run valgrind_findings "$fixtures/logs"
    [ "$output" = "$fixtures/logs/2.log
$fixtures/logs/3.log" ]
}

@test "memcheck's findings fail on a folder without a log or with a log that cannot be read" {
    mkdir -p "$fixtures/logs"
    run valgrind_findings "$fixtures/logs"
    [ "$status" -ne 0 ]
    [ "$output" = "memcheck: no valgrind log in $fixtures/logs" ]
    echo '==1== ERROR SUMMARY: 0 errors from 0 contexts' >"$fixtures/logs/1.log"
    run valgrind_findings "$fixtures/logs"
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    mkdir "$fixtures/logs/2.log"
    run valgrind_findings "$fixtures/logs"
    [ "$status" -ne 0 ]
    [[ $output == *"memcheck: the valgrind logs in $fixtures/logs cannot be read (above)" ]]
}

@test "the license gate's files: those with no SPDX line and not in REUSE.toml" {
    cd "$fixtures"
    printf '[[annotations]]\npath = ["data.json"]\nSPDX-License-Identifier = "MIT"\n' >REUSE.toml
    echo '# SPDX-License-Identifier: MIT' >licensed.sh
    echo '{}' >data.json
    echo 'nothing' >bare.txt
    echo 'MIT License' >LICENSE
    run unlicensed licensed.sh data.json bare.txt LICENSE
    [ "$output" = bare.txt ]
}

@test "the license gate's near misses: another license, a line too late, a path that is part of a REUSE.toml path" {
    local verdict file text actual failed=0
    cd "$fixtures"
    mkdir -p "a folder" folder docs
    cat >REUSE.toml <<'EOF'
[[annotations]]
path = ["data.json", "a folder/b.json", "docs/x.json"]
SPDX-License-Identifier = "MIT"

[[annotations]]
path = "gpl.json"
SPDX-License-Identifier = "GPL-2.0-only"
EOF
    while IFS='|' read -r verdict file text; do
        printf '%b\n' "$text" >"$file"
        actual=$(unlicensed "$file")
        [[ $actual == "$file" ]] && actual=unlicensed || actual=${actual:-licensed}
        [[ $actual == "$verdict" ]] || {
            echo "$file: $actual, not $verdict"
            failed=1
        }
    done <<'EOF'
licensed|plain.sh|# SPDX-License-Identifier: MIT
licensed|page.md|<!-- SPDX-License-Identifier: MIT -->
licensed|code.c|/* SPDX-License-Identifier: MIT */
licensed|third.sh|#!/bin/sh\n# shellcheck shell=sh\n# SPDX-License-Identifier: MIT
unlicensed|fourth.sh|#!/bin/sh\n# shellcheck shell=sh\n#\n# SPDX-License-Identifier: MIT
unlicensed|mit-0.sh|# SPDX-License-Identifier: MIT-0
unlicensed|gpl.sh|# SPDX-License-Identifier: GPL-2.0-only
unlicensed|dual.sh|# SPDX-License-Identifier: MIT OR Apache-2.0
licensed|data.json|{}
licensed|a folder/b.json|{}
unlicensed|folder/b.json|{}
unlicensed|a|{}
unlicensed|docs/x|{}
unlicensed|docs/x.json.orig|{}
unlicensed|gpl.json|{}
EOF
    ((failed == 0))
}

@test "the shellcheck gate's files: every #! script and every sourced file, whatever its #! line" {
    cd "$fixtures"
    mkdir -p debian
    printf '#!/usr/bin/env bash\n# shellcheck source=lib.sh\nsource lib.sh\n' >env-bash
    printf '#!/bin/bash -eu\ntrue\n' >bash-with-options
    printf '#!/bin/sh\ntrue\n' >plain-sh
    printf '#!/usr/bin/env bats\n' >tests.bats
    printf '# shellcheck shell=bash\nlibrary=1\n' >lib.sh
    printf '#!/usr/bin/make -f\n' >debian/rules
    echo 'not a script' >notes.txt
    run shell_scripts env-bash bash-with-options plain-sh tests.bats lib.sh debian/rules notes.txt
    [ "$status" -eq 0 ]
    [ "$output" = "env-bash
bash-with-options
plain-sh
tests.bats
lib.sh" ]

    printf '#!/usr/bin/python3\n' >tool
    run shell_scripts env-bash lib.sh tool
    [ "$status" -ne 0 ]
    [[ $output == "tool starts with #! and is neither a shell script nor named in not_shell" ]]

    printf 'library=1\n' >lib.sh
    run shell_scripts env-bash lib.sh
    [ "$status" -ne 0 ]
    [[ $output == "lib.sh is sourced by a shell script, but is not one itself"* ]]
}
@test "the shellcheck gate's files: every gate file whatever its first lines, and none of no file" {
    cd "$fixtures"
    printf '# order: 1\ntrue\n' >"$gates/bare"
    printf '#!/bin/sh\ntrue\n' >"$gates/sh"
    printf '# shellcheck shell=bash\ntrue\n' >lib.sh
    run shell_scripts "$gates/bare" "$gates/sh" lib.sh
    [ "$status" -eq 0 ]
    [ "$output" = "$gates/bare
$gates/sh
lib.sh" ]

    # Given no file, it reads no standard input for the sourced files.
    run shell_scripts <<<"# shellcheck source=elsewhere.sh"
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    echo 'not a script' >notes.txt
    run shell_scripts notes.txt <<<"# shellcheck source=elsewhere.sh"
    [ "$status" -eq 0 ]
    [ -z "$output" ]

    # A directive after the first comment lines, as a document quotes it,
    # makes no script.
    printf '<!-- a document -->\n# shellcheck shell=bash\n' >notes.md
    printf '# shellcheck shell=bash\n# SPDX-License-Identifier: MIT\n' >late.sh
    printf '# A library.\n# shellcheck shell=bash\ntrue\n' >second.sh
    printf 'true\n# shellcheck shell=bash\n' >after.sh
    run shell_scripts notes.md late.sh second.sh after.sh
    [ "$status" -eq 0 ]
    [ "$output" = "late.sh
second.sh" ]
}

@test "every configuration but cross, which is given its folder, has a build preset of its name" {
    local configure build
    configure=$(cmake --list-presets=configure | sed -n 's/^  "\([^"]*\)".*/\1/p' | grep -vx cross | sort)
    build=$(cmake --list-presets=build | sed -n 's/^  "\([^"]*\)".*/\1/p' | sort)
    [ -n "$configure" ]
    [ "$configure" = "$build" ]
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
