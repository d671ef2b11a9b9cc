# SPDX-License-Identifier: MIT
# How vortik is linked. A run's whole job is to start, write 176 bytes and
# exit, so its cost is its start-up: the loader, the relocations and the pages
# of the executable that it touches. Each step below is taken where the
# toolchain can take it; where it cannot, configuring says so in one line and
# the link goes on without it.

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Links `target` and records how in the cache variable VORTIK_LINK: static
# (a static-pie executable) or dynamic. Full RELRO and a non-executable stack
# hold either way.
function(vortik_link target)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

    # Most of a dynamic run is the loader binding libstdc++; a static-pie link
    # leaves that out and keeps address-space randomisation. The sanitizers'
    # run-time libraries need the dynamic link.
    set(static OFF)
    if(VORTIK_STATIC AND NOT VORTIK_SANITIZE)
        set(CMAKE_REQUIRED_FLAGS -fPIE)
        set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
        check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }"
                                  vortik_can_link_static_pie)
        unset(CMAKE_REQUIRED_FLAGS)
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
        if(vortik_can_link_static_pie)
            set(static ON)
        else()
            message(STATUS "vortik: the toolchain cannot link a static-pie executable; linking dynamically")
        endif()
    endif()
    if(static)
        set(VORTIK_LINK static CACHE INTERNAL "How vortik is linked: static or dynamic")
        # Not POSITION_INDEPENDENT_CODE: its -pie would come after -static-pie
        # and make the link dynamic.
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE -static-pie)
    else()
        set(VORTIK_LINK dynamic CACHE INTERNAL "How vortik is linked: static or dynamic")
        check_pie_supported()
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()

    # The static C and C++ libraries are built a function a section, so in a
    # static link this leaves out most of what the program never calls.
    # Nothing references `edges` either, and it must stay.
    check_linker_flag(CXX LINKER:--gc-sections vortik_can_gc_sections)
    if(vortik_can_gc_sections)
        target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--undefined=edges)
    else()
        message(STATUS "vortik: the linker cannot drop unused sections; keeping them all")
    endif()

    if(NOT static)
        return()
    endif()

    # A cross g++ looks for lld under the target's prefixed name, such as
    # aarch64-linux-gnu-ld.lld, which Debian does not ship; from a folder
    # that holds only ld.lld, given with -B, every g++ takes it.
    find_program(VORTIK_LLD ld.lld)
    set(lld_folder ${PROJECT_BINARY_DIR}/lld)
    if(VORTIK_LLD)
        file(MAKE_DIRECTORY ${lld_folder})
        file(CREATE_LINK ${VORTIK_LLD} ${lld_folder}/ld.lld SYMBOLIC)
    endif()
    set(use_lld -B${lld_folder}/ -fuse-ld=lld)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie ${use_lld})
    check_cxx_source_compiles("int main() {}" vortik_have_lld)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT vortik_have_lld)
        message(STATUS "vortik: lld cannot link for this target; linking without the start-up order and packed relocations")
        return()
    endif()
    target_link_options(${target} PRIVATE ${use_lld})

    # With the code that start-up runs side by side, a run maps fewer pages
    # of the executable.
    if(VORTIK_STARTUP_ORDER)
        set(order ${PROJECT_SOURCE_DIR}/startup.order)
        target_link_options(${target} PRIVATE LINKER:--symbol-ordering-file=${order}
                            LINKER:--no-warn-symbol-ordering)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
    endif()

    # Most of the start-up's relocations are relative ones, which a packed
    # table holds in a fraction of the space and applies in far fewer
    # instructions. The C library applies them from version 2.36 on; lld 14
    # does not mark a dynamic program as needing that, so only the static one
    # packs them.
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie ${use_lld} LINKER:--pack-dyn-relocs=relr)
    check_cxx_source_compiles(
        "#include <cstdlib>
        #if !(__GLIBC__ > 2 || __GLIBC__ == 2 && __GLIBC_MINOR__ >= 36)
        #error the C library does not apply packed relocations
        #endif
        int main() {}"
        vortik_can_pack_relocs)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(vortik_can_pack_relocs)
        target_link_options(${target} PRIVATE LINKER:--pack-dyn-relocs=relr)
    else()
        message(STATUS "vortik: this linker or C library has no packed relocations; linking without")
    endif()
endfunction()
