# SPDX-License-Identifier: MIT
# How vortik is linked. A run's whole job is to start, write 176 bytes and
# exit, so its cost is its start-up: the loader, the relocations and the pages
# of the executable that it touches. Each step below is taken only where a
# probe program linked with it runs; where it does not, or where no probe can
# run, configuring says so in one line and the link goes on without it.

include(CheckCXXSourceRuns)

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

# Takes the link step `name`, the link options after `without`, if the probe
# linked with the options taken so far (`link_options`) and these runs as it
# should; then appends them to `link_options`. Otherwise prints "vortik: "
# and `without`, the link that goes on instead. Sets `name` to whether the
# step was taken.
function(vortik_take_step name without)
    set(${name} OFF PARENT_SCOPE)
    string(JOIN " " step ${ARGN})
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "vortik: no emulator runs a probe linked with ${step}; ${without}")
        return()
    endif()
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${link_options} ${ARGN})
    check_cxx_source_runs("${vortik_probe}" vortik_runs_with_${name})
    # A cross build's probe that crashed leaves the result FAILED_TO_RUN.
    if(NOT vortik_runs_with_${name} STREQUAL "1")
        message(STATUS "vortik: a probe linked with ${step} fails to link or run here; ${without}")
        return()
    endif()
    set(${name} ON PARENT_SCOPE)
    set(link_options ${link_options} ${ARGN} PARENT_SCOPE)
endfunction()

# Links `target` and records how in the cache variable VORTIK_LINK: static
# (a static-pie executable) or dynamic. Position independence, full RELRO
# and a non-executable stack hold either way.
function(vortik_link target)
    set(link_options LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

    # Most of a dynamic run is the loader binding libstdc++; a static-pie link
    # leaves that out and keeps address-space randomisation. The sanitizers'
    # run-time libraries need the dynamic link.
    set(static_pie OFF)
    if(VORTIK_STATIC AND NOT VORTIK_SANITIZE)
        vortik_take_step(static_pie "linking dynamically" -static-pie)
    endif()
    if(static_pie)
        set(VORTIK_LINK static CACHE INTERNAL "How vortik is linked: static or dynamic")
    else()
        set(VORTIK_LINK dynamic CACHE INTERNAL "How vortik is linked: static or dynamic")
        list(APPEND link_options -pie)
    endif()

    # The static C and C++ libraries are built a function a section, so in a
    # static link this leaves out most of what the program never calls.
    vortik_take_step(gc_sections "keeping every section" LINKER:--gc-sections)

    if(static_pie)
        # A cross g++ looks for lld under the target's prefixed name, such as
        # aarch64-linux-gnu-ld.lld, which Debian does not ship; from a folder
        # that holds only ld.lld, given with -B, every g++ takes it.
        find_program(VORTIK_LLD ld.lld)
        set(lld_folder ${PROJECT_BINARY_DIR}/lld)
        if(VORTIK_LLD)
            file(MAKE_DIRECTORY ${lld_folder})
            file(CREATE_LINK ${VORTIK_LLD} ${lld_folder}/ld.lld SYMBOLIC)
        endif()
        vortik_take_step(lld "linking without the start-up order and packed relocations"
                         -B${lld_folder}/ -fuse-ld=lld)
    endif()

    if(lld)
        # With the code that start-up runs side by side, a run maps fewer pages
        # of the executable.
        if(VORTIK_STARTUP_ORDER)
            set(order ${PROJECT_SOURCE_DIR}/startup.order)
            vortik_take_step(startup_order "linking without the start-up order"
                             LINKER:--symbol-ordering-file=${order} LINKER:--no-warn-symbol-ordering)
            if(startup_order)
                set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
            endif()
        endif()

        # Most of the start-up's relocations are relative ones, which a packed
        # table holds in a fraction of the space and applies in far fewer
        # instructions. The C library applies them from version 2.36 on, as
        # the probe's relocated pointers show. lld 14 does not mark a dynamic
        # program as needing that, so only the static one packs them.
        vortik_take_step(packed_relocations "linking without packed relocations"
                         LINKER:--pack-dyn-relocs=relr)
    endif()

    # Nothing references `edges`, and it must stay.
    if(gc_sections)
        list(APPEND link_options LINKER:--undefined=edges)
    endif()
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE ${link_options})
endfunction()
