# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What a build made, read by the scripts that check or measure it: a value
# of its CMake cache, its C++ compiler, whether an executable has a program
# interpreter or needs a shared library, its link and the machine it is for;
# and the release of the system it was made on. readelf reads an executable
# of any target. With the helpers of cmake/helpers.sh, which it sources: the
# only file that bench/ and cmake/ source, and the one under all of .ci/'s.

# shellcheck source=cmake/helpers.sh
source "${BASH_SOURCE[0]%/*}/helpers.sh"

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

# debian_of FILE: the Debian release that the os-release file FILE names,
# as .ci/architectures writes a release: its version, such as 12, or
# unstable for one without a version.
debian_of() {
    local version
    version=$(os_release VERSION_ID "$1") || return
    echo "${version:-unstable}"
}

# The Debian release that this system runs, such as 12 or unstable.
this_debian() {
    debian_of /etc/os-release
}

# The machine that the ELF file FILE is for, as readelf names it, such as
# AArch64; nothing for a file that is not one.
elf_machine() {
    readelf -hW "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}
