# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# CI's shell library, sourced from the top of the checkout by .ci/run, by
# the gates that need it and by the release gates' scripts: the gates of
# .ci/gates and how one runs, the packages they need, the rows of
# .ci/architectures, and what a run of the test suite tested.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

gates=.ci/gates
architectures_table=.ci/architectures
test_packages_list=.ci/test-packages

# The packages that build vortik but its compiler; in a gate's packages
# line, @build-tools.
build_tools="cmake ninja-build lld binutils"
# The packages that build vortik with g++; in a gate's packages line, @build.
build_packages="g++ $build_tools"

# What starts each line that fail prints, such as "mutants: "; a script
# that wants one sets it once, after sourcing this file.
fail_prefix=''

# fail MESSAGE...: prints MESSAGE as one line on standard error and exits 1.
fail() {
    echo "$fail_prefix$*" >&2
    exit 1
}

# usage_check COMMAND...: runs COMMAND, a check of what .ci/run was asked to
# run, in a shell of its own, and exits 2 where it fails (having said why).
usage_check() {
    ("$@") || exit 2
}

# The Debian release that this machine runs, such as 12; none on unstable.
this_release() {
    os_release VERSION_ID
}

# What every gate needs of this machine and of the checkout at hand, each
# lack named in one line: a temporary folder to write in, a checkout to
# build in, and a path that the tests' launcher (VORTIK_TEST_LAUNCHER, whose
# words are split at spaces) can take.
preflight() {
    local temporary=${TMPDIR:-/tmp}
    [[ -d $temporary && -w $temporary ]] ||
        fail "the temporary folder $temporary (\$TMPDIR, or /tmp) is missing or cannot be written"
    if ! mkdir -p build 2>/dev/null || [[ ! -w build ]]; then
        fail "the checkout $PWD is read-only: the gates build in its folder build"
    fi
    [[ $PWD != *[[:space:]]* ]] ||
        fail "the checkout's path '$PWD' holds white space, which the tests' launcher words cannot take"
}

# The gates

# gate_field FILE FIELD: the value of the line "# FIELD: VALUE" in the
# comment lines that open the gate file FILE.
gate_field() {
    sed -n "/^[^#]/q; s/^# $2: *//p" "$1" | head -n 1
}

# Fails, naming FILE, unless the gate file FILE declares its order, a whole
# number, and when it runs: "by default" or "when named".
check_gate_file() {
    [[ $(gate_field "$1" order) =~ ^[0-9]+$ ]] ||
        fail "$1: no line '# order: N', N a whole number, among the comment lines that open it"
    [[ $(gate_field "$1" runs) =~ ^(by default|when named)$ ]] ||
        fail "$1: no line '# runs: by default' or '# runs: when named' among the comment lines that open it"
    local disk
    disk=$(gate_field "$1" disk)
    [[ -z $disk || $disk =~ ^[0-9]+$ ]] || fail "$1: its line '# disk: $disk' gives no whole number of GiB"
}

# Fails, naming the cause, unless NAME is a gate whose file declares its
# order and when it runs.
check_gate() {
    local file
    file=$(gate_file "$1") || return
    check_gate_file "$file"
}

# The names of the gates that .ci/run runs when it is given none, in their
# order; the gate file cross stands for a gate for each architecture that
# this machine's release can run.
default_gates() {
    local file ordered=() name
    for file in "$gates"/*; do
        [[ -e $file ]] || continue
        check_gate_file "$file" || return
        [[ $(gate_field "$file" runs) == "by default" ]] || continue
        ordered+=("$(gate_field "$file" order) ${file##*/}")
    done
    for name in $(printf '%s\n' "${ordered[@]}" | sort -n -k 1,1 | cut -d ' ' -f 2); do
        expand_gate "$name" || return
    done
}

# The cross gates: every architecture but this machine's whose row this
# release can build and run.
cross_gates() {
    local host name link
    host=$(dpkg --print-architecture)
    for name in $(architecture_names); do
        [[ $name == "$host" ]] && continue
        link=$(row_field "$name" link) || return
        [[ $link == - ]] || echo "$name"
    done
}

# The gate file of the gate NAME: .ci/gates/NAME, or .ci/gates/cross for an
# architecture's row.
gate_file() {
    if [[ $1 != cross && -f $gates/$1 ]]; then
        echo "$gates/$1"
    elif architecture_names | grep -qxF -- "$1"; then
        echo "$gates/cross"
    else
        fail "no gate '$1': no file $gates/$1 and no row $1 in $architectures_table"
    fi
}

# The names that a gate named on the command line stands for: cross for
# every cross gate, any other name for itself.
expand_gate() {
    if [[ $1 == cross ]]; then cross_gates; else echo "$1"; fi
}

# The packages of .ci/test-packages, one a line, without its comments.
# Fails, naming the file, on a line that is not one package name, and on a
# file that names none.
test_packages() {
    local line names=0
    [[ -f $test_packages_list ]] || fail "no file $test_packages_list"
    while IFS= read -r line || [[ -n $line ]]; do
        [[ $line == '#'* ]] && continue
        [[ $line =~ ^[a-z0-9][a-z0-9+.-]+$ ]] ||
            fail "$test_packages_list: the line '$line' is not one Debian package name"
        echo "$line"
        names=$((names + 1))
    done <"$test_packages_list"
    ((names > 0)) || fail "$test_packages_list: no line names a package"
}

