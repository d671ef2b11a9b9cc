# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The gates of .ci/gates as .ci/run hands them to ctest: the checks before
# any gate runs (among them that the checkout is git's own, as .ci/dist also
# asks), the Debian packages that a gate's header names and installing
# them, the gates' CTest project and the gates that it selects, ctest's
# resources file, and running them with their summary.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/architectures.sh
source .ci/architectures.sh
# shellcheck source=.ci/packages.sh
source .ci/packages.sh
# shellcheck source=.ci/tracked.sh
source .ci/tracked.sh

# usage_check COMMAND...: runs COMMAND, a check of what .ci/run was asked to
# run, in a shell of its own, and exits 2 where it fails (having said why).
usage_check() {
    ("$@") || exit 2
}

# What every gate needs of this machine and of the checkout at hand, each
# lack named in one line: a temporary folder to write in, a git work tree
# of its own, whose files the gates ask git for, a checkout to build in, and
# a path that the tests' launcher (VORTIK_TEST_LAUNCHER, whose words are
# split at spaces) can take.
preflight() {
    local temporary=${TMPDIR:-/var/tmp}
    [[ -d $temporary && -w $temporary ]] ||
        fail "the temporary folder $temporary (\$TMPDIR, or /var/tmp) is missing or cannot be written"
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
# comment lines that open the gate file FILE: here, its packages;
# .ci/CMakeLists.txt reads the fields that ctest runs it by.
gate_field() {
    sed -n "/^[^#]/q; s/^# $2: *//p" "$1" | head -n 1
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

# The Debian packages that the gate NAME needs, one a line: those that the
# words of its file's packages line stand for (package_words), where
# @cross-compiler stands for the cross compiler of the gate's row, NAME,
# where this release builds it.
gate_packages() {
    local file word
    file=$(gate_file "$1") || return
    for word in $(gate_field "$file" packages); do
        case $word in
        @cross-compiler) row_tool "$1" compiler-package || return ;;
        *) package_words "$word" || return ;;
        esac
    done
}

# The packages that the gates named need, one a line.
gates_packages() {
    local gate
    for gate in "$@"; do
        gate_packages "$gate" || return
    done
}

# Installs, as root, the packages that the gates named need and this
# machine lacks (missing_of); as another user, says which.
install_missing() {
    local needed
    needed=$(gates_packages "$@") || return
    # shellcheck disable=SC2086 # one package a word
    install_packages $needed
}

# The packages that .ci/run needs itself: ctest and a generator for the
# gates' project, and python3 for the summary.
# shellcheck disable=SC2034 # read by .ci/run
runner_packages="cmake ninja-build python3"

# configure_gates FOLDER GATES: configures the gates' CTest project
# (.ci/CMakeLists.txt) afresh in FOLDER, on the gate files of the folder
# GATES, with a cross gate for each row that this machine runs.
# Fails, naming each wrong field of a gate's header in a line of its own,
# or with cmake's whole output, where the project cannot be configured.
configure_gates() {
    local cross output
    cross=$(cross_gates | paste -sd ';') || return
    output=$(cmake -S .ci -B "$1" -G Ninja --fresh -DVORTIK_CI_GATES="$(realpath "$2")" \
        -DVORTIK_CROSS_GATES="$cross" 2>&1) && return
    sed -n 's/^gate header: //p' <<<"$output" | grep . >&2 || echo "$output" >&2
    return 1
}

# listed_gates FOLDER [SELECTION...]: the names of the gates that ctest
# selects in the configured FOLDER with its options SELECTION (-L, -R), one
# a line; not the builds that they read.
listed_gates() {
    local listed
    listed=$(ctest --test-dir "$1" -N "${@:2}") || fail "ctest cannot list the gates in $1: $listed"
    sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listed" | grep -v '^build/' || true
}

# selected_pattern FOLDER NAME...: ctest's -R pattern for exactly the
# gates NAME, cross standing for every cross gate, in the configured
# FOLDER. Fails, naming it, on a name that is no gate there.
selected_pattern() {
    local folder=$1 all name names=()
    shift
    all=$(listed_gates "$folder") || return
    for name in "$@"; do
        if [[ $name == cross ]]; then
            mapfile -t -O "${#names[@]}" names < <(listed_gates "$folder" -L '^cross$')
        elif grep -qxF -- "$name" <<<"$all"; then
            names+=("$name")
        else
            gate_file "$name" >/dev/null || return
            fail "no gate '$name': its row is not built on this release"
        fi
    done
    ((${#names[@]} > 0)) || fail "no gate to run: cross stands for no gate on this release"
    # Each name's own characters, such as static-libstdc++'s, matched as
    # they are.
    printf '^(%s)$\n' "$(printf '%s\n' "${names[@]}" | sed 's/[][\\.*^$+?(){}|]/\\&/g' | paste -sd '|')"
}

# The GiB free in the temporary folder that a gate's disk field speaks of:
# $TMPDIR, or /var/tmp.
free_gib() {
    echo $(($(df --output=avail -k "${TMPDIR:-/var/tmp}" | tail -n 1) / 1024 / 1024))
}

# write_resource_spec FILE: ctest's resources file, FILE: the GiB free in
# the temporary folder, as slots of the resource disk, of which a gate's
# disk field takes its count.
write_resource_spec() {
    local free
    free=$(free_gib) || fail "df cannot tell the room in ${TMPDIR:-/var/tmp}"
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"disk": [{"id": "temporary", "slots": %s}]}]}\n' \
        "$free" >"$1"
}

# run_gates FOLDER SELECTION...: runs, in the configured FOLDER, the gates
# that ctest's options SELECTION (-L, -R) select, as many side by side as
# VORTIK_CI_JOBS says (by default nproc's count), with ctest's resources file
# FOLDER/resources.json where there is one; then prints the summary from
# its JUnit report. Fails where a gate failed or did not run.
run_gates() {
    local folder=$1 status=0 resources=()
    shift
    [[ ! -f $folder/resources.json ]] || resources=(--resource-spec-file resources.json)
    ctest --test-dir "$folder" "$@" -j "${VORTIK_CI_JOBS:-$(nproc)}" "${resources[@]}" \
        --output-on-failure --output-junit gates.xml --test-output-size-failed 10000000 \
        --test-output-truncation head </dev/null || status=1
    echo
    echo "=== summary"
    python3 .ci/summary.py "$folder/gates.xml" "$folder/Testing/Temporary/LastTest.log" || status=1
    return "$status"
}
