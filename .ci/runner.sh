# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The gates of .ci/gates and how one runs: the fields that open a gate's
# file, the gates that run by default, what a gate named stands for, the
# checks before any gate runs (among them that the checkout is git's own, as
# .ci/dist also asks), the builds that gates read, running one with its
# logs, and the summary of a run with the causes of its failures.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/architectures.sh
source .ci/architectures.sh
# shellcheck source=.ci/builds.sh
source .ci/builds.sh
# shellcheck source=.ci/release.sh
source .ci/release.sh

gates=.ci/gates

# usage_check COMMAND...: runs COMMAND, a check of what .ci/run was asked to
# run, in a shell of its own, and exits 2 where it fails (having said why).
usage_check() {
    ("$@") || exit 2
}

# Why the folder here is not a git work tree of its own, as git clone makes
# one, if it is not: the source archive, unpacked, is none, nor is a folder
# inside another repository's work tree. Without git on PATH, its .git
# stands for one.
work_tree_lack() {
    local top
    if ! command -v git >/dev/null; then
        [[ -e .git ]] || echo "$PWD is not a git checkout: it has no .git, as the source archive unpacked has none"
    elif ! top=$(git rev-parse --show-toplevel 2>/dev/null); then
        if [[ -e .git ]]; then
            echo "git cannot read the checkout $PWD: $(git rev-parse 2>&1 | head -n 1)"
        else
            echo "$PWD is not a git checkout: it has no .git, as the source archive unpacked has none"
        fi
    elif [[ $top != "$(pwd -P)" ]]; then
        echo "$PWD is not a git checkout of its own: git finds the work tree $top around it"
    fi
}

# What every gate needs of this machine and of the checkout at hand, each
# lack named in one line: a temporary folder to write in, a git work tree
# of its own, whose files the gates ask git for, a checkout to build in, and
# a path that the tests' launcher (VORTIK_TEST_LAUNCHER, whose words are
# split at spaces) can take.
preflight() {
    local temporary=${TMPDIR:-/tmp}
    [[ -d $temporary && -w $temporary ]] ||
        fail "the temporary folder $temporary (\$TMPDIR, or /tmp) is missing or cannot be written"
    local lack
    lack=$(work_tree_lack)
    [[ -z $lack ]] || fail "$lack; CI runs in a checkout that git clone made"
    if ! mkdir -p build 2>/dev/null || [[ ! -w build ]]; then
        fail "the checkout $PWD is read-only: the gates build in its folder build"
    fi
    [[ $PWD != *[[:space:]]* ]] ||
        fail "the checkout's path '$PWD' holds white space, which the tests' launcher words cannot take"
}

# gate_field FILE FIELD: the value of the line "# FIELD: VALUE" in the
# comment lines that open the gate file FILE.
gate_field() {
    sed -n "/^[^#]/q; s/^# $2: *//p" "$1" | head -n 1
}

# Fails, naming FILE, unless the gate file FILE declares its order, a whole
# number, and when it runs: "by default" or "when named"; and, if it takes
# an argument, that it is its architecture, the row that the gate's name
# is.
check_gate_file() {
    [[ $(gate_field "$1" order) =~ ^[0-9]+$ ]] ||
        fail "$1: no line '# order: N', N a whole number, among the comment lines that open it"
    [[ $(gate_field "$1" runs) =~ ^(by default|when named)$ ]] ||
        fail "$1: no line '# runs: by default' or '# runs: when named' among the comment lines that open it"
    [[ $(gate_field "$1" argument) =~ ^(architecture)?$ ]] ||
        fail "$1: its line '# argument: $(gate_field "$1" argument)' names no argument but architecture"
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

# The gate file of the gate NAME: .ci/gates/NAME, or .ci/gates/cross for an
# architecture's row.
gate_file() {
    if [[ $1 != cross && -f $gates/$1 ]]; then
        echo "$gates/$1"
    elif grep -qxF -- "$1" <<<"$(architecture_names)"; then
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

# release_gate_disk RELEASE: the GiB that a run of .ci/debian-release
# RELEASE takes at most, as the disk line of the gate that runs it (its line
# ".ci/debian-release RELEASE") says. Fails, naming the release, where no
# gate says it.
release_gate_disk() {
    local gib
    gib=$(gate_field "$(grep -lx "\.ci/debian-release $1" "$gates"/* | head -n 1)" disk 2>/dev/null) || true
    [[ $gib =~ ^[0-9]+$ ]] ||
        fail "no gate in $gates that runs .ci/debian-release $1 says in a line '# disk: GIB' what a run takes"
    echo "$gib"
}

# The commands that the gate NAME runs, one a line: the words of its
# commands line, where @cross-compiler and @emulator stand for those of the
# gate's row, NAME, where this release builds it, and @release-tools for
# release_tools' commands.
gate_commands() {
    local file word
    file=$(gate_file "$1") || return
    for word in $(gate_field "$file" commands); do
        case $word in
        @cross-compiler) row_tool "$1" compiler || return ;;
        @emulator) row_tool "$1" emulator || return ;;
        @release-tools) release_tools commands || return ;;
        *) echo "$word" ;;
        esac
    done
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