# The Debian packages that the words of a gate's packages line stand for, one
# a line: @build for the build's packages, @build-tools for those but the
# compiler, @tests for those of .ci/test-packages, any other word for itself.
package_words() {
    local word
    for word in "$@"; do
        case $word in
        @build) tr ' ' '\n' <<<"$build_packages" ;;
        @build-tools) tr ' ' '\n' <<<"$build_tools" ;;
        @tests) test_packages || return ;;
        *) echo "$word" ;;
        esac
    done
}

# The Debian packages that the gate NAME needs, one a line: the words of its
# file's packages line; for a cross gate, also its row's cross compiler,
# where this release builds the row; for the dist gate, the cross compiler
# of each row but this machine's whose archive it makes.
gate_packages() {
    local file link triplet name offered
    file=$(gate_file "$1") || return
    # shellcheck disable=SC2046 # one word a package
    package_words $(gate_field "$file" packages) || return
    if [[ $file == "$gates/cross" ]]; then
        link=$(row_field "$1" link) && triplet=$(row_field "$1" triplet) || return
        [[ $link == - ]] || echo "g++-$triplet"
    elif [[ $file == "$gates/dist" ]]; then
        # shellcheck disable=SC2119 # no ARCH: every row that offers an archive
        offered=$(dist_architectures 2>/dev/null) || { dist_architectures >/dev/null; return 1; }
        for name in $offered; do
            [[ $name == "$(dpkg --print-architecture)" ]] || echo "g++-$(row_field "$name" triplet)"
        done
    fi
}

# dpkg's Status of the package PACKAGE, such as "install ok installed", a
# line for each of its architectures; nothing for a package dpkg never knew.
package_status() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null || true
}

# The packages that the gates named need and this machine lacks, one a line.
# A package is installed where a line of its status is exactly "install ok
# installed" or, held at its version, "hold ok installed"; one that is still
# there but marked for removal is installed again, which keeps it.
missing_packages() {
    local gate package status
    for gate in "$@"; do
        gate_packages "$gate" || return
    done | sort -u | while read -r package; do
        status=$(package_status "$package")
        grep -qxE '(install|hold) ok installed' <<<"$status" || echo "$package"
    done
}

