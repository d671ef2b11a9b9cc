#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark's reckoning on fixed figures: medians of odd and even counts,
# and each ratio as a program's figure over the limit's, in the caller's
# locale and in one that writes a decimal comma.
#
#   tests/bench_arithmetic.sh bench/measure.sh
set -uo pipefail
source "$1"
status=0

# expect WHAT EXPECTED ACTUAL
expect() {
    [[ $2 == "$3" ]] && return
    printf '%s:\nexpected:\n%s\nbut got:\n%s\n' "$1" "$2" "$3" >&2
    status=1
}

reckonings() {
    expect "median of an odd count" 3 "$(printf '5\n1\n3\n' | median)"
    expect "median of an even count" 2.5 "$(printf '4\n1\n3\n2\n' | median)"
    expect "median, compared as numbers" 9.5 "$(printf '10\n9\n100\n2\n' | median)"
    expect "largest, compared as numbers" 100 "$(printf '10\n9\n100\n2\n' | largest)"

    expect "the table" \
        "program                            median  ratio instructions  ratio  faults  ratio   peak RSS
limit                            0.800 ms   1.00        20000   1.00      40   1.00    500 KiB
floor                            0.200 ms   0.25           10   0.00      20   0.50    400 KiB
vortik                           1.000 ms   1.25        90000   4.50    50.5   1.26    600 KiB" \
        "$(printf '%s\t%s\t%s\t%s\t%s\n' limit 0.0008 20000 40 500 floor 0.0002 10 20 400 \
            vortik 0.001 90000 50.5 600 | table)"
}

reckonings
LC_ALL=de_DE.UTF-8 reckonings

exit "$status"
