# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What bench/run and CI's perf gate measure and how they reckon, sourced by
# both from the top of the checkout. A command is given as its words.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
#
# Every program runs with the same small environment: the C library's
# start-up reads the whole environment, so the caller's variables would
# change the figures.
fixed_environment=(env -i PATH=/usr/bin:/bin LC_ALL=C)

# The commands that bench/run runs.
# shellcheck disable=SC2034 # read by bench/run, which sources this file
bench_tools=(cmake ninja cc c++ readelf ld ld.lld valgrind /usr/bin/time hyperfine getconf)

# How many runs the median minor page faults of a figure is taken over: an
# odd count, whose median is one of the runs' whole numbers.
# shellcheck disable=SC2034 # read by bench/run and the perf gate, which source this file
fault_runs=21

# How far a figure may be from its row of bench/budgets, either way.
instructions_tolerance_percent=3
faults_tolerance=4

# The user-space instructions of one run of COMMAND, as callgrind counts them;
# fails, with the first line of callgrind's log, where it counted none. What
# COMMAND writes to standard error goes to the caller's.
instructions() {
    local log count
    log=$("${fixed_environment[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-fd=3 \
        "$@" 3>&1 >/dev/null) || true
    count=$(sed -n 's/^==[0-9]*== Collected : //p' <<<"$log")
    if [[ -z $count ]]; then
        log=$(sed -n 's/^==[0-9]*== *//; /./ { p; q }' <<<"$log")
        echo "bench: callgrind counted no instructions in a run of $*${log:+: $log}" >&2
        return 1
    fi
    echo "$count"
}

# memory RUNS COMMAND: the minor page faults and the peak RSS in KiB of each
# of RUNS runs of COMMAND, a line each. What COMMAND writes to standard error
# goes to the caller's.
memory() {
    local runs=$1 run
    shift
    for ((run = 0; run < runs; ++run)); do
        "${fixed_environment[@]}" /usr/bin/time -f '%R %M' -o /dev/fd/3 "$@" 3>&1 >/dev/null
    done
}

# hyperfine with ARGUMENTS, in the fixed environment, running each command
# without a shell.
timed() {
    "${fixed_environment[@]}" hyperfine --shell=none "$@"
}

# linked_row LINK PROGRAM: the name of the row that measures PROGRAM, a
# build of the link LINK, as the program shows its link; fails, naming the
# row, the program and the link it shows, where that is another.
linked_row() {
    local link
    link=$(link_of "$2") || return
    [[ $link == "$1" ]] || {
        echo "bench/run: the row vortik ($1) measures $2, which is linked $link" >&2
        return 1
    }
    echo "vortik ($link)"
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

# median_of_rounds PROGRAM CSV...: the median of the PROGRAM-th command's
# median times in the CSV files that hyperfine wrote for the rounds.
median_of_rounds() {
    local row=$(($1 + 1))
    shift
    LC_ALL=C awk -F, -v row="$row" 'FNR == row { print $4 }' "$@" | median
}

# positive_integer WHAT FIGURE: whether FIGURE is a positive integer; if not,
# says so of the figure named WHAT.
positive_integer() {
    [[ $2 =~ ^[1-9][0-9]*$ ]] && return
    echo "$1 '$2' is not a positive integer" >&2
    return 1
}

# cheaper_link LINK COUNT LINK COUNT: the link of the two with the fewer
# instructions, the first of a tie.
cheaper_link() {
    positive_integer "bench: the limit's $1 instructions figure" "$2" &&
        positive_integer "bench: the limit's $3 instructions figure" "$4" || return
    if (($4 < $2)); then echo "$3"; else echo "$1"; fi
}

# The benchmark's table in Markdown, from lines of NAME<tab>SECONDS<tab>
# INSTRUCTIONS<tab>FAULTS<tab>RSS on standard input. The first line is the
# limit: each ratio is a program's figure divided by the limit's.
table() {
    LC_ALL=C awk -F '\t' '
        BEGIN {
            printf "| %-28s | %12s | %6s | %12s | %6s | %7s | %6s | %10s |\n", "program", "median",
                "ratio", "instructions", "ratio", "faults", "ratio", "peak RSS"
            print "|:-----------------------------|-------------:|-------:|-------------:|-------:|" \
                "--------:|-------:|-----------:|"
        }
        NR == 1 { seconds = $2; count = $3; faults = $4 }
        {
            printf "| %-28s | %9.3f ms | %6.2f | %12d | %6.2f | %7g | %6.2f | %6d KiB |\n", $1,
                $2 * 1000, $2 / seconds, $3, $3 / count, $4, $4 / faults, $5
        }'
}

# odd_count WHAT COUNT: whether COUNT, the runs behind the median WHAT, is
# odd; if not, says so.
odd_count() {
    [[ $2 =~ ^[0-9]+$ ]] && (($2 % 2 == 1)) && return
    echo "bench: $1 is taken over $2 runs; a median of whole numbers needs an odd count" >&2
    return 1
}

# memory_median RUNS COMMAND: the median minor page faults of RUNS runs of
# COMMAND, an odd count.
memory_median() {
    odd_count "the median of faults" "$1" || return
    memory "$@" | faults_median
}

# The median minor page faults of the runs on standard input, a line each,
# "FAULTS PEAK_RSS_KIB" as memory writes them. Each fault makes a page or
# more resident, so a run's faults never exceed the pages of its peak RSS:
# fails, naming both figures, where they do, as where the columns were
# taken for each other.
faults_median() {
    local page faults size counts=()
    page=$(getconf PAGESIZE) || return
    while read -r faults size; do
        positive_integer "bench: a run's minor faults" "$faults" &&
            positive_integer "bench: a run's peak RSS in KiB" "$size" || return
        if ((faults > size * 1024 / page)); then
            echo "bench: a run's $faults minor faults exceed the $((size * 1024 / page)) pages of its peak RSS," \
                "$size KiB: the figures were read from each other's columns of /usr/bin/time's '%R %M'" >&2
            return 1
        fi
        counts+=("$faults")
    done
    ((${#counts[@]} > 0)) || {
        echo "bench: no run's minor faults to take the median of" >&2
        return 1
    }
    printf '%s\n' "${counts[@]}" | median
}

# The perf gate's verdict.

# The toolchain that configured the build in FOLDER: the processor, the
# compiler and the C library, as bench/budgets names them.
toolchain() {
    echo "$(uname -m) $(compiler "$1") $(getconf GNU_LIBC_VERSION | tr ' ' -)"
}

# The row of bench/budgets to write for KEY (processor, compiler, C library
# and configuration) with these INSTRUCTIONS and FAULTS.
budget_row() {
    # shellcheck disable=SC2086 # the key is split into its columns on purpose
    printf '%-12s %-11s %-11s %-17s %-13s %s\n' $1 "$2" "$3"
}

# The figures of the row of BUDGETS for KEY, "INSTRUCTIONS FAULTS", or
# nothing; fails where BUDGETS cannot be read or holds no row at all, where
# it holds more than one row for KEY, and where KEY's row is not its key and
# two positive integers.
budget_of() {
    local rows fields
    rows=$(awk '!/^[[:space:]]*(#|$)/' "$2") || return
    [[ -n $rows ]] || {
        echo "perf: $2 holds no row" >&2
        return 1
    }
    rows=$(awk -v key="$1" '$1 " " $2 " " $3 " " $4 == key' <<<"$rows")
    [[ -n $rows ]] || return 0
    (($(grep -c . <<<"$rows") == 1)) || {
        echo "perf: $2 holds more than one row for $1" >&2
        return 1
    }
    read -ra fields <<<"$rows"
    ((${#fields[@]} == 6)) || {
        echo "perf: $2: the row for $1 has ${#fields[@]} columns, not 6: $rows" >&2
        return 1
    }
    positive_integer "perf: $2: the row for $1: its instructions" "${fields[4]}" &&
        positive_integer "perf: $2: the row for $1: its faults" "${fields[5]}" || return
    echo "${fields[4]} ${fields[5]}"
}

# outside KEY NAME FIGURE ROW LOWEST HIGHEST CAUSE...: fails when FIGURE,
# of KEY's run, lies within LOWEST to HIGHEST; otherwise prints the line
# that says which way it went from ROW and, above, the likely CAUSE.
outside() {
    if (($3 > $6)); then
        echo "perf: $1: $3 $2 a run, above $6, the most that the row's $4 allows: ${*:7}"
    elif (($3 < $5)); then
        echo "perf: $1: $3 $2 a run, below $5, the least that the row's $4 allows: the build got cheaper"
    else
        return 1
    fi
}

# held_releases BUDGETS: the Debian releases of BUDGETS's line "# releases:
# N...", on which a toolchain must have its rows. Fails, naming BUDGETS,
# where it has no such line.
held_releases() {
    local releases
    releases=$(sed -n 's/^# releases: *//p' "$1") || return
    [[ -n $releases ]] || {
        echo "perf: $1: no line '# releases: N...'" >&2
        return 1
    }
    echo "$releases"
}

# verdict KEY INSTRUCTIONS FAULTS BUDGETS HELD: whether the figures
# measured for KEY are those of its row in BUDGETS, within the tolerances.
# With no row, fails where HELD is "yes" (a toolchain that must have one)
# and passes elsewhere; either way prints the row to write. A failure ends
# with a line for each cause: the figure, its limit and what likely made it.
verdict() {
    local key=$1 count=$2 faults=$3 budget row_count row_faults slack line causes=()
    positive_integer "perf: $key: the instructions figure" "$count" &&
        positive_integer "perf: $key: the faults figure" "$faults" || return
    echo "perf: $key: $count instructions, $faults minor faults a run"
    budget=$(budget_of "$key" "$4") || return
    if [[ -z $budget ]]; then
        echo "perf: $4 has no row for $key; to hold it to today's figures, add:"
        budget_row "$key" "$count" "$faults"
        [[ $5 == yes ]] || return 0
        echo "perf: $key: no row in $4, which this toolchain must have: a Debian gate runs on it by default"
        return 1
    fi
    read -r row_count row_faults <<<"$budget"
    slack=$((row_count * instructions_tolerance_percent / 100))
    echo "perf: the row: $row_count instructions and $row_faults faults, each within" \
        "$instructions_tolerance_percent % and $faults_tolerance"
    line=$(outside "$key" instructions "$count" "$row_count" $((row_count - slack)) $((row_count + slack)) \
        "a run executes more, through a change of the program, its link or its toolchain") && causes+=("$line")
    # Each start-up function that the order leaves out can cost a page.
    line=$(outside "$key" "minor faults" "$faults" "$row_faults" $((row_faults - faults_tolerance)) \
        $((row_faults + faults_tolerance)) "a run maps more pages, as where cmake/startup.order lacks" \
        "functions that this toolchain's start-up runs (cmake/startup-order adds them)") && causes+=("$line")
    ((${#causes[@]} > 0)) || return 0
    echo "perf: if the change is meant, write the row anew:"
    budget_row "$key" "$count" "$faults"
    printf '%s\n' "${causes[@]}"
    return 1
}
