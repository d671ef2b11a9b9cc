#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark's and the perf gate's reckoning on fixed figures: medians,
# the median of the rounds' medians, the limit's link, the table and its
# ratios, in the caller's locale and in one that writes a decimal comma; and
# the perf gate's verdict on figures against rows of a budgets file.
#
#   tests/bench_arithmetic.sh bench/measure.sh
set -uo pipefail
# shellcheck source=bench/measure.sh
source "$1"
status=0
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT

# expect WHAT EXPECTED ACTUAL
expect() {
    [[ $2 == "$3" ]] && return
    printf '%s:\nexpected:\n%s\nbut got:\n%s\n' "$1" "$2" "$3" >&2
    status=1
}

# Three rounds of two programs, as hyperfine writes them; the second's round
# medians are 0.003, 0.001 and 0.002, its means and largest times otherwise.
for round in 1 2 3; do
    {
        echo "command,mean,stddev,median,user,system,min,max"
        echo "limit,0.0009,0.0001,0.000$((round + 4)),0.0002,0.0003,0.0004,0.0011"
        echo "vortik,0.009,0.001,0.00$(((round + 1) % 3 + 1)),0.0002,0.0003,0.0001,0.05$round"
    } >"$fixtures/round-$round.csv"
done

reckonings() {
    expect "median of an odd count" 3 "$(printf '5\n1\n3\n' | median)"
    expect "median of an even count" 2.5 "$(printf '4\n1\n3\n2\n' | median)"
    expect "median, compared as numbers" 9.5 "$(printf '10\n9\n100\n2\n' | median)"
    expect "largest, compared as numbers" 100 "$(printf '10\n9\n100\n2\n' | largest)"
    expect "median of the rounds' medians, first program" 0.0006 \
        "$(median_of_rounds 1 "$fixtures"/round-*.csv)"
    expect "median of the rounds' medians, second program" 0.002 \
        "$(median_of_rounds 2 "$fixtures"/round-*.csv)"

    expect "the table" \
        "| program                      |       median |  ratio | instructions |  ratio |  faults |  ratio |   peak RSS |
|:-----------------------------|-------------:|-------:|-------------:|-------:|--------:|-------:|-----------:|
| limit                        |     0.800 ms |   1.00 |        20000 |   1.00 |      40 |   1.00 |    500 KiB |
| floor                        |     0.200 ms |   0.25 |           10 |   0.00 |      20 |   0.50 |    400 KiB |
| vortik                       |     1.000 ms |   1.25 |        90000 |   4.50 |    50.5 |   1.26 |    600 KiB |" \
        "$(printf '%s\t%s\t%s\t%s\t%s\n' limit 0.0008 20000 40 500 floor 0.0002 10 20 400 \
            vortik 0.001 90000 50.5 600 | table)"
}

reckonings
LC_ALL=de_DE.UTF-8 reckonings

# The limit's link: static COUNT, static-pie COUNT, the link or "fails".
while read -r static static_pie expected; do
    [[ $static == - ]] && static=''
    actual=$(cheaper_link -static "$static" -static-pie "$static_pie" 2>/dev/null) || actual=fails
    expect "the limit of -static $static and -static-pie $static_pie" "$expected" "$actual"
done <<'EOF'
18188  36080  -static
85200  33500  -static-pie
20000  20000  -static
-      33500  fails
18188  0      fails
EOF

# A figure and whether it is a positive integer.
while read -r figure expected; do
    [[ $figure == - ]] && figure=''
    actual=yes
    positive_integer "the figure" "$figure" 2>/dev/null || actual=no
    expect "whether '$figure' is a positive integer" "$expected" "$actual"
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

# What bench/run --save names its file after and whether the perf gate
# holds the toolchain to a row, for these lines of /etc/os-release; with
# release gates for Debian 12 and 13.
# shellcheck disable=SC2317 # ci_toolchain looks them up by name
gate_debian-12() { :; }
# shellcheck disable=SC2317 # ci_toolchain looks them up by name
gate_debian-13() { :; }
while read -r lines expected_release expected_ci; do
    printf '%b\n' "$lines" >"$fixtures/os-release"
    expect "the release of $lines" "$expected_release" "$(release "$fixtures/os-release")"
    actual=yes
    ci_toolchain "$fixtures/os-release" || actual=no
    expect "whether CI runs on $lines" "$expected_ci" "$actual"
