# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The rows of .ci/architectures, each field for a release's columns, the
# archive's name of a release and the cross gates that this machine can run.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

architectures_table=.ci/architectures

# debian_codename RELEASE: the name of the Debian release RELEASE, such as
# 12 or unstable, in the archive's dists, such as bookworm or sid.
debian_codename() {
    case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    unstable) echo sid ;;
    *) fail "no Debian release '$1': 12, 13 or unstable" ;;
    esac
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

# row_tool NAME TOOL: for the row NAME, where this release builds it, its
# cross compiler's command (compiler), the package that has it
# (compiler-package), or its emulator's command (emulator); nothing where
# this release cannot build the row.
row_tool() {
    local link triplet qemu
    link=$(row_field "$1" link) && triplet=$(row_field "$1" triplet) && qemu=$(row_field "$1" qemu) || return
    [[ $link != - ]] || return 0
    case $2 in
    compiler) echo "$triplet-g++" ;;
    compiler-package) echo "g++-$triplet" ;;
    emulator) echo "qemu-$qemu" ;;
    *) fail "no tool '$2' of a row: compiler, compiler-package or emulator" ;;
    esac
}

# The fields of each release's columns in a row of .ci/architectures, after
# the row's name, triplet and qemu, as its "# releases:" line names the
# releases.
debian_fields=(status link steps archive)

# row_field NAME FIELD [RELEASE]: the field FIELD of NAME's row of
# .ci/architectures for RELEASE (by default this machine's): name, triplet,
# qemu, or reason (the row's comment); status, link, steps or archive of
# RELEASE's columns; column, the release whose columns they are; or exact:
# "exact" where that is RELEASE's own, "newest" where RELEASE, such as
# unstable, has no columns and the newest stands for it. Fails, naming it,
# on a row of the wrong shape anywhere in the table, on an unknown NAME and
# on an unknown FIELD.
row_field() {
    local name=$1 field=$2 release=${3-$(this_debian)} releases row fields column=0 exact=exact i
    read -ra releases <<<"$(sed -n 's/^# releases: *//p' "$architectures_table")"
    ((${#releases[@]} > 0)) || fail "$architectures_table: no line '# releases: N...'"
    while IFS= read -r row; do
        read -ra fields <<<"${row%%#*}"
        ((${#fields[@]} == 3 + ${#debian_fields[@]} * ${#releases[@]})) ||
            fail "$architectures_table: the row '$row' has ${#fields[@]} columns," \
                "not $((3 + ${#debian_fields[@]} * ${#releases[@]}))"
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
        for i in "${!debian_fields[@]}"; do
            if [[ ${debian_fields[$i]} == "$field" ]]; then
                echo "${fields[$((3 + ${#debian_fields[@]} * (column - 1) + i))]}"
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
