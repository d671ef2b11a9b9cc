# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The oldest processor that each release archive's program runs on: the
# rows of .ci/floors, and the dist gate's check of each program under the
# CPU models of qemu-user that show it.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/release.sh
source .ci/release.sh

floors_table=.ci/floors

# The table's rows, without its comments and blank lines or a row's own
# comment, each as "NAME MODEL BELOW QEMU WORDS", its fields one space
# apart. Fails, naming the row, on one of the wrong shape: fewer than five
# fields, a QEMU that is no version, a BELOW without a MODEL, or a name that
# a row above has.
floor_rows() {
    local row name model below qemu words seen=' '
    [[ -f $floors_table ]] || fail "no table $floors_table"
    while IFS= read -r row; do
        read -r name model below qemu words <<<"${row%%#*}"
        [[ -n $words ]] || fail "$floors_table: the row '$row' has fewer than 5 fields"
        [[ $qemu =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "$floors_table: the row '$row' gives no qemu-user version but '$qemu'"
        [[ $model != - || $below == - ]] || fail "$floors_table: the row '$row' has a model below its floor's, but none for its floor"
        [[ $seen != *" $name "* ]] || fail "$floors_table: the row '$row' is the second row $name"
        seen+="$name "
        echo "$name $model $below $qemu $words"
    done < <(grep -vE '^[[:space:]]*(#|$)' "$floors_table")
}

# floor_field NAME FIELD: the field FIELD of NAME's row of .ci/floors:
# model, below, qemu or words. Fails, naming it, on a row of the wrong
# shape anywhere in the table, on an unknown NAME and on an unknown FIELD.
floor_field() {
    local rows name model below qemu words
    rows=$(floor_rows) || return
    read -r name model below qemu words < <(awk -v name="$1" '$1 == name' <<<"$rows") ||
        fail "$floors_table: no row $1"
    case $2 in
    model) echo "$model" ;;
    below) echo "$below" ;;
    qemu) echo "$qemu" ;;
    words) echo "$words" ;;
    *) fail "$floors_table: no field '$2' in a row" ;;
    esac
}

# check_floor NAME PROGRAM REPORT QEMU: prints NAME's floor, as qemu-user
# QEMU shows it, in a line; fails, naming NAME, the model and what
# happened, unless PROGRAM writes the bytes of the file REPORT alone under
# its row's floor model (as check_runs_alone runs it, with -cpu MODEL) and
# does not under the model below, a model that QEMU has. An older qemu
# lacks models or runs them otherwise than the row's QEMU version: the
# check fails on it, naming the version it needs. A row without a model,
# where qemu has none that runs the program, is its words alone.
check_floor() {
    local name=$1 program=$2 report=$3 qemu=$4 model below needed words version failure
    model=$(floor_field "$name" model) && below=$(floor_field "$name" below) &&
        needed=$(floor_field "$name" qemu) && words=$(floor_field "$name" words) || return
    if [[ $model == - ]]; then
        echo "$name: $words; $qemu has no model that shows it"
        return
    fi
    version=$(LC_ALL=C "$qemu" --version | sed -n '1 s/^.* version \([0-9][0-9.]*[0-9]\).*$/\1/p')
    [[ -n $version ]] || fail "$name: $qemu --version names no version"
    printf '%s\n' "$needed" "$version" | sort -V -C ||
        fail "$name: $qemu is version $version; its floor in $floors_table, -cpu $model, needs qemu-user $needed or later"
    check_runs_alone "$name" "$program" "$report" "$qemu" -cpu "$model"
    if [[ $below == - ]]; then
        echo "$name: $words; the program runs under $qemu -cpu $model, and no older model of qemu shows the floor"
        return
    fi
    if failure=$( (check_runs_alone "$name" "$program" "$report" "$qemu" -cpu "$below") 2>&1); then
        fail "$name: $program under $qemu -cpu $below writes the report too: its floor is older than -cpu $model, which $floors_table gives"
    fi
    # qemu's own words for a model it lacks, under which nothing ran.
    [[ $failure != *"unable to find CPU model"* ]] ||
        fail "$name: $qemu has no CPU model $below, which $floors_table gives below the floor"
    echo "$name: $words; the program runs under $qemu -cpu $model, not under -cpu $below"
}
