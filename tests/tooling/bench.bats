#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# The benchmark's and the perf gate's reckoning, from bench/measure.sh, on
# fixed figures: the instructions from callgrind's log, medians, the median
# of the rounds' medians, the limit's link and the table with its ratios, in
# the caller's locale and in one that writes a decimal comma; and the perf
# gate's verdict on figures against the rows of a budgets file; that a
# link's row is the link its program shows; and that bench/run, lacking a
# tool, names it and its package before it does any work.
#
#   bats tests/tooling/bench.bats

bats_require_minimum_version 1.5.0

load assertions
load links
load needs

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=bench/measure.sh
    source bench/measure.sh
    fixtures=$BATS_TEST_TMPDIR

    # Three rounds of two programs, as hyperfine writes them; the second's
    # round medians are 0.003, 0.001 and 0.002, its means and largest times
    # otherwise.
    local round
    for round in 1 2 3; do
        {
            echo "command,mean,stddev,median,user,system,min,max"
            echo "limit,0.0009,0.0001,0.000$((round + 4)),0.0002,0.0003,0.0004,0.0011"
            echo "vortik,0.009,0.001,0.00$(((round + 1) % 3 + 1)),0.0002,0.0003,0.0001,0.05$round"
        } >"$fixtures/round-$round.csv"
    done

    # Two rows of one toolchain, 90000 instructions and 50 faults for
    # release, which allows 87300 to 92700 and 46 to 54.
    printf '%s\n' "# processor compiler C-library configuration instructions faults" \
        "x86_64  GNU-12.2.0  glibc-2.36  release   90000  50" \
        "x86_64  GNU-12.2.0  glibc-2.36  static-libstdc++  70000  40" >"$fixtures/budgets"
    toolchain="x86_64 GNU-12.2.0 glibc-2.36"
}

# reckons WHAT EXPECTED COMMAND...: fails unless COMMAND prints EXPECTED,
# both in the caller's locale and in de_DE.UTF-8, which writes a decimal
# comma.
reckons() {
    local what=$1 expected=$2 failed=0
    shift 2
    assert_equal "$("$@")" "$expected" || { echo "$what"; failed=1; }
    assert_equal "$(LC_ALL=de_DE.UTF-8 "$@")" "$expected" || { echo "$what, under de_DE.UTF-8"; failed=1; }
    return "$failed"
}

# The reckonings, on figures given as arguments.
median_of() { printf '%s\n' "$@" | median; }
largest_of() { printf '%s\n' "$@" | largest; }
# Each program's NAME SECONDS INSTRUCTIONS FAULTS RSS, in turn.
table_of() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" | table; }

@test "median: the middle number of an odd count" {
    reckons "median of an odd count" 3 median_of 5 1 3
}

@test "median: the mean of the two middle numbers of an even count" {
    reckons "median of an even count" 2.5 median_of 4 1 3 2
}

@test "median and largest compare numbers as numbers, not as text" {
    reckons "median, compared as numbers" 9.5 median_of 10 9 100 2
    reckons "largest, compared as numbers" 100 largest_of 10 9 100 2
}

@test "the median of the rounds' medians, for each program of the rounds" {
    reckons "median of the rounds' medians, first program" 0.0006 \
        median_of_rounds 1 "$fixtures"/round-*.csv
    reckons "median of the rounds' medians, second program" 0.002 \
        median_of_rounds 2 "$fixtures"/round-*.csv
}

@test "the table: each program's figures and their ratios to the limit's, the first row" {
    reckons "the table" \
        "| program                      |       median |  ratio | instructions |  ratio |  faults |  ratio |   peak RSS |
|:-----------------------------|-------------:|-------:|-------------:|-------:|--------:|-------:|-----------:|
| limit                        |     0.800 ms |   1.00 |        20000 |   1.00 |      40 |   1.00 |    500 KiB |
| floor                        |     0.200 ms |   0.25 |           10 |   0.00 |      20 |   0.50 |    400 KiB |
| vortik                       |     1.000 ms |   1.25 |        90000 |   4.50 |    50.5 |   1.26 |    600 KiB |" \
        table_of limit 0.0008 20000 40 500 floor 0.0002 10 20 400 vortik 0.001 90000 50.5 600
}

@test "the limit's link: the one of fewer instructions, static in a tie" {
    local fixed_count pie_count expected failed=0
    while read -r fixed_count pie_count expected; do
        assert_equal "$(cheaper_link static "$fixed_count" static-pie "$pie_count")" "$expected" ||
            { echo "the limit of static $fixed_count and static-pie $pie_count"; failed=1; }
    done <<'EOF'
18188  36080  static
85200  33500  static-pie
20000  20000  static
EOF
    ((failed == 0))
}

