# SPDX-License-Identifier: MIT
# What bench/run and CI's perf gate measure and how they reckon, sourced by
# both. A command is one string, split into its words.
#
# Every program runs with the same small environment: the C library's
# start-up reads the whole environment, so the caller's variables would
# change the figures.
fixed_environment=(env -i PATH=/usr/bin:/bin LC_ALL=C)

# The user-space instructions of one run of COMMAND, as callgrind counts them.
instructions() {
    # shellcheck disable=SC2086 # the command is split into its words on purpose
    "${fixed_environment[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 \
        2>&1 >/dev/null | sed -n 's/^==[0-9]*== Collected : //p'
}

# memory COMMAND RUNS: the minor page faults and the peak RSS in KiB of each
# of RUNS runs of COMMAND, a line each.
memory() {
    local run
    for ((run = 0; run < $2; ++run)); do
        # shellcheck disable=SC2086 # the command is split into its words on purpose
        "${fixed_environment[@]}" /usr/bin/time -f '%R %M' $1 2>&1 >/dev/null
    done
}

# The reckoning reads and writes numbers with a decimal point, whatever the
# caller's locale.

# The median of the numbers on standard input, one a line: the middle one,
# or the mean of the two middle ones of an even count.
median() {
    LC_ALL=C sort -g | LC_ALL=C awk '{ m[NR] = $1 }
        END { print (NR % 2) ? m[(NR + 1) / 2] : (m[NR / 2] + m[NR / 2 + 1]) / 2 }'
}

# The largest of the numbers on standard input, one a line.
largest() {
    LC_ALL=C sort -g | tail -n 1
}

# The benchmark's table, from lines of NAME<tab>SECONDS<tab>INSTRUCTIONS
# <tab>FAULTS<tab>RSS on standard input. The first line is the limit: each
# ratio is a program's figure divided by the limit's.
table() {
    LC_ALL=C awk -F '\t' '
        BEGIN {
            printf "%-28s %12s %6s %12s %6s %7s %6s %10s\n", "program", "median", "ratio",
                "instructions", "ratio", "faults", "ratio", "peak RSS"
        }
        NR == 1 { seconds = $2; count = $3; faults = $4 }
        {
            printf "%-28s %9.3f ms %6.2f %12d %6.2f %7g %6.2f %6d KiB\n", $1, $2 * 1000,
                $2 / seconds, $3, $3 / count, $4, $4 / faults, $5
        }'
}