# Runs the gate NAME in a shell of its own in which any failing command ends
# it and fail's lines start with "NAME: ", once the commands it runs are on
# PATH; a gate whose file takes its architecture as its argument gets its
# name.
run_gate() {
    local file commands arguments=()
    file=$(gate_file "$1") || return
    commands=$(gate_commands "$1") || return
    # shellcheck disable=SC2086 # one command a word
    (fail_prefix="$1: " && require_commands $commands) || return 1
    [[ $(gate_field "$file" argument) != architecture ]] || arguments=("$1")
    fail_prefix="$1: " gate_shell "$1" "$file" "${arguments[@]}"
}

# The folder of the gates' logs.
ci_logs=build/ci

# The log of the job JOB of .ci/run, a gate or a build "build/PRESET", that
# holds all its output; and the one of its standard error alone.
job_log() {
    echo "$ci_logs/${1//\//-}.log"
}
job_errors() {
    echo "$ci_logs/${1//\//-}.err"
}

# logged JOB COMMAND...: runs COMMAND with its output in JOB's log, and its
# standard error in JOB's errors too, each line whole.
logged() {
    local log errors status=0 copier
    log=$(job_log "$1") errors=$(job_errors "$1")
    shift
    : >"$log"
    # Each line of standard error is written whole, once to each log.
    exec >>"$log" 2> >(awk -v errors="$errors" '{ print >>errors; fflush(errors); print; fflush() }' >>"$log")
    copier=$!
    "$@" || status=$?
    exec 2>&-
    wait "$copier"
    return "$status"
}

# The GiB free in the temporary folder that a gate's disk field speaks of:
# $TMPDIR, or /var/tmp.
free_gib() {
    echo $(($(df --output=avail -k "${TMPDIR:-/var/tmp}" | tail -n 1) / 1024 / 1024))
}

# The lines of a failed gate's cause in the summary.
cause_lines=4

# The cause of the failure of the gate NAME: the last lines of its standard
# error, or, where it wrote none there, of its output, each cut to 300
# characters.
failure_cause() {
    local errors
    errors=$(job_errors "$1")
    if [[ -s $errors ]]; then
        tail -n "$cause_lines" "$errors"
    else
        echo "nothing on standard error; its output ends:"
        tail -n "$cause_lines" "$(job_log "$1")"
    fi | cut -c 1-300
}

# gate_shell NAME FILE [ARGUMENT...]: runs the gate file FILE of the gate
# NAME, given the ARGUMENTs, in a bash in which any failing command ends it.
# Its ERR trap names a command that fails without a line of its own, such
# as a grep -c that counted nothing or a shift past the arguments: where,
# and with which status. A fail's exit, which has said why, is no error.
gate_shell() {
    local name=$1 file=$2 trap
    shift 2
    # shellcheck disable=SC2016 # expanded when the trap runs
    trap='gate_status=$?; ((BASH_SUBSHELL > 0)) || gate_error '$name' "$gate_status" "$LINENO" "${BASH_SOURCE[0]}" "$BASH_COMMAND"'
    bash -Eeuo pipefail -c "$(declare -f gate_error)
trap $(printf %q "$trap") ERR; source \"\$0\" \"\$@\"" "$file" "$@"
}

# gate_error NAME STATUS LINE FILE COMMAND: the line of the ERR trap of the
# gate NAME: the command that failed, with STATUS, at LINE of FILE, as that
# line has it; COMMAND, which bash gives as the last that a function ran
# rather than the function's call, only where FILE is none.
gate_error() {
    local command=$5
    [[ ! -f $4 ]] || command=$(sed -n "$3 { s/^[[:space:]]*//; p }" "$4")
    echo "$1: the command '$command' failed with status $2, at line $3 of $4" >&2
}

# run_summary RECORD...: the summary line of each of .ci/run's records of a
# gate, "NAME passed|FAILED SECONDS", and under each one that failed, its
# cause and where its whole log is.
run_summary() {
    local record name result seconds
    for record in "$@"; do
        read -r name result seconds <<<"$record"
        printf '%-16s %-6s in %3d s\n' "$name" "$result" "$seconds"
        [[ $result == passed ]] && continue
        failure_cause "$name" | sed 's/^/    /'
        echo "    the whole log: $(job_log "$name")"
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