done <<'EOF'
ID=debian\nVERSION_ID="12"              debian-12  yes
ID=debian\nVERSION_ID="13"              debian-13  yes
ID=debian\nVERSION_ID="11"              debian-11  no
ID=debian\nVERSION_CODENAME=sid         debian     no
ID=ubuntu\nVERSION_ID="12"              ubuntu-12  no
NAME=Debian                             linux      no
EOF

# The perf gate's verdict on a budgets file that holds two rows of one
# toolchain, 90000 instructions and 50 faults for release, which allows
# 87300 to 92700 and 46 to 54. Each case: INSTRUCTIONS FAULTS CONFIGURATION
# OS-RELEASE, whether the verdict passes, and the last line it prints, its
# spaces squeezed: the tolerances, or the row to write.
printf '%s\n' "# processor compiler C-library configuration instructions faults" \
    "x86_64  GNU-12.2.0  glibc-2.36  release   90000  50" \
    "x86_64  GNU-12.2.0  glibc-2.36  fallback  70000  40" >"$fixtures/budgets"
printf 'ID=debian\nVERSION_ID="12"\n' >"$fixtures/debian-12"
printf 'ID=debian\nVERSION_CODENAME=sid\n' >"$fixtures/unstable"
toolchain="x86_64 GNU-12.2.0 glibc-2.36"
while read -r count faults configuration os_release expected last; do
    [[ $count == - ]] && count=''
    output=$(verdict "$toolchain $configuration" "$count" "$faults" "$fixtures/budgets" \
        "$fixtures/$os_release" 2>&1) && actual=passes || actual=fails
    what="$count instructions, $faults faults, $configuration on $os_release"
    expect "the verdict on $what" "$expected" "$actual"
    expect "the last line of the verdict on $what" "$last" "$(tail -n 1 <<<"$output" | tr -s ' ')"
done <<'EOF'
90000  50  release   debian-12  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
92700  54  release   debian-12  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
87300  46  release   debian-12  passes  perf: the row: 90000 instructions and 50 faults, each within 3 % and 4
70000  40  fallback  debian-12  passes  perf: the row: 70000 instructions and 40 faults, each within 3 % and 4
92701  50  release   debian-12  fails   x86_64 GNU-12.2.0 glibc-2.36 release 92701 50
87299  50  release   debian-12  fails   x86_64 GNU-12.2.0 glibc-2.36 release 87299 50
90000  55  release   debian-12  fails   x86_64 GNU-12.2.0 glibc-2.36 release 90000 55
90000  45  release   debian-12  fails   x86_64 GNU-12.2.0 glibc-2.36 release 90000 45
-      50  release   debian-12  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: the instructions figure '' is not a positive integer
90000  0   release   debian-12  fails   perf: x86_64 GNU-12.2.0 glibc-2.36 release: the faults figure '0' is not a positive integer
90000  50  other     debian-12  fails   x86_64 GNU-12.2.0 glibc-2.36 other 90000 50
90000  50  other     unstable   passes  x86_64 GNU-12.2.0 glibc-2.36 other 90000 50
EOF

# Which way a figure went, in the line before the row to write.
for case in "92701 50 more than the tolerance above the row's 90000" \
    "87299 50 more than the tolerance below the row's 90000: the build got cheaper" \
    "90000 55 more than the tolerance above the row's 50" \
    "90000 45 more than the tolerance below the row's 50: the build got cheaper"; do
    read -r count faults direction <<<"$case"
    output=$(verdict "$toolchain release" "$count" "$faults" "$fixtures/budgets" "$fixtures/debian-12")
    expect "the verdict on $count instructions and $faults faults says" "$direction" \
        "$(sed -n 's/^perf: [0-9]* [a-z]*, //p' <<<"$output")"
done
expect "the row to write lines up with bench/budgets" \
    "x86_64       GNU-12.2.0  glibc-2.36  release       90000         50" \
    "$(budget_row "$toolchain release" 90000 50)"

exit "$status"
