#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# The gates that check what they are given, each run as .ci/run runs it on
# a wrong build or program handed to it (VORTIK_GATE_BUILD, VORTIK_GATE_BENCH):
# each must fail with the line of its own check. cmake, ctest and ninja are
# stand-ins that fail, naming themselves, so that no gate builds or tests
# anything here.

load links
load needs

setup_file() {
    local folder=$BATS_FILE_TMPDIR
    linked_programs "$folder"
    c++ -fsanitize=address -o "$folder/asan" "$folder/program.cpp"
    c++ -fsanitize=undefined -o "$folder/ubsan" "$folder/program.cpp"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    fixtures=$BATS_TEST_TMPDIR
    mkdir -p "$fixtures/bin"
    for tool in cmake ctest ninja; do
        printf '#!/bin/sh\necho "%s $*: a stand-in, which this test does not run" >&2\nexit 1\n' "$tool" \
            >"$fixtures/bin/$tool"
        chmod +x "$fixtures/bin/$tool"
    done
    PATH=$fixtures/bin:$PATH
}

# build FOLDER PROGRAM [LINK]: a fake build in FOLDER whose vortik is a
# copy of PROGRAM, and whose cache records the link LINK and the compiler
# Fixture-1.
build() {
    mkdir -p "$1/CMakeFiles/3.25.1"
    cp "$2" "$1/vortik"
    printf 'vortik_link_made:INTERNAL=%s\nvortik_link_steps:INTERNAL=%s\n' "${3:-}" "${3:-}" \
        >"$1/CMakeCache.txt"
    printf 'set(CMAKE_CXX_COMPILER_ID "Fixture")\nset(CMAKE_CXX_COMPILER_VERSION "1")\n' \
        >"$1/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
}

# fails_with LINE GATE [ARGUMENT...]: the gate GATE (a cross gate's name is
# its architecture's, which is also its argument), run with the caller's
# variables, fails, and LINE is one of its lines.
fails_with() {
    local expected=$1
    shift
    # As ctest runs it, with its name before what fail says.
    run bash .ci/gate "$1" "$(gate_file "$1")" "${@:2}"
    if [ "$status" -eq 0 ] || ! grep -qxF -- "$expected" <<<"$output"; then
        printf 'the gate %s: status %s, output:\n%s\nexpected the line: %s\n' "$1" "$status" \
            "$output" "$expected"
        return 1
    fi
}

@test "sanitize: a build whose program lacks either sanitizer's run-time library fails, naming that one" {
    build "$fixtures/asan" "$BATS_FILE_TMPDIR/asan"
    build "$fixtures/ubsan" "$BATS_FILE_TMPDIR/ubsan"
    VORTIK_GATE_BUILD=$fixtures/asan fails_with \
        "sanitize: $fixtures/asan/vortik does not need UndefinedBehaviorSanitizer's run-time library" sanitize
    VORTIK_GATE_BUILD=$fixtures/ubsan fails_with \
        "sanitize: $fixtures/ubsan/vortik does not need AddressSanitizer's run-time library" sanitize
}

@test "cross: a build linked otherwise than its row fails with the link's verdict" {
    local name row
    name=$(cross_gates | head -n 1)
    [ -n "$name" ] || {
        echo "this release runs no cross gate"
        return 1
    }
    row=$(row_field "$name" link)
    foreign "$fixtures/foreign"
    build "$fixtures/cross" "$fixtures/foreign" dynamic
    if [[ $(row_field "$name" exact) == exact ]]; then
        VORTIK_GATE_BUILD=$fixtures/cross fails_with "$name: the link is dynamic; the row's is $row" "$name" "$name"
    else
        VORTIK_GATE_BUILD=$fixtures/cross fails_with "$name: the link is dynamic, weaker than the row's $row" \
            "$name" "$name"
    fi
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
    [ "${lines[-2]}" = "bench/run: a warning" ]
    [ "${lines[-1]}" = "bench: $fixtures/bench printed the above to standard error" ]
}

@test "a check's verdict is read by an assignment of its own, never inside a command's words, where its failure would be lost" {
    local files read lost
    mapfile -t files < <(find .ci -type f)
    read=$(grep -HnE '\$\((check|hold)_' "${files[@]}")
    [ -n "$read" ]
    lost=$(grep -Ev '^[^:]*:[0-9]+:[[:space:]]*[A-Za-z_][A-Za-z0-9_]*=\$\((check|hold)_' <<<"$read") || true
    [ -z "$lost" ] || {
        echo "$lost"
        return 1
    }
}

@test "no script pipes into grep -q, whose exit at the first match can end the writer by SIGPIPE and, under pipefail, fail the test" {
    local files piped
    mapfile -t files < <(find .ci cmake bench tests/tooling -type f)
    [ "${#files[@]}" -gt 0 ]
    piped=$(grep -HnE '\|[[:space:]]*grep[[:space:]]+-[A-Za-z]*q' "${files[@]}") || true
    [ -z "$piped" ] || {
        echo "$piped"
        return 1
    }
}