@test "the limit's link fails on a figure that is missing or not positive" {
    run ! cheaper_link static '' static-pie 33500
    run ! cheaper_link static 18188 static-pie 0
}

@test "whether a figure is a positive integer: no zero, sign, fraction, leading zero or suffix" {
    local figure expected actual failed=0
    while read -r figure expected; do
        [[ $figure == - ]] && figure=''
        actual=yes
        positive_integer "the figure" "$figure" 2>/dev/null || actual=no
        assert_equal "$actual" "$expected" || { echo "whether '$figure' is a positive integer"; failed=1; }
    done <<'EOF'
93784  yes
7      yes
-      no
0      no
-3     no
12.5   no
056    no
9x     no
EOF
    ((failed == 0))
}

@test "the median of faults is taken over an odd count of runs, whose median is a whole number" {
    run odd_count "the median of faults" "$fault_runs"
    assert_success
    run odd_count "the median of faults" 20
    assert_failure
    assert_output "bench: the median of faults is taken over 20 runs; a median of whole numbers needs an odd count"
    run memory_median 4 true
    assert_failure
}

@test "the median of faults reads the faults' column, which never exceeds the pages of the peak RSS" {
    local page size
    needs /usr/bin/time
    page=$(getconf PAGESIZE)
    run faults_median <<<$'54 1000
56 1000
55 1000'
    assert_success
    assert_output 55
    run bash -o pipefail -c 'source bench/measure.sh && faults_median' <<<$'54 1000
1000 54'
    assert_failure
    assert_output "bench: a run's 1000 minor faults exceed the $((54 * 1024 / page)) pages of its peak RSS, 54 KiB: the figures were read from each other's columns of /usr/bin/time's '%R %M'"
    # Of true's runs: the faults' median, and no more than the pages of the
    # smallest peak RSS.
    run bash -o pipefail -c 'source bench/measure.sh && memory_median 3 true'
    assert_success
    assert_output --regexp '^[1-9][0-9]*$'
    size=$(memory 3 true | cut -d ' ' -f 2 | LC_ALL=C sort -n | head -n 1)
    ((output <= size * 1024 / page)) || {
        echo "memory_median took $output faults a run of true, more than the pages of its peak RSS, $size KiB"
        return 1
    }
}

@test "the releases whose toolchains must have their rows: the budgets' releases line, or a failure naming the file" {
    run held_releases bench/budgets
    assert_success
    assert_output --regexp '^[0-9a-z]+( [0-9a-z]+)*$'
    echo "# releases: 12 unstable" >>"$fixtures/budgets"
    run held_releases "$fixtures/budgets"
    assert_output "12 unstable"
    sed -i '/^# releases:/d' "$fixtures/budgets"
    run held_releases "$fixtures/budgets"
    assert_failure
    assert_output "perf: $fixtures/budgets: no line '# releases: N...'"
}

@test "the budgets lookup: a key's figures, nothing for a key with no row, a failure for two rows" {
    run budget_of "$toolchain release" "$fixtures/budgets"
    assert_output "90000 50"
    run budget_of "$toolchain other" "$fixtures/budgets"
    assert_success
    refute_output
    echo "x86_64  GNU-12.2.0  glibc-2.36  release   95000  52" >>"$fixtures/budgets"
    run budget_of "$toolchain release" "$fixtures/budgets"
    assert_failure
    assert_output "perf: $fixtures/budgets holds more than one row for $toolchain release"
    run verdict "$toolchain release" 90000 50 "$fixtures/budgets" yes
    assert_failure
}

