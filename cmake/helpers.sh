# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What every shell script of the repository uses: fail, the one way that
# they fail, the commands that they need, each with the Debian package
# that has it, and whether the checkout is a git work tree of its own, as
# CI and the release take it. Sourced by cmake/build-facts.sh, which every
# script sources.

# What starts each line that fail prints, such as "mutants: ": .ci/gate
# gives a gate its name, and a script that runs outside a gate sets its own
# once, after sourcing this file, which leaves it as it is when sourced
# again. It stays in this shell: what the script runs starts without it.
: "${fail_prefix=}"
export -n fail_prefix

# complain MESSAGE...: prints MESSAGE as one line on standard error, after
# the prefix.
complain() {
    echo "$fail_prefix$*" >&2
}

# fail MESSAGE...: complains of MESSAGE and exits 1. A MESSAGE that starts
# with the prefix already, as where a check names the gate it runs in, has
# it once. Without a MESSAGE, the message is standard input, as bats-support's
# fail takes it, which the tooling tests' assertions call and this one
# replaces where a test sources these files.
fail() {
    local message="$*"
    (($# > 0)) || message=$(cat)
    complain "${message#"$fail_prefix"}"
    exit 1
}

# command_package COMMAND: the Debian package that has COMMAND, such as
# ninja-build for ninja; fails, printing nothing, for a command it does not
# know.
command_package() {
    case $1 in
    cmake | ctest) echo cmake ;;
    ninja) echo ninja-build ;;
    cc) echo gcc ;;
    c++ | g++) echo g++ ;;
    clang++) echo clang ;;
    ld.lld) echo lld ;;
    ld | nm | readelf) echo binutils ;;
    getconf) echo libc-bin ;;
    sha256sum) echo coreutils ;;
    dpkg | dpkg-query) echo dpkg ;;
    xz) echo xz-utils ;;
    groff) echo groff-base ;;
    bwrap) echo bubblewrap ;;
    fusermount) echo fuse3 ;;
    diffoscope) echo diffoscope-minimal ;;
    flock | setpriv | unshare) echo util-linux ;;
    umount) echo mount ;;
    /usr/bin/time) echo time ;;
    /usr/lib/apt/apt-helper) echo apt ;;
    bats | clang-format-19 | clang-tidy | disorderfs | faketime | git | hyperfine | mmdebstrap | python3 | reprotest | shellcheck | sudo | tar | valgrind) echo "$1" ;;
    qemu-?*) echo qemu-user ;;
    ?*-linux-*-g++) echo "g++-${1%-g++}" ;;
    *) return 1 ;;
    esac
}

# lacking_commands COMMAND...: each COMMAND that this machine cannot run, as
# "COMMAND (Debian package PACKAGE)", or COMMAND alone where no package is
# known, one a line. bash finds a file that is not executable when it finds
# no other.
lacking_commands() {
    local command package
    for command in "$@"; do
        [[ -x $(command -v "$command") ]] && continue
        package=$(command_package "$command") || true
        echo "$command${package:+ (Debian package $package)}"
    done
}

# require_commands COMMAND...: fails, naming each COMMAND that this machine
# cannot run with its package, in one line, unless it can run them all; in
# bash's own words alone, which a PATH without them still has.
require_commands() {
    local lacking joined
    mapfile -t lacking < <(lacking_commands "$@")
    ((${#lacking[@]} > 0)) || return 0
    joined=$(printf '%s, ' "${lacking[@]}")
    fail "not on PATH ($PATH): ${joined%, }"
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
        if [[ -e .git && $(git rev-parse 2>&1) == *"dubious ownership"* ]]; then
            echo "git refuses the checkout $PWD, which $(stat -c %U .) owns, as $(id -un)'s:" \
                "run as $(stat -c %U .), or trust it with git config --global --add safe.directory $PWD"
        elif [[ -e .git ]]; then
            echo "git cannot read the checkout $PWD: $(git rev-parse 2>&1 | head -n 1)"
        else
            echo "$PWD is not a git checkout: it has no .git, as the source archive unpacked has none"
        fi
    elif [[ $top != "$(pwd -P)" ]]; then
        echo "$PWD is not a git checkout of its own: git finds the work tree $top around it"
    fi
}
