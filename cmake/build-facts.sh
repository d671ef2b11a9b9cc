# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What a build made, read by the scripts that check or measure it: a value
# of its CMake cache, its C++ compiler, whether an executable has a program
# interpreter or needs a shared library, its link and the machine it is for;
# and the release of the system it was made on. readelf reads an executable
# of any target. Also fail, the one way that these scripts fail, and the
# commands that they need, each with the Debian package that has it: the
# only file that bench/ and cmake/ source, and the one under all of .ci/'s.

# What starts each line that fail prints, such as "mutants: ": .ci/run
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
# it once.
fail() {
    local message="$*"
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
    bats | clang-format | clang-tidy | disorderfs | faketime | git | hyperfine | mmdebstrap | reprotest | shellcheck | sudo | tar | valgrind) echo "$1" ;;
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

# cache_value BUILD NAME: the value of NAME in BUILD's CMake cache, or
# nothing where the cache has no such entry.
cache_value() {
    [[ -f $1/CMakeCache.txt ]] || {
        echo "$1 holds no CMakeCache.txt: it was never configured" >&2
        return 1
    }
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# compiler BUILD: the ID and version of the C++ compiler that configured
# BUILD, such as GNU-12.2.0.
compiler() {
    sed -nE 's/^set\(CMAKE_CXX_COMPILER_(ID|VERSION) "(.*)"\)$/\2/p' \
        "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | paste -sd -
}

# Whether the executable FILE has a program interpreter. grep reads all
# that readelf writes, which pipefail would otherwise count as failed once
# grep -q had stopped reading.
has_interpreter() {
    readelf -lW "$1" | grep 'Requesting program interpreter' >/dev/null
}

# needs_library FILE NAME: whether the executable FILE needs a shared
# library whose name begins with NAME, such as libstdc++.so.
needs_library() {
    needed_libraries "$1" | awk -v name="$2" 'index($0, name) == 1 { found = 1 } END { exit !found }'
}

# The shared libraries that the executable FILE needs, one a line.
needed_libraries() {
    readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# The link of the executable FILE, as its ELF file shows it: static-pie or
# static (no program interpreter; position-independent, or at a fixed
# address), static-libstdc++ (a program interpreter, and neither libstdc++
# nor libgcc_s needed) or dynamic.
link_of() {
    if ! has_interpreter "$1"; then
        if readelf -hW "$1" | grep -E '^ *Type: *DYN ' >/dev/null; then
            echo static-pie
        else
            echo static
        fi
    elif needs_library "$1" libstdc++.so || needs_library "$1" libgcc_s.so; then
        echo dynamic
    else
        echo static-libstdc++
    fi
}

# compiler_program BUILD: the C++ compiler that configured BUILD, such as
# /usr/bin/aarch64-linux-gnu-g++.
compiler_program() {
    sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake
}

# os_release FIELD [FILE]: the field FIELD, such as VERSION_ID, of the
# os-release file FILE (by default this system's), or nothing where it has
# none.
os_release() {
    (
        # shellcheck disable=SC1090 # the system's file, or the caller's
        source "${2:-/etc/os-release}" && echo "${!1:-}"
    )
}

# release_of FILE: the Debian release that the os-release file FILE names,
# as .ci/architectures writes a release: its version, such as 12, or
# unstable for one without a version.
release_of() {
    local version
    version=$(os_release VERSION_ID "$1") || return
    echo "${version:-unstable}"
}

# The Debian release that this system runs, such as 12 or unstable.
this_release() {
    release_of /etc/os-release
}

# The machine that the ELF file FILE is for, as readelf names it, such as
# AArch64; nothing for a file that is not one.
elf_machine() {
    readelf -hW "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}
