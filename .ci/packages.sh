# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Debian packages: the build's packages, those that only its tests need, what
# the words of a gate's packages line stand for, and those of them that
# this machine lacks, installed as root; and the packages of an
# architecture's own libraries, which the release links, as apt offers and
# fetches them.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/architectures.sh
source .ci/architectures.sh
# shellcheck source=.ci/release-facts.sh
source .ci/release-facts.sh


# The packages that build vortik but its compiler; in a gate's packages
# line, @build-tools.
build_tools="cmake ninja-build lld binutils"
# The packages that build vortik with g++; in a gate's packages line, @build.
build_packages="g++ $build_tools"
# The packages whose commands only tests in shell run, which skip where they
# are missing, as on a machine set up as the README says; in a gate's
# packages line, @shell-tests.
shell_test_packages="bubblewrap git groff-base python3 qemu-user time xz-utils"

# The packages that the debian/control file CONTROL marks <!nocheck>, the
# build dependencies that only the tests need, one a line; the package's
# own, in a gate's packages line, @tests. Fails, naming the file, where it
# marks none.
nocheck_packages() {
    local control=$1 marked
    marked=$(grep -oE '[a-z0-9][a-z0-9.+-]*( \([^)]*\))? <!nocheck>' "$control" | cut -d ' ' -f 1 | sort) || true
    [[ -n $marked ]] || fail "$control marks no build dependency <!nocheck>"
    echo "$marked"
}

# The Debian packages that the words of a gate's packages line stand for, one
# a line: @build for the build's packages, @build-tools for those but the
# compiler, @tests for those that only its tests need, @shell-tests for those
# that only tests in shell need, @release-tools for what making the release
# here takes (release_tools), any other word for itself (gate_packages
# reads the words that stand for a row's packages).
package_words() {
    local word
    for word in "$@"; do
        case $word in
        @build) tr ' ' '\n' <<<"$build_packages" ;;
        @build-tools) tr ' ' '\n' <<<"$build_tools" ;;
        @tests) nocheck_packages debian/control || return ;;
        @shell-tests) tr ' ' '\n' <<<"$shell_test_packages" ;;
        @release-tools) release_tools || return ;;
        *) echo "$word" ;;
        esac
    done
}

# dpkg's Status of the package PACKAGE, such as "install ok installed", a
# line for each of its architectures; nothing for a package dpkg never knew.
package_status() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null || true
}

# Of the PACKAGEs, those that this machine lacks, one a line. A package is
# installed where a line of its status is exactly "install ok installed"
# or, held at its version, "hold ok installed"; one that is still there but
# marked for removal is installed again, which keeps it.
missing_of() {
    local package status
    printf '%s\n' "$@" | sort -u | while read -r package; do
        [[ -n $package ]] || continue
        status=$(package_status "$package")
        grep -qxE '(install|hold) ok installed' <<<"$status" || echo "$package"
    done
}

# install_packages PACKAGE...: installs, as root, those of the PACKAGEs that
# this machine lacks; as another user, fails naming them in the command
# that installs them, which runs as printed without a terminal.
install_packages() {
    local missing
    missing=$(missing_of "$@") || return
    [[ -n $missing ]] || return 0
    # shellcheck disable=SC2086 # one package a word
    if ((EUID != 0)); then
        fail "these gates need Debian packages that this machine lacks; as root, run:" \
            "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends" $missing
    fi
    # shellcheck disable=SC2086 # one package a word
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

# The libraries of an architecture

# target_packages NAME: the Debian packages of the C and C++ libraries that
# the Debian release ships as its own for the architecture NAME, for the
# version of NAME's cross compiler: libc6-dev, libstdc++-N-dev and
# libgcc-N-dev of that architecture, such as libc6-dev:arm64.
target_packages() {
    local major
    major=$("$(row_field "$1" triplet)-g++" -dumpversion) || fail "no $(row_field "$1" triplet)-g++ gives its version"
    echo "libc6-dev:$1 libstdc++-${major%%.*}-dev:$1 libgcc-${major%%.*}-dev:$1"
}

# apt_versions PACKAGE: the versions of PACKAGE that apt's sources offer, as
# "VERSION SUITE" lines, newest first.
apt_versions() {
    apt-cache madison "$1" 2>/dev/null | awk -F ' [|] ' '{ split($3, where, " "); sub(/\/.*/, "", where[2]); print $2, where[2] }'
}

# fetch_error PACKAGE=VERSION: why apt cannot fetch that version of PACKAGE,
# such as "404  Not Found", if it cannot.
fetch_error() {
    local folder output
    folder=$(mktemp -d)
    output=$(cd "$folder" && LC_ALL=C apt-get download -q -o Acquire::Retries=0 "$1" 2>&1) ||
        { grep -m 1 '^E: ' <<<"$output" || echo "apt-get download failed"; } | sed -E 's/^E: //; s/ \[IP: [^]]*\]$//'
    rm -rf "$folder"
}

# file_package FILE: the Debian package that holds FILE, as dpkg -S names it,
# with its architecture where it has one: libc6-dev:arm64, or
# libc6-dev-arm64-cross, of no architecture.
file_package() {
    LC_ALL=C dpkg -S "$1" 2>/dev/null | sed -n '1 s/: .*//p'
}

# install_target_libraries NAME...: as root, installs the packages of
# target_packages for each architecture NAME that the Debian release ships
# as its own (status release) and this machine's dpkg has. Where apt cannot
# fetch one of them, it says so in one line and goes on: .ci/dist then links
# the cross toolchain's copies and says why. Any other failure, such as a
# mirror that dropped the connection, is retried once and then fails.
install_target_libraries() {
    local name packages package log try reason
    log=$(mktemp)
    for name in "$@"; do
        [[ $name != "$(dpkg --print-architecture)" && $(row_field "$name" status) == release ]] || continue
        if ! grep -qxF -- "$name" <<<"$(dpkg --print-foreign-architectures)"; then
            echo "$name: this machine's dpkg lacks the architecture $name, so its own libraries cannot be installed"
            continue
        fi
        packages=$(target_packages "$name")
        for try in 1 2; do
            # shellcheck disable=SC2086 # one package a word
            if DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
                -o Acquire::Retries=3 $packages >"$log" 2>&1; then
                echo "$name: installed $packages"
                break
            fi
            reason=''
            for package in $packages; do
                reason=$(fetch_error "$package")
                [[ -z $reason ]] || break
            done
            if [[ -n $reason ]]; then
                echo "$name: apt cannot fetch $package: $reason; so it links the cross toolchain's copies"
                break
            fi
            reason=$(grep -m 1 '^E: ' "$log" | sed -E 's/^E: //; s/ \[IP: [^]]*\]$//') || true
            ((try == 1)) || {
                cat "$log" >&2
                rm -f "$log"
                fail "$name: apt-get install $packages failed twice, though apt can fetch each: ${reason:-above}"
            }
            echo "$name: apt-get install $packages failed (${reason:-no reason given}); once more"
        done
    done
    rm -f "$log"
}

# newest_fetched PACKAGE OFFERED: the newest of the versions of PACKAGE in
# the file OFFERED (apt_versions' lines) that apt can fetch, or nothing.
newest_fetched() {
    local version
    while read -r version _; do
        [[ -n $(fetch_error "$1=$version") ]] || {
            echo "$version"
            return
        }
    done <"$2"
}
