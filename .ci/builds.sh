# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What a build made and how it was compiled: building a preset, its
# compiler and compile options, the sources that clang-tidy checks, an
# install and its man page, and the link that memcheck needs.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

# check_compiler WHAT BUILD ID: fails, naming WHAT, unless BUILD was
# configured with the C++ compiler ID, such as GNU or Clang.
check_compiler() {
    local made
    made=$(compiler "$2")
    [[ $made == "$3"-* ]] || fail "$1: $2 was compiled by ${made:-no compiler CMake recorded}, not $3"
}

# What ninja runs for the build in BUILD, a command a line, as ninja itself
# expands its rules and variables, whatever CMake wrote them as.
ninja_commands() {
    ninja -C "$1" -t commands
}

# check_compile_option WHAT BUILD OPTION: fails, naming WHAT, unless BUILD's
# compile commands pass OPTION, such as -Werror.
check_compile_option() {
    ninja_commands "$2" | grep -E -- "(^| )$3( |$)" >/dev/null || fail "$1: $2 compiles without $3"
}

# The sources that the ninja build in BUILD compiles with clang-tidy, one
# a line: those whose compile command runs it.
tidied_sources() {
    local commands
    commands=$(ninja_commands "$1") || return
    sed -n '/ --tidy=/ s/.* -c \([^ ]*\).*/\1/p' <<<"$commands"
}

# check_installed PREFIX: fails, naming it, unless the install under PREFIX
# holds the program, an executable file, and its man page, in section 1;
# neither empty.
check_installed() {
    local file
    for file in bin/vortik share/man/man1/vortik.1; do
        [[ -f $1/$file ]] || fail "the install under $1 holds no $file"
        [[ -s $1/$file ]] || fail "$1/$file is empty"
    done
    [[ -x $1/bin/vortik ]] || fail "$1/bin/vortik is not executable"
}

# What groff warns of as it renders the man page FILE, every warning on.
man_warnings() {
    groff -man -ww -z "$1" 2>&1
}

# check_memcheck_link FILE: fails, naming it, unless the executable FILE is
# linked dynamic, as the memcheck configuration is: valgrind hooks a
# program's allocations in its shared libraries, which a static one lacks.
check_memcheck_link() {
    local made
    made=$(link_of "$1")
    [[ $made == dynamic ]] || fail "$1 is linked $made; valgrind checks a dynamic program"
}

# Configures the preset PRESET into build/PRESET and builds it.
build_preset() {
    cmake --preset "$1" && cmake --build --preset "$1"
}

# check_stripped WHAT FILE: fails, naming WHAT, unless the executable FILE
# has no symbol table.
check_stripped() {
    local sections
    sections=$(readelf -SW "$2") || fail "$1: readelf cannot read $2"
    [[ $sections != *' .symtab '* ]] || fail "$1: $2 keeps its symbol table (.symtab): it was not stripped"
}
