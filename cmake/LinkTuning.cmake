# SPDX-License-Identifier: MIT
# How vortik is linked. A run's whole job is to start, write its short report
# and exit, so its cost is its start-up: the loader, the relocations and the pages
# of the executable that it touches. Each step below is taken only where a
# probe program linked with it runs and shows the step's effect; where it
# does not, or where no probe can run, configuring says so in one line and
# the link goes on without it.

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
# its options to `link_options`. Otherwise prints "vortik: ", why not, and
# `refusal`, the link that goes on instead. The cache variable
# vortik_probe_<link asked>_<name> keeps the answer: "taken", or why not.
function(vortik_take_step name refusal)
    string(JOIN " " options ${ARGN})
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "vortik: no emulator runs a probe linked with ${options}; ${refusal}")
        return()
    endif()
    set(answer vortik_probe_${asked}_${name})
    if(NOT DEFINED CACHE{${answer}})
        set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/vortik_probes/${name})
        try_run(exit_status linked SOURCE_FROM_VAR probe.cpp vortik_probe NO_CACHE
                COMPILE_DEFINITIONS -fPIE
                LINK_OPTIONS ${link_options} ${ARGN}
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
    endif()
    if(NOT "$CACHE{${answer}}" STREQUAL "taken")
        message(STATUS "vortik: $CACHE{${answer}}; ${refusal}")
        return()
    endif()
    set(steps ${steps} ${name} PARENT_SCOPE)
    set(link_options ${link_options} ${ARGN} PARENT_SCOPE)
endfunction()

# Links `target` as VORTIK_LINK asks and records what it made in the cache:
# vortik_link_made, the link (static-pie, static, static-libstdc++ or
# dynamic); and vortik_link_steps, the steps taken in their order. Full
# RELRO and a non-executable stack hold in each; position independence and
# binding at start-up in each but static.
function(vortik_tune_link target)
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
        find_program(lld_program ld.lld)
        set(lld_folder ${PROJECT_BINARY_DIR}/lld)
        if(lld_program)
            file(MAKE_DIRECTORY ${lld_folder})
            file(CREATE_LINK ${lld_program} ${lld_folder}/ld.lld SYMBOLIC)
        endif()
        vortik_take_step(lld "linking without the start-up order and packed relocations"
                         -B${lld_folder}/ -fuse-ld=lld)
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
    set(vortik_link_made ${made} CACHE INTERNAL "How vortik is linked: static-pie, static, static-libstdc++ or dynamic")
    set(vortik_link_steps "${steps}" CACHE INTERNAL "The link steps that vortik's link took, in order")
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE ${link_options})
endfunction()
