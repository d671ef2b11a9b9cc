# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The oldest processor that each release archive's program runs on, and
# the oldest Linux where that is later than the one its ELF note asks for:
# the rows of .ci/floors, which release.sh's checks read.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

floors_table=.ci/floors

# The table's rows, without its comments and blank lines or a row's own
# comment, each as "NAME MODEL BELOW QEMU LINUX WORDS", its fields one
# space apart. Fails, naming the row, on one of the wrong shape: fewer than
# six fields, a QEMU that is no version, a LINUX that is neither one nor
# "-", a BELOW without a MODEL, or a name that a row above has.
floor_rows() {
    local row name model below qemu linux words seen=' '
    [[ -f $floors_table ]] || fail "no table $floors_table"
    while IFS= read -r row; do
        read -r name model below qemu linux words <<<"${row%%#*}"
        [[ -n $words ]] || fail "$floors_table: the row '$row' has fewer than 6 fields"
        [[ $qemu =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "$floors_table: the row '$row' gives no qemu-user version but '$qemu'"
        [[ $linux == - || $linux =~ ^[0-9]+(\.[0-9]+)*$ ]] ||
            fail "$floors_table: the row '$row' gives no Linux version nor '-' but '$linux'"
        [[ $model != - || $below == - ]] || fail "$floors_table: the row '$row' has a model below its floor's, but none for its floor"
        [[ $seen != *" $name "* ]] || fail "$floors_table: the row '$row' is the second row $name"
        seen+="$name "
        echo "$name $model $below $qemu $linux $words"
    done < <(grep -vE '^[[:space:]]*(#|$)' "$floors_table")
}

# floor_field NAME FIELD: the field FIELD of NAME's row of .ci/floors:
# model, below, qemu, linux or words. Fails, naming it, on a row of the
# wrong shape anywhere in the table, on an unknown NAME and on an unknown
# FIELD.
floor_field() {
    local rows name model below qemu linux words
    rows=$(floor_rows) || return
    read -r name model below qemu linux words < <(awk -v name="$1" '$1 == name' <<<"$rows") ||
        fail "$floors_table: no row $1"
    case $2 in
    model) echo "$model" ;;
    below) echo "$below" ;;
    qemu) echo "$qemu" ;;
    linux) echo "$linux" ;;
    words) echo "$words" ;;
    *) fail "$floors_table: no field '$2' in a row" ;;
    esac
}
