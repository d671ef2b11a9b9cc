# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The rows of .ci/architectures, each field for a release's columns, this
# machine's release and the cross gates that it can run.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

architectures_table=.ci/architectures

# The Debian release that this machine runs, such as 12; none on unstable.
this_release() {
    os_release VERSION_ID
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
