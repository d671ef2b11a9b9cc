# SPDX-License-Identifier: MIT
# How vortik is linked. A run's whole job is to start, write 176 bytes and
# exit, so its cost is its start-up: the loader, the relocations and the pages
# of the executable that it touches. Each step below is taken where the
# toolchain can take it; where it cannot, configuring says so in one line and
# the link goes on without it.

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Links `target` and sets `linked_static` in the caller to whether it is a
# static-pie executable. Full RELRO and a non-executable stack hold either way.
function(vortik_link target linked_static)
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
    set(${linked_static} ${static} PARENT_SCOPE)

    if(static)
        # Not POSITION_INDEPENDENT_CODE: its -pie would come after -static-pie
        # and make the link dynamic.
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE -static-pie)
    else()
        check_pie_supported()
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()

    # The static C and C++ libraries are built a function a section, so this
    # leaves out most of what the program never calls. `edges` is never
    # referenced either, and must stay.
    check_linker_flag(CXX LINKER:--gc-sections vortik_can_gc_sections)
    if(vortik_can_gc_sections)
        target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--undefined=edges)
    else()
        message(STATUS "vortik: the linker cannot drop unused sections; keeping them all")
    endif()

    if(NOT static)
        return()
    endif()

    check_linker_flag(CXX -fuse-ld=lld vortik_have_lld)
    if(NOT vortik_have_lld)
        message(STATUS "vortik: lld cannot link for this target; linking without the start-up order")
        return()
    endif()
    target_link_options(${target} PRIVATE -fuse-ld=lld)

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
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -fuse-ld=lld LINKER:--pack-dyn-relocs=relr)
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
