#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# Every gate, run as ctest runs it on a wrong build, program, install or
# checkout handed to it (VORTIK_GATE_BUILD, VORTIK_GATE_BENCH,
# VORTIK_GATE_INSTALL, VORTIK_GATE_CHECKOUT): each must fail with the line
# of its own check, so that a check taken out of a gate fails here. A case's
# name starts with its gate's; the dist gate's cases are in dist.bats, and
# the Debian gates, which build clean roots, have none. cmake runs scripts
# (-P) alone and ctest fails, naming itself, so that no gate builds or tests
# anything but what a case gives it; ninja, which the gates run only to read
# a build's commands, is this machine's.

load assertions
load links
load needs

setup_file() {
    local folder=$BATS_FILE_TMPDIR
    linked_programs "$folder"
    c++ -fsanitize=address -o "$folder/asan" "$folder/program.cpp"
    c++ -fsanitize=undefined -o "$folder/ubsan" "$folder/program.cpp"
    printf 'int main() { return new int[4] == nullptr; }\n' >"$folder/leak.cpp"
    c++ -o "$folder/leak" "$folder/leak.cpp"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    # shellcheck source=.ci/tracked.sh
    source .ci/tracked.sh
    fixtures=$BATS_TEST_TMPDIR
    mkdir -p "$fixtures/bin"
    stand_in cmake <<EOF
case " \$* " in *" -P "*) exec $(command -v cmake) "\$@" ;; esac
echo "cmake \$*: a stand-in, which runs scripts alone" >&2
exit 1
EOF
    stand_in ctest <<'EOF'
echo "ctest $*: a stand-in, which this test does not run" >&2
exit 1
EOF
    PATH=$fixtures/bin:$PATH
}

# stand_in COMMAND: COMMAND, found on PATH before this machine's, runs the
# sh script on standard input.
stand_in() {
    {
        echo '#!/bin/sh'
        cat
    } >"$fixtures/bin/$1"
    chmod +x "$fixtures/bin/$1"
}

# build FOLDER PROGRAM [LINK [STEPS]]: a fake build in FOLDER whose vortik is
# a copy of PROGRAM, and whose cache records the link LINK, with the
# comma-separated STEPS, and the compiler Fixture-1.
build() {
    mkdir -p "$1/CMakeFiles/3.25.1"
    cp "$2" "$1/vortik"
    printf 'vortik_link_made:INTERNAL=%s\nvortik_link_steps:INTERNAL=%s\n' "${3:-}" "$(tr , ';' <<<"${4:-}")" \
        >"$1/CMakeCache.txt"
    printf 'set(CMAKE_CXX_COMPILER_ID "Fixture")\nset(CMAKE_CXX_COMPILER_VERSION "1")\n' \
        >"$1/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
}

# compiles FOLDER OPTION...: the build in FOLDER compiles main.cpp with c++
# and the OPTIONs, as ninja lists its commands.
compiles() {
    local folder=$1
    shift
    # shellcheck disable=SC2016 # ninja's variables
    printf 'rule CXX\n  command = c++ %s -o $out -c $in\nbuild main.cpp.o: CXX %s\n' "$*" "$PWD/main.cpp" \
        >"$folder/build.ninja"
}

# run_gate_file NAME [ARGUMENT...]: runs the file of the gate NAME (a cross
# gate's name is its architecture's) with the ARGUMENTs and the caller's
# variables, as ctest runs a gate: through .ci/gate, in a strict shell,
# with "NAME: " before what fail says.
run_gate_file() {
    local file
    file=$(gate_file "$1") || return
    bash .ci/gate "$1" "$file" "${@:2}"
}

# fails_with LINE NAME [ARGUMENT...]: the gate NAME, run by run_gate_file,
# fails with the line LINE, its last.
fails_with() {
    local expected=$1
    shift
    run run_gate_file "$@"
    assert_failure
    assert_line "$expected"
    assert_line --index -1 "$expected"
}

