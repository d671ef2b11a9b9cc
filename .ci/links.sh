# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The links: how strong each is, the verdict on a build's link and steps
# against its row's, and the checks of an executable's link and of the
# machine that a cross build made it for.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/architectures.sh
source .ci/architectures.sh

# The links from the weakest to the strongest.
link_strength() {
    case $1 in
    dynamic) echo 0 ;;
    static-libstdc++) echo 1 ;;
    static) echo 2 ;;
    static-pie) echo 3 ;;
    *) fail "no such link: '$1'" ;;
    esac
}

# Each step of the comma-separated list A that the list B lacks, one a line.
steps_lacking() {
    comm -23 <(tr , '\n' <<<"$1" | sort) <(tr , '\n' <<<"$2" | sort)
}

# link_verdict ARCH MADE STEPS ROW_LINK ROW_STEPS EXACT: whether a build for
# ARCH that made the link MADE with the comma-separated STEPS agrees with
# the row's. Where EXACT is "exact", the link and the steps must be the
# row's; otherwise (a release newer than the row's column) a stronger link
# or more steps pass, and the row to write is printed, but never a weaker
# link or fewer steps.
link_verdict() {
    local arch=$1 made=$2 steps=$3 row_made=$4 row_steps=$5 exact=$6 step status=0
    if [[ $exact == exact ]]; then
        [[ $made == "$row_made" ]] || {
            echo "$arch: the link is $made; the row's is $row_made" >&2
            status=1
        }
        for step in $(steps_lacking "$steps" "$row_steps"); do
            echo "$arch: the link took $step, which the row lacks" >&2
            status=1
        done
    elif (($(link_strength "$made") < $(link_strength "$row_made"))); then
        echo "$arch: the link is $made, weaker than the row's $row_made" >&2
        return 1
    elif [[ $made != "$row_made" ]]; then
        echo "$arch: a stronger link than the row's; the columns to write: $made $steps"
        return 0
    fi
    for step in $(steps_lacking "$row_steps" "$steps"); do
        echo "$arch: the link left out $step, which the row takes" >&2
        status=1
    done
    if ((status == 0)) && [[ $exact != exact && $steps != "$row_steps" ]]; then
        echo "$arch: more steps than the row's; the columns to write: $made $steps"
    fi
    return "$status"
}

# hold_link BUILD ARCH: holds the link that the build in BUILD made for ARCH
# to ARCH's row for this release.
hold_link() {
    local build=$1 arch=$2 made steps row_made row_steps column exact
    made=$(cache_value "$build" vortik_link_made)
    steps=$(cache_value "$build" vortik_link_steps | tr ';' ,)
    [[ -n $made ]] || fail "$arch: $build/CMakeCache.txt records no link"
    echo "$arch: vortik is linked $made, with the steps: $steps"
    row_made=$(row_field "$arch" link) && row_steps=$(row_field "$arch" steps) &&
        column=$(row_field "$arch" column) && exact=$(row_field "$arch" exact) || return
    echo "$arch: its row for Debian $column ($exact): $row_made $row_steps"
    link_verdict "$arch" "$made" "$steps" "$row_made" "$row_steps" "$exact"
}

# check_link WHAT FILE LINK: fails, naming WHAT, unless FILE is linked LINK.
check_link() {
    local made
    made=$(link_of "$2")
    [[ $made == "$3" ]] || fail "$1: $2 is linked $made, not $3"
}

# check_cross_build ARCH FILE: fails, naming ARCH, unless the executable FILE
# is for another machine than this host's own executables (bash's), as a
# cross compiler's program is; the host's compiler's would run here, and its
# emulator would refuse it.
check_cross_build() {
    local made host
    made=$(elf_machine "$2") || true
    host=$(elf_machine "$BASH")
    [[ -n $made ]] || fail "$1: $2 is not an executable that readelf can read"
    [[ $made != "$host" ]] || fail "$1: $2 was built for the host ($host), not by the cross compiler"
    echo "$1: $2 is built for $made"
}