# Installs, as root, the packages that the gates named need and this machine
# lacks; as another user, says which.
install_missing() {
    local missing
    missing=$(missing_packages "$@") || return
    [[ -n $missing ]] || return 0
    # shellcheck disable=SC2086 # one package a word
    if ((EUID != 0)); then
        fail "these gates need Debian packages that this machine lacks; as root, run:" \
            "apt-get update && apt-get install" $missing
    fi
    # shellcheck disable=SC2086 # one package a word
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

# The commands that the gate NAME runs and PATH lacks, one a line: those of
# its commands line; for a cross gate, also its row's compiler and emulator,
# where this release builds the row.
missing_commands() {
    local file link triplet qemu command commands
    file=$(gate_file "$1") || return
    read -ra commands <<<"$(gate_field "$file" commands)"
    if [[ $file == "$gates/cross" ]]; then
        link=$(row_field "$1" link) && triplet=$(row_field "$1" triplet) &&
            qemu=$(row_field "$1" qemu) || return
        [[ $link == - ]] || commands+=("$triplet-g++" "qemu-$qemu")
    fi
    for command in "${commands[@]}"; do
        command -v "$command" >/dev/null || echo "$command"
    done
}

# Runs the gate NAME in a shell of its own in which any failing command ends
# it; a cross gate gets its architecture's name.
run_gate() {
    local file missing
    file=$(gate_file "$1") || return
    missing=$(missing_commands "$1" | paste -sd ' ') || return
    if [[ -n $missing ]]; then
        echo "$1: not on PATH ($PATH): $missing" >&2
        return 1
    fi
    if [[ $file == "$gates/cross" ]]; then
        bash -euo pipefail "$file" "$1"
    else
        bash -euo pipefail "$file"
    fi
}

# The presets whose builds the gates named read (their reads lines), one a
# line, each once.
read_presets() {
    local gate file
    for gate in "$@"; do
        file=$(gate_file "$gate") || return
        gate_field "$file" reads | tr ' ' '\n'
    done | awk 'NF && !seen[$0]++'
}

# build_read GATE...: configures and builds each build that the gates named
# read, as .ci/run does before them, for a caller that runs them one after
# another.
build_read() {
    local presets preset
    presets=$(read_presets "$@") || return
    for preset in $presets; do
        build_preset "$preset" || return
    done
}

# run_summary RECORD...: the summary line of each of .ci/run's records of a
# gate, "NAME passed|FAILED SECONDS".
run_summary() {
    local record name result seconds
    for record in "$@"; do
        read -r name result seconds <<<"$record"
        printf '%-16s %-6s in %3d s\n' "$name" "$result" "$seconds"
    done
}

# run_status RECORD...: fails unless there are records and every one says
# passed.
run_status() {
    local record name result
    (($# > 0)) || fail "no gate ran"
    for record in "$@"; do
        read -r name result _ <<<"$record"
        [[ $result == passed ]] || return 1
    done
}

# The architectures

# The fields of each release's columns in a row of .ci/architectures, after
# the row's name, triplet and qemu, as its "# releases:" line names the
# releases.
release_fields=(status link steps archive)

# row_field NAME FIELD [RELEASE]: the field FIELD of NAME's row of
# .ci/architectures for RELEASE (by default this machine's): name, triplet,
# qemu, or reason (the row's comment); status, link, steps or archive of
# RELEASE's columns; column, the release whose columns they are; or exact:
# "exact" where that is RELEASE's own, "newest" where RELEASE, such as
# unstable, has no columns and the newest stands for it. Fails, naming it,
# on a row of the wrong shape anywhere in the table, on an unknown NAME and
# on an unknown FIELD.
row_field() {
    local name=$1 field=$2 release=${3-$(this_release)} releases row fields column=0 exact=exact i
    read -ra releases <<<"$(sed -n 's/^# releases: *//p' "$architectures_table")"
    ((${#releases[@]} > 0)) || fail "$architectures_table: no line '# releases: N...'"
    while IFS= read -r row; do
        read -ra fields <<<"${row%%#*}"
        ((${#fields[@]} == 3 + ${#release_fields[@]} * ${#releases[@]})) ||
            fail "$architectures_table: the row '$row' has ${#fields[@]} columns," \
                "not $((3 + ${#release_fields[@]} * ${#releases[@]}))"
    done < <(architecture_rows)
    row=$(architecture_rows | awk -v name="$name" '$1 == name')
    [[ -n $row ]] || fail "$architectures_table: no row $name"
    read -ra fields <<<"${row%%#*}"
    for i in "${!releases[@]}"; do
        [[ ${releases[$i]} == "$release" ]] && column=$((i + 1))
    done
    if ((column == 0)); then
        column=${#releases[@]}
        exact=newest
    fi
    case $field in
    name) echo "${fields[0]}" ;;
    triplet) echo "${fields[1]}" ;;
    qemu) echo "${fields[2]}" ;;
    reason) awk '/#/ { sub(/^[^#]*# */, ""); print }' <<<"$row" ;;
    column) echo "${releases[$((column - 1))]}" ;;
    exact) echo "$exact" ;;
    *)
        for i in "${!release_fields[@]}"; do
            if [[ ${release_fields[$i]} == "$field" ]]; then
                echo "${fields[$((3 + ${#release_fields[@]} * (column - 1) + i))]}"
                return
            fi
        done
        fail "$architectures_table: no field '$field' in a row"
        ;;
    esac
}

# The table's rows, without its comments and blank lines.
architecture_rows() {
    grep -vE '^[[:space:]]*(#|$)' "$architectures_table"
}

architecture_names() {
    architecture_rows | awk '{ print $1 }'
}

# The links

# The links from the weakest to the strongest.
link_strength() {
    case $1 in
    dynamic) echo 0 ;;
    static-libstdc++) echo 1 ;;
    static) echo 2 ;;
    static-pie) echo 3 ;;
    *) fail "no such link: '$1'" ;;
    esac
}

# Each step of the comma-separated list A that the list B lacks, one a line.
steps_lacking() {
    comm -23 <(tr , '\n' <<<"$1" | sort) <(tr , '\n' <<<"$2" | sort)
}

# link_verdict ARCH MADE STEPS ROW_LINK ROW_STEPS EXACT: whether a build for
# ARCH that made the link MADE with the comma-separated STEPS agrees with
# the row's. Where EXACT is "exact", the link and the steps must be the
# row's; otherwise (a release newer than the row's column) a stronger link
# or more steps pass, and the row to write is printed, but never a weaker
# link or fewer steps.
link_verdict() {
    local arch=$1 made=$2 steps=$3 row_made=$4 row_steps=$5 exact=$6 step status=0
    if [[ $exact == exact ]]; then
        [[ $made == "$row_made" ]] || {
            echo "$arch: the link is $made; the row's is $row_made" >&2
            status=1
        }
        for step in $(steps_lacking "$steps" "$row_steps"); do
            echo "$arch: the link took $step, which the row lacks" >&2
            status=1
        done
    elif (($(link_strength "$made") < $(link_strength "$row_made"))); then
        echo "$arch: the link is $made, weaker than the row's $row_made" >&2
        return 1
    elif [[ $made != "$row_made" ]]; then
        echo "$arch: a stronger link than the row's; the columns to write: $made $steps"
        return 0
    fi
    for step in $(steps_lacking "$row_steps" "$steps"); do
        echo "$arch: the link left out $step, which the row takes" >&2
        status=1
    done
    if ((status == 0)) && [[ $exact != exact && $steps != "$row_steps" ]]; then
        echo "$arch: more steps than the row's; the columns to write: $made $steps"
    fi
    return "$status"
}