@test "bench: a benchmark that writes to standard error fails, after what it wrote" {
    cat >"$fixtures/bench" <<'EOF'
#!/bin/sh
# As bench/run: refuses a program that does not print the report, and
# otherwise passes, but with a warning.
if [ $# -gt 1 ]; then
    echo "bench/run: $2 does not print the report" >&2
    exit 1
fi
echo "bench/run: a warning" >&2
EOF
    chmod +x "$fixtures/bench"
    VORTIK_GATE_BENCH=$fixtures/bench fails_with "bench: $fixtures/bench printed the above to standard error" bench
    assert_equal "${lines[-2]}" "bench/run: a warning"
    assert_equal "${lines[-1]}" "bench: $fixtures/bench printed the above to standard error"
}

@test "clang: a build that clang++ did not compile fails" {
    build "$fixtures/clang" "$BATS_FILE_TMPDIR/dynamic"
    VORTIK_GATE_BUILD=$fixtures/clang fails_with "clang: $fixtures/clang was compiled by Fixture-1, not Clang" clang
}

@test "cross: a build linked otherwise than its row fails with the link's verdict" {
    local name row
    name=$(cross_gates | head -n 1)
    [ -n "$name" ] || fail "this release runs no cross gate"
    row=$(row_field "$name" link)
    foreign "$fixtures/foreign"
    build "$fixtures/cross" "$fixtures/foreign" dynamic "$(row_field "$name" steps)"
    if [[ $(row_field "$name" exact) == exact ]]; then
        VORTIK_GATE_BUILD=$fixtures/cross fails_with "$name: the link is dynamic; the row's is $row" "$name" "$name"
    else
        VORTIK_GATE_BUILD=$fixtures/cross fails_with "$name: the link is dynamic, weaker than the row's $row" \
            "$name" "$name"
    fi
}

@test "dynamic: a build whose program is not linked dynamic fails" {
    build "$fixtures/dynamic" "$BATS_FILE_TMPDIR/static-pie"
    VORTIK_GATE_BUILD=$fixtures/dynamic fails_with \
        "dynamic: $fixtures/dynamic/vortik is linked static-pie, not dynamic" dynamic
}

@test "format: a checkout with a badly formatted file fails" {
    needs git
    # A stand-in for clang-format-19, which the test gate lacks: it finds two
    # spaces in a row, as in the gate's samples, and nothing else.
    stand_in clang-format-19 <<'EOF'
status=0
for file; do
    case $file in -*) continue ;; esac
    if grep -q "  " "$file"; then
        echo "$file:1:4: error: code should be clang-formatted [-Wclang-format-violations]" >&2
        status=1
    fi
done
exit $status
EOF
    mkdir "$fixtures/checkout"
    echo 'int main() { return 0; }' >"$fixtures/checkout/formatted.cpp"
    echo 'int  main( ) {return 0;}' >"$fixtures/checkout/unformatted.hpp"
    track "$fixtures/checkout"
    VORTIK_GATE_CHECKOUT=$fixtures/checkout fails_with "format: the above is not as .clang-format has it" format
    assert_line "unformatted.hpp:1:4: error: code should be clang-formatted [-Wclang-format-violations]"
}

@test "install: an install without the man page fails, naming it" {
    mkdir -p "$fixtures/install/bin"
    cp "$BATS_FILE_TMPDIR/dynamic" "$fixtures/install/bin/vortik"
    VORTIK_GATE_INSTALL=$fixtures/install fails_with \
        "install: the install under $fixtures/install holds no share/man/man1/vortik.1" install
}

@test "license: a checkout with a file that names no license fails, naming it" {
    needs git
    mkdir "$fixtures/checkout"
    echo '# SPDX-License-Identifier: MIT' >"$fixtures/checkout/licensed"
    echo 'no license' >"$fixtures/checkout/notes"
    cp REUSE.toml "$fixtures/checkout/"
    track "$fixtures/checkout"
    VORTIK_GATE_CHECKOUT=$fixtures/checkout fails_with "license: no SPDX line and not in REUSE.toml: notes" license
}