@test "the budgets lookup on near misses: a key that begins another's, a row commented out, a figure split or not a number" {
    local row key expected actual failed=0
    while IFS='|' read -r row key expected; do
        cp "$fixtures/budgets" "$fixtures/near"
        [[ -z $row ]] || echo "$row" >>"$fixtures/near"
        actual=$(budget_of "$toolchain $key" "$fixtures/near" 2>&1) || actual="fails: $actual"
        if [[ $expected == fails:* ]]; then
            [[ $actual == fails:*"${expected#fails: }"* ]]
        else
            [[ $actual == "$expected" ]]
        fi || {
            echo "with the row '$row', the lookup of $key: '$actual', not '$expected'"
            failed=1
        }
    done <<'EOF'
x86_64  GNU-12.2.0  glibc-2.36  release-lto  80000  45|release|90000 50
x86_64  GNU-12.2.0  glibc-2.36  release-lto  80000  45|release-lto|80000 45
|static-libstdc++-lto|
x86_64  GNU-12.2    glibc-2.36  release  80000  45|release|90000 50
# x86_64  GNU-12.2.0  glibc-2.36  other  80000  45|other|
  x86_64  GNU-12.2.0  glibc-2.36  indented  80000  45|indented|80000 45
x86_64  GNU-12.2.0  glibc-2.36  spaced  93 699  54|spaced|fails: the row for x86_64 GNU-12.2.0 glibc-2.36 spaced has 7 columns, not 6
x86_64  GNU-12.2.0  glibc-2.36  short  93699|short|fails: the row for x86_64 GNU-12.2.0 glibc-2.36 short has 5 columns, not 6
x86_64  GNU-12.2.0  glibc-2.36  comma  93,699  54|comma|fails: its instructions '93,699' is not a positive integer
x86_64  GNU-12.2.0  glibc-2.36  kilo  93699  54k|kilo|fails: its faults '54k' is not a positive integer
EOF
    ((failed == 0))
    run budget_of "$toolchain release" "$fixtures/none"
    assert_failure
    grep '^#' "$fixtures/budgets" >"$fixtures/empty"
    run budget_of "$toolchain release" "$fixtures/empty"
    assert_failure
    assert_output "perf: $fixtures/empty holds no row"
    run verdict "$toolchain release" 90000 50 "$fixtures/empty" no
    assert_failure
}

# Reads rows of INSTRUCTIONS FAULTS CONFIGURATION HELD (whether a missing
# row fails), whether the verdict on them passes, and the last line it prints, its spaces squeezed:
# the tolerances, or the row to write. "-" stands for an empty figure. Fails
# unless every verdict is its row's.
verdicts_are() {
    local count faults configuration held expected last output actual what failed=0
    while read -r count faults configuration held expected last; do
        [[ $count == - ]] && count=''
        output=$(verdict "$toolchain $configuration" "$count" "$faults" "$fixtures/budgets" \
            "$held" 2>&1) && actual=passes || actual=fails
        what="$count instructions, $faults faults, $configuration, held: $held"
        assert_equal "$actual" "$expected" || { echo "the verdict on $what"; failed=1; }
        assert_equal "$(tail -n 1 <<<"$output" | tr -s ' ')" "$last" ||
            { echo "the last line of the verdict on $what"; failed=1; }
    done
    return "$failed"
}

@test "the verdict passes figures within the tolerances of their row, and says them" {
    verdicts_are <<'EOF'
90000  50  release   yes  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
92700  54  release   yes  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
87300  46  release   yes  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
70000  40  static-libstdc++  yes  passes  perf: the row: 70000 instructions and 40 faults, each within 3 % and 4
EOF
}

@test "the verdict fails a figure beyond its tolerance, either way, and prints the row to write before its cause" {
    verdicts_are <<'EOF'
92701  50  release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: 92701 instructions a run, above 92700, the most that the row's 90000 allows: a run executes more, through a change of the program, its link or its toolchain
87299  50  release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: 87299 instructions a run, below 87300, the least that the row's 90000 allows: the build got cheaper
90000  55  release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: 55 minor faults a run, above 54, the most that the row's 50 allows: a run maps more pages, as where cmake/startup.order lacks functions that this toolchain's start-up runs (cmake/startup-order adds them)
90000  45  release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: 45 minor faults a run, below 46, the least that the row's 50 allows: the build got cheaper
EOF
    local output
    output=$(verdict "$toolchain release" 92701 55 "$fixtures/budgets" yes) || true
    # The row to write, before the causes.
    assert_equal "$(tail -n 3 <<<"$output" | head -n 1 | tr -s ' ')" "x86_64 GNU-12.2.0 glibc-2.36 release 92701 55"
}

@test "the verdict fails a figure that is not a positive integer, and says which" {
    verdicts_are <<'EOF'
-      50  release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: the instructions figure '' is not a positive integer
90000  0   release   yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: the faults figure '0' is not a positive integer
EOF
}

@test "with no row, the verdict fails where a row must be, passes elsewhere, and prints the row to write" {
    verdicts_are <<EOF
90000  50  other     yes  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 other: no row in $fixtures/budgets, which this toolchain must have: a Debian gate runs on it by default
90000  50  other     no   passes  x86_64 GNU-12.2.0 glibc-2.36 other 90000 50
EOF
}