# hold_link BUILD ARCH: holds the link that the build in BUILD made for ARCH
# to ARCH's row for this release.
hold_link() {
    local build=$1 arch=$2 made steps row_made row_steps column exact
    made=$(cache_value "$build" vortik_link_made)
    steps=$(cache_value "$build" vortik_link_steps | tr ';' ,)
    [[ -n $made ]] || fail "$arch: $build/CMakeCache.txt records no link"
    echo "$arch: vortik is linked $made, with the steps: $steps"
    row_made=$(row_field "$arch" link) && row_steps=$(row_field "$arch" steps) &&
        column=$(row_field "$arch" column) && exact=$(row_field "$arch" exact) || return
    echo "$arch: its row for Debian $column ($exact): $row_made $row_steps"
    link_verdict "$arch" "$made" "$steps" "$row_made" "$row_steps" "$exact"
}

# The test suite

# What the test run that ctest's JUnit report REPORT records tested, as
# each test program says first: "PROGRAM", or "PROGRAM under LAUNCHER"; one
# a line, each once.
tested() {
    grep -o 'vortik tests: testing [^&<]*' "$1" | cut -d ' ' -f 4- | sort -u
}

# How many tests ran, and how many of them failed, as ctest's JUnit report
# REPORT counts them.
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

# suite BUILD [WHAT [CTEST_OPTION...]]: runs the test suite built in BUILD,
# as the caller's VORTIK_TEST_* variables set it, and fails unless it passes
# and its report shows that it ran tests of WHAT (by default the program
# built in BUILD).
suite() {
    local build=$1 expected=${2:-$PWD/$1/vortik}
    shift $(($# < 2 ? $# : 2))
    rm -f "$build/ctest.xml"
    ctest --test-dir "$build" --output-on-failure --no-tests=error --output-junit ctest.xml "$@" ||
        suite_failure "$build"
    check_suite_report "$build" "$expected"
}

# suite_failure BUILD: fails, saying why the test run in BUILD failed, as
# ctest's report has it: the tests that failed (the first five), or none.
suite_failure() {
    local report=$1/ctest.xml names count more=''
    [[ -f $report ]] || fail "$1: ctest failed before it wrote a report (above)"
    mapfile -t names < <(failed_tests "$report")
    ((${#names[@]} > 0)) || fail "$1: ctest failed, but its report names no test that failed (above)"
    count=$(tests_run "$report") || true
    ((${#names[@]} <= 5)) || more=" and $((${#names[@]} - 5)) more"
    fail "$1: ${#names[@]} of $count tests failed, their output above: ${names[*]:0:5}$more"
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

# What a build made

# check_link WHAT FILE LINK: fails, naming WHAT, unless FILE is linked LINK.
check_link() {
    local made
    made=$(link_of "$2")
    [[ $made == "$3" ]] || fail "$1: $2 is linked $made, not $3"
}

# check_cross_build ARCH FILE: fails, naming ARCH, unless the executable FILE
# is for another machine than this host's own executables (bash's), as a
# cross compiler's program is; the host's compiler's would run here, and its
# emulator would refuse it.
check_cross_build() {
    local made host
    made=$(elf_machine "$2") || true
    host=$(elf_machine "$BASH")
    [[ -n $made ]] || fail "$1: $2 is not an executable that readelf can read"
    [[ $made != "$host" ]] || fail "$1: $2 was built for the host ($host), not by the cross compiler"
    echo "$1: $2 is built for $made"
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

# check_compiler WHAT BUILD ID: fails, naming WHAT, unless BUILD was
# configured with the C++ compiler ID, such as GNU or Clang.
check_compiler() {
    local made
    made=$(compiler "$2")
    [[ $made == "$3"-* ]] || fail "$1: $2 was compiled by ${made:-no compiler CMake recorded}, not $3"
}

# What ninja runs for the build in BUILD, a command a line, as ninja itself
# expands its rules and variables, whatever CMake wrote them as.
ninja_commands() {
    ninja -C "$1" -t commands
}

# check_compile_option WHAT BUILD OPTION: fails, naming WHAT, unless BUILD's
# compile commands pass OPTION, such as -Werror.
check_compile_option() {
    ninja_commands "$2" | grep -E -- "(^| )$3( |$)" >/dev/null || fail "$1: $2 compiles without $3"
}

# The sources that the ninja build in BUILD compiles with clang-tidy, one
# a line: those whose compile command runs it.
tidied_sources() {
    local commands
    commands=$(ninja_commands "$1") || return
    grep -F -- ' --tidy=' <<<"$commands" | sed -n 's/.* -c \([^ ]*\).*/\1/p'
}

# check_installed PREFIX: fails, naming it, unless the install under PREFIX
# holds the program, an executable file, and its man page, in section 1;
# neither empty.
check_installed() {
    local file
    for file in bin/vortik share/man/man1/vortik.1; do
        [[ -f $1/$file ]] || fail "install: the install under $1 holds no $file"
        [[ -s $1/$file ]] || fail "install: $1/$file is empty"
    done
    [[ -x $1/bin/vortik ]] || fail "install: $1/bin/vortik is not executable"
}

# What groff warns of as it renders the man page FILE, every warning on.
man_warnings() {
    groff -man -ww -z "$1" 2>&1
}

# valgrind_findings FOLDER: the logs in FOLDER in which valgrind found an
# error or a leak, one a line. Fails, naming the cause, where FOLDER holds
# no log or one cannot be read.
valgrind_findings() {
    local files status=0
    files=("$1"/*.log)
    [[ -f ${files[0]} ]] || fail "memcheck: no valgrind log in $1"
    grep -l 'ERROR SUMMARY: [1-9]\|definitely lost: [1-9]' "${files[@]}" || status=$?
    ((status <= 1)) || fail "memcheck: the valgrind logs in $1 cannot be read (above)"
}

# check_memcheck_link FILE: fails, naming it, unless the executable FILE is
# linked dynamic, as the memcheck configuration is: valgrind hooks a
# program's allocations in its shared libraries, which a static one lacks.
check_memcheck_link() {
    local made
    made=$(link_of "$1")
    [[ $made == dynamic ]] || fail "memcheck: $1 is linked $made; valgrind checks a dynamic program"
}

# mutants_verdict RESULTS: the mutants gate's verdict on the runs of the
# suite that RESULTS records, a line each, NAME, passed or failed, and the
# tests that failed: the first, unchanged, must pass, and every mutant
# after it fail. Prints a table of the tests that failed on each mutant.
mutants_verdict() {
    local name outcome tests status=0 mutants=0
    {
        read -r name outcome tests
        if [[ $name != unchanged || $outcome != passed ]]; then
            echo "mutants: the suite fails on the unchanged main.cpp, built as the mutants are: $tests" >&2
            status=1
        else
            echo "mutants: the unchanged main.cpp passes the suite"
        fi
        printf '%-26s %s\n' mutant "tests that failed on it"
        while read -r name outcome tests; do
            mutants=$((mutants + 1))
            if [[ $outcome == passed ]]; then
                printf '%-26s %s\n' "$name" "NONE: the suite passes"
                status=1
            elif [[ -z $tests ]]; then
                printf '%-26s %s\n' "$name" "NONE: ctest failed, but no test did"
                status=1
            else
                printf '%-26s %s\n' "$name" "$tests"
            fi
        done
    } <"$1"
    ((mutants > 0)) || {
        echo "mutants: no mutant was run" >&2
        status=1
    }
    return "$status"
}

# Configures the preset PRESET into build/PRESET and builds it.
build_preset() {
    cmake --preset "$1" && cmake --build --preset "$1"
}

# The packages

# untracked_packed TARBALL TRACKED: the files of the source package TARBALL
# that the list TRACKED, one a line, lacks. Fails, naming it, where TARBALL
# cannot be listed or holds no file, or TRACKED is empty.
untracked_packed() {
    local listed packed
    listed=$(tar -tf "$1") || fail "the source package $1 cannot be listed (above)"
    packed=$(sed -n 's|^[^/]*/||; /[^/]$/p' <<<"$listed")
    [[ -n $packed ]] || fail "the source package $1 holds no file"
    [[ -s $2 ]] || fail "the list of the tracked files, $2, is empty"
    comm -23 <(sort <<<"$packed") <(sort "$2")
}

# The packages that debian/control CONTROL marks <!nocheck>, one a line.
nocheck_packages() {
    grep -oE '[a-z0-9][a-z0-9.+-]*( \([^)]*\))? <!nocheck>' "$1" | cut -d ' ' -f 1 | sort
}

# The tracked files

# tracked_files PATHSPEC...: the files that git tracks here and the
# PATHSPECs match (. for every one), one a line. Fails with git's own
# message where git cannot list them, as in a checkout that it refuses as
# another user's, and, naming the cause, where it lists none.
tracked_files() {
    local listed
    listed=$(git ls-files -- "$@") || fail "git cannot list the files that $PWD tracks (above)"
    [[ -n $listed ]] || fail "git tracks no file in $PWD that matches $*"
    echo "$listed"
}

# track FOLDER: makes FOLDER a git checkout that tracks every file in it, so
# that a gate's samples there go through the gate's own selection of files.
track() {
    git -C "$1" init -q && git -C "$1" add -f -A
}

# The paths that the annotations of REUSE.toml give the license MIT, one a
# line.
reuse_paths() {
    awk '
        function annotation_ends() {
            if (license == "\"MIT\"") printf "%s", paths
            paths = license = ""
        }
        /^\[\[annotations\]\]/ { annotation_ends() }
        /^path *=/ {
            rest = $0
            while (match(rest, /"[^"]*"/)) {
                paths = paths substr(rest, RSTART + 1, RLENGTH - 2) "\n"
                rest = substr(rest, RSTART + RLENGTH)
            }
        }
        /^SPDX-License-Identifier *=/ { license = $0; sub(/^[^=]*= */, "", license) }
        END { annotation_ends() }' REUSE.toml
}

# Each of FILES that names no license: no line "SPDX-License-Identifier: MIT"
# (the license alone, the comment closed) near its top, not a path of
# REUSE.toml's MIT annotations, and not LICENSE, the license itself.
unlicensed() {
    local file listed
    listed=$(reuse_paths) || return
    for file in "$@"; do
        [[ $file == LICENSE ]] && continue
        head -n 3 "$file" | grep -qE 'SPDX-License-Identifier: MIT( -->| \*/)?$' && continue
        grep -qxF -- "$file" <<<"$listed" && continue
        echo "$file"
    done
}

# The files that start with #! and are not shell scripts.
not_shell=(debian/rules)

# The interpreter that the #! line of FILE names, such as bash, or nothing.
interpreter() {
    local words
    read -ra words <<<"$(head -n 1 "$1")"
    [[ ${words[0]:-} == '#!'* ]] || return 0
    words[0]=${words[0]#'#!'}
    [[ ${words[0]##*/} == env ]] && words=("${words[@]:1}")
    [[ ${words[0]:-} == -S ]] && words=("${words[@]:1}")
    echo "${words[0]##*/}"
}

# The shell scripts among FILES, one a line: every gate file, which .ci/run
# runs with bash whatever its first lines, those whose #! line names sh,
# bash, dash or bats, and those whose first comment lines say "# shellcheck
# shell=" for shellcheck, as the sourced ones do. Fails, naming it, on a
# file that starts with #! and is neither a shell script nor in not_shell,
# and on a file that a script sources and is not among them.
shell_scripts() {
    local file scripts=() sourced
    for file in "$@"; do
        if [[ $file == "$gates"/* ]]; then
            scripts+=("$file")
            continue
        fi
        case $(interpreter "$file") in
        sh | bash | dash | bats) scripts+=("$file") ;;
        '')
            awk '!/^#/ { exit } /^# shellcheck shell=/ { found = 1; exit } END { exit !found }' "$file" &&
                scripts+=("$file")
            ;;
        *)
            [[ " ${not_shell[*]} " == *" $file "* ]] ||
                fail "$file starts with #! and is neither a shell script nor named in not_shell"
            ;;
        esac
    done
    ((${#scripts[@]} > 0)) || return 0
    while read -r sourced; do
        [[ " ${scripts[*]} " == *" $sourced "* ]] ||
            fail "$sourced is sourced by a shell script, but is not one itself: give it '# shellcheck shell=bash'"
    done < <(sed -n 's/^ *# shellcheck source=//p' "${scripts[@]}" | sort -u)
    printf '%s\n' "${scripts[@]}"
}

# The release that .ci/dist makes

# The Debian release that the release is made on, whose archives README's
# table of archives lists.
# shellcheck disable=SC2034 # read by the dist gate and its tests
readme_release=12

# The files of the archive of the architecture ARCH for VERSION, as
# "MODE NAME" lines, the folders with them, in the order that tar's
# --sort=name gives.
release_layout() {
    local top=vortik-$1-$2 folder file
    for folder in "" bin share share/doc share/doc/vortik share/man share/man/man1; do
        echo "drwxr-xr-x $top/${folder:+$folder/}"
    done
    echo "-rwxr-xr-x $top/bin/vortik"
    for file in share/doc/vortik/LICENSE share/doc/vortik/NOTICES share/doc/vortik/README.md \
        share/man/man1/vortik.1; do
        echo "-rw-r--r-- $top/$file"
    done
}

# The files that git archive packs of the checkout's commit HEAD under the
# folder vortik-VERSION/, as "MODE NAME" lines with the release's fixed
# modes: 0755 for folders and executables, 0644 for every other file.
source_layout() {
    git archive --prefix="vortik-$1/" HEAD | tar --full-time -tvf - | awk '{
        name = $0
        for (i = 1; i <= 5; ++i) sub(/^[^ ]+ +/, "", name)
        mode = substr($1, 1, 1) == "d" ? "drwxr-xr-x" : substr($1, 4, 1) == "x" ? "-rwxr-xr-x" : "-rw-r--r--"
        print mode, name
    }'
}

# check_packed ARCHIVE EPOCH LAYOUT: fails, naming the first fault in one
# line, unless the xz tar archive ARCHIVE holds exactly the entries of the
# file LAYOUT ("MODE NAME" lines, read once: it may be a pipe), each with
# that mode, owned 0/0 and dated EPOCH, in seconds.
check_packed() {
    local archive=$1 layout listing dated names name mode owner date time wanted
    layout=$(cat "$3")
    dated=$(TZ=UTC0 date -d "@$2" '+%F %T')
    listing=$(TZ=UTC0 tar --numeric-owner --full-time -tvJf "$archive") ||
        fail "$archive: not an xz tar archive that tar can read"
    [[ -n $listing ]] || fail "$archive: holds nothing"
    # A link's name is followed by " -> " and its target.
    listing=$(sed -E 's/^(l.*) -> .*$/\1/' <<<"$listing")
    names=$(while read -r _ _ _ _ _ name; do echo "$name"; done <<<"$listing")
    while read -r mode owner _ date time name; do
        wanted=$(awk -v name="$name" '{ mode = $1; sub(/^[^ ]* /, "") } $0 == name { print mode }' <<<"$layout")
        [[ -n $wanted ]] || fail "$archive: holds $name, which it must not"
        [[ $mode == "$wanted" ]] || fail "$archive: $name has the mode $mode, not $wanted"
        [[ $owner == 0/0 ]] || fail "$archive: $name is owned by $owner, not 0/0"
        [[ "$date $time" == "$dated" ]] || fail "$archive: $name is dated $date $time, not $dated"
    done <<<"$listing"
    while read -r _ name; do
        grep -qxF -- "$name" <<<"$names" || fail "$archive: lacks $name"
    done <<<"$layout"
}

# check_runs_alone WHAT PROGRAM REPORT [LAUNCHER...]: fails, naming WHAT and
# the first fault, unless PROGRAM, in a root that holds nothing but itself,
# exits 0 and writes the bytes of the file REPORT and nothing to standard
# error. Without LAUNCHER it runs directly in such a root (bwrap's); with
# it, a qemu-user, it runs under LAUNCHER given an empty folder as its
# sysroot, in a root that holds no more than the emulator and the libraries
# that the emulator itself loads: a path that the sysroot lacks, qemu-user
# looks for in the root.
check_runs_alone() {
    local what=$1 program=$2 report=$3 folder status=0 how emulator=() libraries=()
    shift 3
    folder=$(mktemp -d)
    mkdir -p "$folder/root/sysroot"
    cp "$program" "$folder/root/vortik"
    how="alone in a root"
    if (($# > 0)); then
        how="under $* with an empty sysroot"
        emulator=("$(command -v "$1")" "${@:2}" -L /sysroot)
        mapfile -t libraries < <(ldd "${emulator[0]}" | grep -o '/[^ ]*')
        cp --parents -L "${emulator[0]}" "${libraries[@]}" "$folder/root"
    fi
    bwrap --bind "$folder/root" / --proc /proc --dev /dev "${emulator[@]}" /vortik \
        >"$folder/out" 2>"$folder/err" || status=$?
    local written errors same=yes
    written=$(wc -c <"$folder/out")
    errors=$(head -n 1 "$folder/err")
    cmp -s "$folder/out" "$report" || same=no
    rm -rf "$folder"
    ((status == 0)) || fail "$what: $program $how exited $status${errors:+: $errors}"
    [[ -z $errors ]] || fail "$what: $program $how wrote to standard error: $errors"
    [[ $same == yes ]] ||
        fail "$what: $program $how wrote $written bytes that are not the report's $(wc -c <"$report")"
}

# check_release_link WHAT PROGRAM LINK: fails, naming WHAT, unless PROGRAM
# needs no shared library and is linked LINK, static-pie or static.
check_release_link() {
    local library
    library=$(needed_libraries "$2" | head -n 1)
    [[ -z $library ]] || fail "$1: $2 needs the shared library $library"
    check_link "$1" "$2" "$3"
}

# check_sums FOLDER: fails, naming the cause, unless FOLDER's SHA256SUMS
# holds the sum of each archive in FOLDER, each once and nothing else, in
# sha256sum's own lines, sorted, sha256sum -c passes on it and fails on each
# archive of a copy of FOLDER in which one byte of every archive is changed.
check_sums() {
    local folder=$1 archives listed copy archive failed
    [[ -f $folder/SHA256SUMS ]] || fail "$folder holds no SHA256SUMS"
    archives=$(cd "$folder" && find . -maxdepth 1 -name '*.tar.xz' -printf '%P\n' | LC_ALL=C sort)
    [[ -n $archives ]] || fail "$folder holds no archive *.tar.xz"
    listed=$(sed -E 's/^[0-9a-f]{64}  //' "$folder/SHA256SUMS")
    archive=$(LC_ALL=C sort <<<"$listed" | uniq -d | head -n 1)
    [[ -z $archive ]] || fail "$folder/SHA256SUMS lists $archive more than once"
    archive=$(comm -23 <(LC_ALL=C sort <<<"$listed") <(echo "$archives") | head -n 1)
    [[ -z $archive ]] || fail "$folder/SHA256SUMS lists $archive, which $folder lacks"
    archive=$(comm -13 <(LC_ALL=C sort <<<"$listed") <(echo "$archives") | head -n 1)
    [[ -z $archive ]] || fail "$folder/SHA256SUMS lacks the archive $archive"
    [[ $listed == "$archives" ]] || fail "$folder/SHA256SUMS is not in the order of sha256sum -- *.tar.xz"
    (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS >&2) ||
        fail "$folder/SHA256SUMS: sha256sum -c finds a wrong sum (above)"
    copy=$(mktemp -d)
    cp "$folder"/SHA256SUMS "$folder"/*.tar.xz "$copy"
    while read -r archive; do
        # shellcheck disable=SC2059 # the format is the byte's octal escape
        printf "\\$(printf %03o "$(($(od -An -tu1 -j 100 -N 1 "$copy/$archive") ^ 1))")" |
            dd of="$copy/$archive" bs=1 seek=100 conv=notrunc status=none
    done <<<"$archives"
    failed=$(cd "$copy" && { sha256sum -c SHA256SUMS 2>/dev/null || true; } | sed -n 's/: FAILED$//p')
    rm -rf "$copy"
    [[ $failed == "$archives" ]] ||
        fail "$folder/SHA256SUMS: sha256sum -c still passes with a byte of an archive changed: $(comm -23 <(echo "$archives") <(echo "$failed") | paste -sd ' ')"
}

# check_same_release A B: fails, naming the first file, unless the folders
# A and B hold the same files, byte for byte.
check_same_release() {
    local files_a files_b file
    files_a=$(cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    files_b=$(cd "$2" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [[ -n $files_a ]] || fail "$1 holds no file"
    file=$(comm -3 <(echo "$files_a") <(echo "$files_b") | head -n 1 | tr -d '\t')
    [[ -z $file ]] || fail "$file is in $( [[ -e $1/$file ]] && echo "$1" || echo "$2") alone"
    while read -r file; do
        cmp -s "$1/$file" "$2/$file" || fail "$1/$file and $2/$file differ"
    done <<<"$files_a"
}

# The rows of the table of archives in README's section Download, as
# "ARCHITECTURE KERNEL": each row whose first cell is an architecture in
# backquotes, and its last cell, the least Linux that it runs on.
readme_archives() {
    awk '/^## / { inside = $0 == "## Download" } inside && /^\| *`[a-z0-9]+`/ {
        n = split($0, cells, "|"); arch = cells[2]; kernel = cells[n - 1]
        gsub(/[ `]/, "", arch); gsub(/ /, "", kernel); print arch, kernel }' "$1"
}

# The Linux that the program PROGRAM asks for in its ELF note, such as 3.2
# for "OS: Linux, ABI: 3.2.0".
kernel_asked() {
    readelf -nW "$1" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\)$/\1/p' | sed 's/^\([0-9]*\.[0-9]*\)\.0$/\1/'
}

# check_download_table README FOLDER: fails, naming the first fault, unless
# the table of archives in README's section Download lists the architecture
# of every archive vortik-VERSION-ARCHITECTURE.tar.xz in the release folder
# FOLDER and no other, each with the Linux that its program's ELF note asks
# for.
check_download_table() {
    local readme=$1 folder=$2 listed archive arch kernel asked archived=() unpacked
    listed=$(readme_archives "$readme")
    [[ -n $listed ]] || fail "$readme: its section Download has no table of archives"
    unpacked=$(mktemp -d)
    for archive in "$folder"/vortik-*-*.tar.xz; do
        [[ -e $archive ]] || break
        arch=${archive##*/vortik-*-}
        arch=${arch%.tar.xz}
        archived+=("$arch")
        kernel=$(awk -v arch="$arch" '$1 == arch { print $2 }' <<<"$listed")
        [[ -n $kernel ]] || fail "$readme: its table of archives lacks $arch, whose archive $folder holds"
        mkdir "$unpacked/$arch"
        tar -xmJf "$archive" -C "$unpacked/$arch" --strip-components=1 --wildcards '*/bin/vortik'
        asked=$(kernel_asked "$unpacked/$arch/bin/vortik")
        [[ $kernel == "$asked" ]] ||
            fail "$readme: its table of archives gives $arch Linux $kernel; its program asks for ${asked:-no Linux}"
    done
    rm -rf "$unpacked"
    ((${#archived[@]} > 0)) || fail "$folder holds no archive vortik-VERSION-ARCHITECTURE.tar.xz"
    while read -r arch _; do
        [[ " ${archived[*]} " == *" $arch "* ]] ||
            fail "$readme: its table of archives lists $arch, whose archive $folder lacks"
    done <<<"$listed"
}

# The release

# dist_architectures [ARCH...]: the rows whose archives .ci/dist makes on
# this machine's release, one a line: the ARCHs named, or with none every
# row whose archive column is not "-", each row left out named on standard
# error with its reason. Fails, naming it, on an ARCH without a row or
# without an archive, and where no row is left.
# shellcheck disable=SC2120 # called with no ARCH too
dist_architectures() {
    local name names=() reason
    if (($# == 0)); then
        for name in $(architecture_names); do
            if [[ $(row_field "$name" archive) == - ]]; then
                reason=$(row_field "$name" reason)
                echo "$name: no archive on Debian $(row_field "$name" column): ${reason:-the row gives no reason}" >&2
            else
                names+=("$name")
            fi
        done
        ((${#names[@]} > 0)) || fail "$architectures_table: no row offers an archive on Debian $(this_release)"
    fi
    for name in "$@"; do
        architecture_names | grep -qxF -- "$name" || fail "no architecture $name: $architectures_table has no row $name"
        if [[ $(row_field "$name" archive) == - ]]; then
            reason=$(row_field "$name" reason)
            fail "$name: no archive on Debian $(row_field "$name" column): ${reason:-the row gives no reason}"
        fi
        names+=("$name")
    done
    printf '%s\n' "${names[@]}"
}

# check_stripped WHAT FILE: fails, naming WHAT, unless the executable FILE
# has no symbol table.
check_stripped() {
    local sections
    sections=$(readelf -SW "$2") || fail "$1: readelf cannot read $2"
    [[ $sections != *' .symtab '* ]] || fail "$1: $2 keeps its symbol table (.symtab): it was not stripped"
}