@test "link: a build with a program interpreter, where c++ links a static-pie that runs, fails" {
    build "$fixtures/link" "$BATS_FILE_TMPDIR/dynamic" dynamic
    compiles "$fixtures/link" -O3
    VORTIK_GATE_BUILD=$fixtures/link fails_with \
        "link: $fixtures/link/vortik has a program interpreter, though c++ links a static-pie that runs" link
}

@test "memcheck: a program that leaks fails, with valgrind's log of it" {
    # A folder of tests, as test_folder makes one, beside the program; its
    # suite, a stand-in, runs the program once under the launcher.
    mkdir "$fixtures/memcheck"
    cp "$BATS_FILE_TMPDIR/leak" "$fixtures/memcheck/vortik"
    echo "\$VORTIK_TEST_LAUNCHER $fixtures/memcheck/vortik" | stand_in ctest
    VORTIK_GATE_BUILD=$fixtures/memcheck fails_with \
        "memcheck: valgrind found errors or leaks in 1 runs, the first above" memcheck
    assert_line --regexp '^==[0-9]+==    definitely lost: 16 bytes in 1 blocks$'
}

@test "mutants: a test build whose tests test a program of their own, not the one given them, fails" {
    # CTestTestfile.cmake: one test, which tests the build's program whatever
    # VORTIK_TEST_PROGRAM says, and, as comments, each file in tests/, as a
    # test of the real build names a script that it runs.
    mkdir "$fixtures/mutants"
    {
        find "$PWD/tests" -type f -printf '# %p\n'
        echo "add_test(report /bin/sh -c \"echo vortik tests: testing $fixtures/mutants/vortik\")"
    } >"$fixtures/mutants/CTestTestfile.cmake"
    # The package note that configuring writes, here none.
    : >"$fixtures/mutants/package_note.cpp"
    rm "$fixtures/bin/ctest"
    VORTIK_GATE_BUILD=$fixtures/mutants fails_with \
        "mutants: the suite's runs tested $fixtures/mutants/vortik, not $fixtures/mutants/programs/unchanged" mutants
}

@test "perf: the static-libstdc++ configuration's program, linked otherwise, fails its check" {
    needs /usr/bin/time
    build "$fixtures/perf/release" "$BATS_FILE_TMPDIR/dynamic"
    build "$fixtures/perf/static-libstdc++" "$BATS_FILE_TMPDIR/dynamic"
    for name in release static-libstdc++; do
        mkdir -p "$fixtures/perf/$name/stripped/bin"
        strip -o "$fixtures/perf/$name/stripped/bin/vortik" "$BATS_FILE_TMPDIR/dynamic"
    done
    VORTIK_GATE_BUILD=$fixtures/perf fails_with \
        "perf: $fixtures/perf/static-libstdc++/vortik is linked dynamic, not static-libstdc++" perf
}

@test "sanitize: a build whose program lacks either sanitizer's run-time library fails, naming that one" {
    build "$fixtures/asan" "$BATS_FILE_TMPDIR/asan"
    build "$fixtures/ubsan" "$BATS_FILE_TMPDIR/ubsan"
    VORTIK_GATE_BUILD=$fixtures/asan fails_with \
        "sanitize: $fixtures/asan/vortik does not need UndefinedBehaviorSanitizer's run-time library" sanitize
    VORTIK_GATE_BUILD=$fixtures/ubsan fails_with \
        "sanitize: $fixtures/ubsan/vortik does not need AddressSanitizer's run-time library" sanitize
}

@test "shellcheck: a checkout with a script that shellcheck finds fault with fails" {
    needs git
    # A stand-in for shellcheck, which the test gate lacks: it finds the
    # finding of the gate's samples, and nothing else.
    stand_in shellcheck <<'EOF'
status=0
for file; do
    case $file in -*) continue ;; esac
    if grep -qF '$(( $' "$file"; then
        echo "$file:2:14: note: \$/\${} is unnecessary on arithmetic variables. [SC2004]"
        status=1
    fi