@test "the verdict says which way a figure went, in the line before the row to write" {
    local case count faults direction output failed=0
    for case in "92701 50 above 92700, the most that the row's 90000 allows" \
        "87299 50 below 87300, the least that the row's 90000 allows" \
        "90000 55 above 54, the most that the row's 50 allows" \
        "90000 45 below 46, the least that the row's 50 allows"; do
        read -r count faults direction <<<"$case"
        output=$(verdict "$toolchain release" "$count" "$faults" "$fixtures/budgets" yes) || true
        assert_equal "$(sed -n 's/^perf: [^:]*: [0-9]* [a-z ]* a run, \([^:]*\):.*/\1/p' <<<"$output")" "$direction" ||
            { echo "the verdict on $count instructions and $faults faults says"; failed=1; }
    done
    ((failed == 0))
}

@test "the row to write lines up with the columns of bench/budgets: each of its rows, written anew, is itself" {
    local row processor compiler library configuration count faults rows=0 failed=0
    while read -r row; do
        read -r processor compiler library configuration count faults <<<"$row"
        assert_equal "$(budget_row "$processor $compiler $library $configuration" "$count" "$faults")" "$row" ||
            { echo "the row to write"; failed=1; }
        rows=$((rows + 1))
    done < <(grep -v '^#' bench/budgets)
    ((rows > 0 && failed == 0))
}

# A folder of every command in /usr/bin but the benchmark's tools, and, of
# those, a stand-in for each but the ones named, which notes in
# $fixtures/ran that it was run: a PATH that lacks the named tools.
path_without() {
    local folder=$fixtures/path file tool
    mkdir -p "$folder"
    for file in /usr/bin/*; do
        ln -s "$file" "$folder/"
    done
    for tool in "${bench_tools[@]}"; do
        tool=${tool%:*}
        [[ $tool == /* ]] && continue
        rm -f "${folder:?}/$tool"
        [[ " $* " == *" $tool "* ]] && continue
        # shellcheck disable=SC2016 # $0 is the stand-in's own
        printf '#!/bin/sh\necho "$0" >>%q\n' "$fixtures/ran" >"$folder/$tool"
        chmod +x "$folder/$tool"
    done
    echo "$folder"
}

@test "bench/run without a tool names it and its package, and runs nothing" {
    local path
    path=$(path_without hyperfine)
    PATH=$path run bench/run --quick
    assert_failure 1
    # /usr/bin/time, which PATH does not find, may be missing too.
    assert_output --regexp "^bench/run: not on PATH \\($path\\): (/usr/bin/time \\(Debian package time\\), )?hyperfine \\(Debian package hyperfine\\)\$"
    [ ! -e "$fixtures/ran" ]
}

@test "the instructions: callgrind's count, or a failure with the first line of its log" {
    local name expected actual failed=0
    # A valgrind that writes to its log the file beside the command that
    # ends with .log.
    mkdir -p "$fixtures/stub"
    # shellcheck disable=SC2016 # the stand-in's own expansions
    printf '#!/bin/sh\nfor last; do :; done\ncat "$last.log" >&3\n' >"$fixtures/stub/valgrind"
    chmod +x "$fixtures/stub/valgrind"
    fixed_environment=(env -i "PATH=$fixtures/stub:/usr/bin:/bin")
    printf '==1== Events    : Ir\n==1== Collected : 93784\n' >"$fixtures/counted.log"
    printf '==2== \n==2== callgrind: cannot start\n==2== more\n' >"$fixtures/failed.log"
    : >"$fixtures/silent.log"
    while read -r name expected; do
        actual=$(instructions "$fixtures/$name" 2>&1) || actual="fails: $actual"
        assert_equal "$actual" "${expected//FIXTURES/$fixtures}" || { echo "the instructions of $name"; failed=1; }
    done <<'EOF'
counted  93784
failed   fails: bench: callgrind counted no instructions in a run of FIXTURES/failed: callgrind: cannot start
silent   fails: bench: callgrind counted no instructions in a run of FIXTURES/silent
EOF
    ((failed == 0))
}

@test "a link's row: named for the link that its program shows, and failing, with the link read, on a build of another" {
    local row program expected actual failed=0
    linked_programs "$fixtures"
    for row in static-libstdc++ dynamic; do
        for program in static-pie static static-libstdc++ dynamic; do
            expected="fails: bench/run: the row vortik ($row) measures $fixtures/$program, which is linked $program"
            [[ $program != "$row" ]] || expected="vortik ($row)"
            actual=$(linked_row "$row" "$fixtures/$program" 2>&1) || actual="fails: $actual"
            assert_equal "$actual" "$expected" || { echo "the row of $row on the $program program"; failed=1; }
        done
    done
    ((failed == 0))
}
