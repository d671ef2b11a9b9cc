# SPDX-License-Identifier: MIT
# How vortik is linked. A run's whole job is to start, write its short report
# and exit, so its cost is its start-up: the loader, the relocations and the pages
# of the executable that it touches. Each step below is taken only where a
# probe program linked with it runs and, where a probe can show it, shows the
# step's effect; where it does not, or where no probe can run, configuring
# says so in one line and the link goes on without it, unless
# VORTIK_REQUIRE_STEPS asks for the step: then configuring fails, and the
# line says why. A probe's answer is kept for the toolchain that gave it.
# Each program also carries vortik's ELF package note, and that alone.

# What every probe does: starts the C++ library, follows pointers that the
# start-up relocates, writes a line through std::cout and exits 0 only if the
# line went out.
set(vortik_probe
    "#include <iostream>
    const char* const words[] = {\"the\", \"probe\", \"runs\"};
    int main() {
        std::cout << words[0] << ' ' << words[1] << ' ' << words[2] << std::endl;
        return std::cout ? 0 : 1;
    }")

# binutils' readelf reads the probe of any target, of either class and byte
# order.
find_program(CMAKE_READELF readelf)
if(NOT CMAKE_READELF)
    message(FATAL_ERROR "vortik: the link's probes need readelf, from binutils")
endif()

# The steps that a link can take, which VORTIK_REQUIRE_STEPS names.
set(vortik_link_step_names static-pie static static-libstdc++ gc-sections lld startup-order packed-relocations)

# Sets `stamp` in the caller to what tells the file `file` from another: its
# real path and the time it was last changed; "none" where there is none.
function(vortik_file_stamp file)
    set(stamp none)
    if(file AND EXISTS "${file}")
        file(REAL_PATH "${file}" real)
        file(TIMESTAMP "${real}" time "%s" UTC)
        set(stamp "${real}@${time}")
    endif()
    set(stamp "${stamp}" PARENT_SCOPE)
endfunction()

# Sets `toolchain` in the caller to the stamps of the programs that a probe
# runs: the compiler, its linker, lld's ld.lld (`lld_program`) and the
# emulator. A probe's cached answer holds for these alone.
function(vortik_toolchain_stamps)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld OUTPUT_VARIABLE linker
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${linker}")
        find_program(linker_program "${linker}" NO_CACHE)
        set(linker "${linker_program}")
    endif()
    set(toolchain "")
    set(emulator "")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    endif()
    foreach(file "${CMAKE_CXX_COMPILER}" "${linker}" "${lld_program}" "${emulator}")
        vortik_file_stamp("${file}")
        string(APPEND toolchain "${stamp} ")
    endforeach()
    set(toolchain "${toolchain}" PARENT_SCOPE)
endfunction()

# Says that the step `name` is not taken, for the reason `why`, and that
# `refusal`, the link that goes on instead, follows; or, where
# VORTIK_REQUIRE_STEPS (`required`) asks for the step, ends configuring.
function(vortik_refuse_step name why refusal)
    if(name IN_LIST required)
        # NOTICE keeps the reason to a line; an error's text is wrapped.
        message(NOTICE "vortik: ${why}; VORTIK_REQUIRE_STEPS asks for the link step ${name}")
        message(FATAL_ERROR "vortik: a link step that VORTIK_REQUIRE_STEPS asks for is not taken (above)")
    endif()
    message(STATUS "vortik: ${why}; ${refusal}")
endfunction()

# Sets `lack` in the caller to what the probe, as readelf's account `elf`
# shows it, lacks of the effect of step `name`, or to "" where it shows it.
# A step named for a link shows that link: static-pie, no program
# interpreter and a position-independent type; static, no program
# interpreter and a fixed address; static-libstdc++, neither libstdc++ nor
# libgcc_s needed. gc-sections and startup-order leave no mark that can be
# told apart in the probe; the perf gate holds their effect.
function(vortik_effect_lacking name elf)
    set(lack "")
    string(REGEX MATCH "Type: +[A-Z]+" type "${elf}")
    string(REGEX REPLACE "Type: +" "ET_" type "${type}")
    if(name STREQUAL "static-pie" OR name STREQUAL "static")
        if(name STREQUAL "static-pie")
            set(wanted ET_DYN)
        else()
            set(wanted ET_EXEC)
        endif()
        if(elf MATCHES "Requesting program interpreter")
            set(lack "as ${type} with a program interpreter")
        elseif(NOT type STREQUAL wanted)
            set(lack "as ${type}")
        endif()
    elseif(name STREQUAL "static-libstdc++")
        string(REGEX MATCH "Shared library: \\[lib(stdc\\+\\+|gcc_s)\\.so[^]]*" needed "${elf}")
        if(needed)
            string(REPLACE "Shared library: [" "" needed "${needed}")
            set(lack "needing ${needed}")
        endif()
    elseif(name STREQUAL "lld")
        if(NOT elf MATCHES "Linker: [^\n]*LLD")
            set(lack "with no mark of lld in its .comment")
        endif()
    elseif(name STREQUAL "packed-relocations")
        if(NOT elf MATCHES "\\(RELR\\)")
            set(lack "with no RELR entry in its dynamic section")
        endif()
    endif()
    set(lack "${lack}" PARENT_SCOPE)
endfunction()

# Takes the link step `name`, the link options after `refusal`, if the probe
# linked with the options taken so far (`link_options`) and these runs as it
# should and shows the step's effect; then appends the step to `steps` and
# its options to `link_options`. Otherwise refuses it (vortik_refuse_step):
# without a probe where MISSING names a tool that the step lacks, or where
# VORTIK_REQUIRE_STEPS leaves the step out. The cache variable
# vortik_probe_<link asked>_<name> keeps the answer, "taken" or why not,
# for the toolchain (`toolchain`), flags and options that
# vortik_probe_<link asked>_<name>_key hashes: another probe runs where
# they change.
function(vortik_take_step name refusal)
    cmake_parse_arguments(PARSE_ARGV 2 step "" MISSING "")
    set(step_options ${step_UNPARSED_ARGUMENTS})
    string(JOIN " " options ${step_options})
    if(required AND NOT name IN_LIST required)
        message(STATUS "vortik: VORTIK_REQUIRE_STEPS leaves out the link step ${name}; ${refusal}")
        return()
    endif()
    if(step_MISSING)
        vortik_refuse_step(${name} "${step_MISSING}" "${refusal}")
        return()
    endif()
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        vortik_refuse_step(${name} "no emulator runs a probe linked with ${options}" "${refusal}")
        return()
    endif()
    set(answer vortik_probe_${asked}_${name})
    string(SHA256 key "${toolchain}|${CMAKE_CXX_FLAGS}|${CMAKE_EXE_LINKER_FLAGS}|${link_options}|${step_options}")
    if(NOT DEFINED CACHE{${answer}} OR NOT "$CACHE{${answer}_key}" STREQUAL key)
        set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/vortik_probes/${name})
        try_run(exit_status linked SOURCE_FROM_VAR probe.cpp vortik_probe NO_CACHE
                COMPILE_DEFINITIONS -fPIE
                LINK_OPTIONS ${link_options} ${step_options}
                COPY_FILE ${probe}
                COMPILE_OUTPUT_VARIABLE link_output
                RUN_OUTPUT_VARIABLE output)
        if(NOT linked)
            # The linker's own complaint, such as "ld: cannot find rcrt1.o",
            # else the compiler driver's.
            string(REGEX MATCH "[^\n/]*ld: [^\n]*" complaint "${link_output}")
            if(NOT complaint)
                string(REGEX MATCH "error: [^\n]*" complaint "${link_output}")
            endif()
            set(why "a probe linked with ${options} fails to link here (${complaint})")
        # A cross build's probe that crashed leaves FAILED_TO_RUN, which if()
        # alone counts as true.
        elseif(NOT exit_status STREQUAL "0" OR NOT output STREQUAL "the probe runs\n")
            string(REGEX MATCH "^[^\n]*" complaint "${output}")
            set(why "a probe linked with ${options} fails to run here (exit status ${exit_status}: ${complaint})")
        else()
            execute_process(COMMAND ${CMAKE_READELF} -W --file-header --program-headers --dynamic
                                    --string-dump=.comment ${probe}
                            OUTPUT_VARIABLE elf ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
            vortik_effect_lacking(${name} "${elf}")
            if(lack)
                set(why "a probe linked with ${options} runs, but ${lack}")
            else()
                set(why taken)
            endif()
        endif()
        set(${answer} "${why}" CACHE INTERNAL "Whether the probe of vortik's link step ${name} showed it")
        set(${answer}_key "${key}" CACHE INTERNAL "The toolchain, flags and options of that probe, hashed")
    endif()
    if(NOT "$CACHE{${answer}}" STREQUAL "taken")
        vortik_refuse_step(${name} "$CACHE{${answer}}" "${refusal}")
        return()
    endif()
    set(steps ${steps} ${name} PARENT_SCOPE)
    set(link_options ${link_options} ${step_options} PARENT_SCOPE)
endfunction()

# Sets `architecture` in the caller to Debian's name for the architecture
# that the compiler builds for, as dpkg's own tables map its GNU triplet
# (-dumpmachine, without a vendor such as clang's "pc"): the CPU by the
# cputable, the system by the ostable, and the two by the tupletable. Where
# no dpkg table names it, CMAKE_SYSTEM_PROCESSOR, which configuring says.
function(vortik_debian_architecture)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE triplet
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "^([^-]+)-(pc|unknown)-" "\\1-" triplet "${triplet}")
    string(REGEX MATCH "^([^-]+)-(.*)$" parts "${triplet}")
    set(gnu_cpu "${CMAKE_MATCH_1}")
    set(gnu_system "${CMAKE_MATCH_2}")
    # The name of the first row of the table `table` whose third column, a
    # regular expression, matches the whole of `value`.
    macro(vortik_first_match table value)
        set(found "")
        if(EXISTS /usr/share/dpkg/${table})
            file(STRINGS /usr/share/dpkg/${table} rows REGEX "^[^#\t ]+[\t ]+[^\t ]")
            foreach(row IN LISTS rows)
                string(REGEX REPLACE "[ \t]+" ";" row "${row}")
                list(GET row 0 row_name)
                list(GET row 2 row_pattern)
                if("${value}" MATCHES "^(${row_pattern})$")
                    set(found ${row_name})
                    break()
                endif()
            endforeach()
        endif()
    endmacro()
    vortik_first_match(cputable "${gnu_cpu}")
    set(cpu "${found}")
    vortik_first_match(ostable "${gnu_system}")
    set(architecture "")
    if(cpu AND found AND EXISTS /usr/share/dpkg/tupletable)
        file(STRINGS /usr/share/dpkg/tupletable rows REGEX "^[^#\t ]+[\t ]+[^\t ]")
        foreach(row IN LISTS rows)
            string(REPLACE "<cpu>" "${cpu}" row "${row}")
            string(REGEX REPLACE "[ \t]+" ";" row "${row}")
            list(GET row 0 tuple)
            if(tuple STREQUAL "${found}-${cpu}")
                list(GET row 1 architecture)
                break()
            endif()
        endforeach()
    endif()
    if(NOT architecture)
        set(architecture ${CMAKE_SYSTEM_PROCESSOR})
        message(STATUS "vortik: dpkg's tables name no Debian architecture of ${triplet}; "
                       "the package note names ${architecture}")
    endif()
    set(architecture ${architecture} PARENT_SCOPE)
endfunction()

# Gives `target` its ELF package note, .note.package, as the format of
# https://systemd.io/ELF_PACKAGE_METADATA/ has it: a note of the owner FDO
# and type 0xcafe1a7e whose description is a JSON object, ended by a NUL,
# naming the package, its version and its Debian architecture. The object
# that carries it is compiled from a source that configuring writes, so
# that every linker keeps it alike, and it is the program's only one.
function(vortik_package_note target)
    vortik_debian_architecture()
    set(json "{\"type\":\"tar\",\"name\":\"${PROJECT_NAME}\",\"version\":\"${PROJECT_VERSION}\",\"architecture\":\"${architecture}\"}")
    string(REPLACE "\"" "\\\"" quoted "${json}")
    set(source ${PROJECT_BINARY_DIR}/package_note.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT [[
// vortik's ELF package note, which configuring writes.
asm(R"(
    .pushsection .note.package, "a", %note
    .balign 4
    .long 4
    .long 2f - 1f
    .long 0xcafe1a7e
    .asciz "FDO"
1:  .asciz "@quoted@"
2:  .balign 4
    .popsection
)");
]] @ONLY)
    target_sources(${target} PRIVATE ${source})

    # A cross toolchain's start files (crt1.o, rcrt1.o, Scrt1.o) carry the
    # toolchain's own package note, which the link would keep beside
    # vortik's. A script added to the linker's own (INSERT) drops the notes
    # of every start file, GNU ld's and lld's alike, and the link reads the
    # toolchain's files as they are.
    set(script ${PROJECT_BINARY_DIR}/startfile_notes.ld)
    file(CONFIGURE OUTPUT ${script} CONTENT [[
/* Drops the package notes of the toolchain's start files; configuring writes it. */
SECTIONS { /DISCARD/ : { *crt*.o(.note.package) } } INSERT BEFORE .text;
]])
    target_link_options(${target} PRIVATE LINKER:-T,${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# Links `target` as VORTIK_LINK asks, with exactly the steps that
# VORTIK_REQUIRE_STEPS names where it names any, and records what it made in
# the cache: vortik_link_made, the link (static-pie, static,
# static-libstdc++ or dynamic); and vortik_link_steps, the steps taken in
# their order. Full RELRO and a non-executable stack hold in each; position
# independence and binding at start-up in each but static.
function(vortik_tune_link target)
    string(REPLACE "," ";" required "${VORTIK_REQUIRE_STEPS}")
    foreach(step IN LISTS required)
        if(NOT step IN_LIST vortik_link_step_names)
            list(JOIN vortik_link_step_names ", " choices)
            message(NOTICE "VORTIK_REQUIRE_STEPS names '${step}', not one of: ${choices}")
            message(FATAL_ERROR "VORTIK_REQUIRE_STEPS names what is no link step (above)")
        endif()
    endforeach()
    vortik_package_note(${target})
    find_program(lld_program ld.lld NO_CACHE)
    vortik_toolchain_stamps()

    set(link_options LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
    set(steps "")
    # The sanitizers' run-time libraries need the dynamic link.
    if(VORTIK_SANITIZE)
        set(asked dynamic)
    else()
        set(asked ${VORTIK_LINK})
    endif()

    # Most of a dynamic run is the loader binding libstdc++; a static-pie link
    # leaves that out and keeps address-space randomisation. A static link
    # leaves it out at a fixed address, which costs vortik nothing that
    # matters: it reads no input that could steer it.
    set(made dynamic)
    if(asked STREQUAL "static-pie" OR asked STREQUAL "static")
        if(asked STREQUAL "static-pie")
            set(options -static-pie)
        else()
            set(options -static -no-pie)
        endif()
        vortik_take_step(${asked} "linking libstdc++ statically instead" ${options})
        if(asked IN_LIST steps)
            set(made ${asked})
        endif()
    endif()
    if(made STREQUAL "dynamic")
        list(APPEND link_options -pie)
    endif()
    # Where no static program runs, the C++ library linked in still spares
    # the loader most of its binding.
    if(made STREQUAL "dynamic" AND NOT asked STREQUAL "dynamic")
        vortik_take_step(static-libstdc++ "linking every library dynamically"
                         -static-libstdc++ -static-libgcc)
        if("static-libstdc++" IN_LIST steps)
            set(made static-libstdc++)
        endif()
    endif()

    # In a static link this leaves out what nothing references: libstdc++ is
    # built with a section for each function, the C library with one for
    # each object file.
    vortik_take_step(gc-sections "keeping every section" LINKER:--gc-sections)

    # Most of the start-up's relocations are relative ones, which a packed
    # table holds in a fraction of the space and applies in far fewer
    # instructions. The C library applies them from version 2.36 on, and a
    # dynamic program must need its version GLIBC_ABI_DT_RELR, which GNU ld
    # writes and lld 14 does not; the static-pie packs them with lld, the
    # static-libstdc++ link with GNU ld. A static program has none.
    if(made STREQUAL "static-pie")
        # A cross g++ looks for lld under the target's prefixed name, such as
        # aarch64-linux-gnu-ld.lld, which Debian does not ship; from a folder
        # that holds only ld.lld, given with -B, every g++ takes it.
        set(lld_folder ${PROJECT_BINARY_DIR}/lld)
        # MISSING with no value at all: CMake 3.31 warns of an empty one.
        set(missing)
        if(lld_program)
            file(MAKE_DIRECTORY ${lld_folder})
            file(CREATE_LINK ${lld_program} ${lld_folder}/ld.lld SYMBOLIC)
        else()
            set(missing MISSING "lld is missing: no ld.lld on PATH, from the Debian package lld")
        endif()
        vortik_take_step(lld "linking without the start-up order and packed relocations"
                         ${missing} -B${lld_folder}/ -fuse-ld=lld)
    elseif(made STREQUAL "static-libstdc++")
        vortik_take_step(packed-relocations "linking without packed relocations"
                         LINKER:-z,pack-relative-relocs)
    endif()

    if("lld" IN_LIST steps)
        # With the code that start-up runs side by side, a run maps fewer pages
        # of the executable. GNU ld has no such ordering before binutils 2.43
        # (Debian 12 has 2.40), so the order goes with lld alone.
        if(VORTIK_STARTUP_ORDER)
            set(order ${PROJECT_SOURCE_DIR}/cmake/startup.order)
            vortik_take_step(startup-order "linking without the start-up order"
                             LINKER:--symbol-ordering-file=${order} LINKER:--no-warn-symbol-ordering)
            if("startup-order" IN_LIST steps)
                set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
            endif()
        endif()
        vortik_take_step(packed-relocations "linking without packed relocations"
                         LINKER:--pack-dyn-relocs=relr)
    endif()

    # Nothing references `edges`, and it must stay.
    if("gc-sections" IN_LIST steps)
        list(APPEND link_options LINKER:--undefined=edges)
    endif()
    # A step asked for that this link never tries, such as lld in a static
    # one, is not taken either.
    foreach(step IN LISTS required)
        if(NOT step IN_LIST steps)
            message(NOTICE "vortik: VORTIK_REQUIRE_STEPS asks for the link step ${step}, which the link that "
                           "VORTIK_LINK (${asked}) and VORTIK_STARTUP_ORDER ask for never tries")
            message(FATAL_ERROR "vortik: a link step that VORTIK_REQUIRE_STEPS asks for is not taken (above)")
        endif()
    endforeach()
    set(vortik_link_made ${made} CACHE INTERNAL "How vortik is linked: static-pie, static, static-libstdc++ or dynamic")
    set(vortik_link_steps "${steps}" CACHE INTERNAL "The link steps that vortik's link took, in order")
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE ${link_options})
endfunction()