done
exit $status
EOF
    mkdir "$fixtures/checkout"
    cat >"$fixtures/checkout/script" <<'EOF'
#!/bin/sh
n=1
echo "$(( $n + 1 ))"
EOF
    printf '#!/bin/sh\necho clean\n' >"$fixtures/checkout/clean"
    track "$fixtures/checkout"
    VORTIK_GATE_CHECKOUT=$fixtures/checkout fails_with "shellcheck: it finds the above in the scripts" shellcheck
    assert_line "script:2:14: note: \$/\${} is unnecessary on arithmetic variables. [SC2004]"
}

@test "static-libstdc++: a build whose program needs the shared C++ library fails" {
    build "$fixtures/static-libstdc++" "$BATS_FILE_TMPDIR/dynamic"
    VORTIK_GATE_BUILD=$fixtures/static-libstdc++ fails_with \
        "static-libstdc++: $fixtures/static-libstdc++/vortik is linked dynamic, not static-libstdc++" static-libstdc++
}

@test "test: a build that g++ did not compile fails" {
    build "$fixtures/test" "$BATS_FILE_TMPDIR/dynamic"
    VORTIK_GATE_BUILD=$fixtures/test fails_with "test: $fixtures/test was compiled by Fixture-1, not GNU" test
}

@test "tidy: a build that runs clang-tidy on nothing fails" {
    build "$fixtures/tidy" "$BATS_FILE_TMPDIR/dynamic"
    compiles "$fixtures/tidy" -O2
    VORTIK_GATE_BUILD=$fixtures/tidy fails_with \
        "tidy: the build did not run clang-tidy on main.cpp, but on: nothing" tidy
}

@test "every gate file, but those of the clean roots', has a case here named after it, and dist has dist.bats; each case names a gate" {
    local files file name named missing=() strays=()
    files=(.ci/gates/*)
    [ -f "${files[0]}" ] || fail "no gate file in .ci/gates"
    named=$(sed -n 's/^@test "\([^ :"]*\): .*/\1/p' "$BATS_TEST_FILENAME")
    for file in "${files[@]}"; do
        name=${file##*/}
        case $name in
        # Each makes clean roots of a Debian release and runs there what
        # has cases of its own: the package's checks and the other gates.
        debian-12 | debian-13 | sid | debian-13-host) continue ;;
        dist)
            grep -q '^@test ' tests/tooling/dist.bats || missing+=("$file (tests/tooling/dist.bats)")
            continue
            ;;
        esac
        grep -qxF -- "$name" <<<"$named" || missing+=("$file")
    done
    for name in $named; do
        [[ -f .ci/gates/$name ]] || strays+=("$name")
    done
    ((${#missing[@]} == 0)) || fail "no case runs on a wrong input the gate files ${missing[*]}"
    ((${#strays[@]} == 0)) || fail "cases named after no gate file: ${strays[*]}"
}

@test "a check's verdict is read by an assignment of its own, never inside a command's words, where its failure would be lost" {
    local files read lost
    mapfile -t files < <(find .ci -type f)
    read=$(grep -HnE '\$\((check|hold)_' "${files[@]}")
    [ -n "$read" ] || fail "no check's verdict is read in .ci"
    lost=$(grep -Ev '^[^:]*:[0-9]+:[[:space:]]*[A-Za-z_][A-Za-z0-9_]*=\$\((check|hold)_' <<<"$read") || true
    [ -z "$lost" ] || fail "$lost"
}

@test "no script pipes into grep -q, whose exit at the first match can end the writer by SIGPIPE and, under pipefail, fail the test" {
    local files piped
    mapfile -t files < <(find .ci cmake bench tests/tooling -type f)
    [ "${#files[@]}" -gt 0 ] || fail "no script in .ci, cmake, bench or tests/tooling"
    piped=$(grep -HnE '\|[[:space:]]*grep[[:space:]]+-[A-Za-z]*q' "${files[@]}") || true
    [ -z "$piped" ] || fail "$piped"
}
