# SPDX-License-Identifier: MIT
# Cross-builds with Debian's g++ for the GNU triplet VORTIK_TRIPLET
# (g++-<triplet>), such as arm-linux-gnueabihf. The build runs its link's
# probes under qemu-user's emulator VORTIK_QEMU, such as qemu-arm, with the
# target's C library from /usr/<triplet>; without one it could only link
# dynamically, so it needs one unless VORTIK_LINK is dynamic.
#
# By default the program links the libraries of the cross toolchain, in
# /usr/<triplet> and /usr/lib/gcc-cross. With VORTIK_MULTIARCH, Debian's
# multiarch name for the target, such as aarch64-linux-gnu (i386-linux-gnu
# for i686-linux-gnu), it links the target's own packages instead, as
# Debian ships them for that architecture: libc6-dev:<arch> in
# /usr/lib/<multiarch> and /usr/include/<multiarch>, libstdc++-<N>-dev and
# libgcc-<N>-dev:<arch> in /usr/lib/gcc/<triplet>/<N> and /usr/include. The
# cross compiler looks in its own folders first whatever its sysroot, so
# every folder is named: -B and -L for the link, and the whole include path.
#
#   cmake --preset cross -B build/armhf -DVORTIK_TRIPLET=arm-linux-gnueabihf -DVORTIK_QEMU=qemu-arm
#   cmake --preset cross -B build/arm64 -DVORTIK_TRIPLET=aarch64-linux-gnu -DVORTIK_QEMU=qemu-aarch64 \
#       -DVORTIK_MULTIARCH=aarch64-linux-gnu
if(NOT VORTIK_TRIPLET)
    message(FATAL_ERROR "cross-building needs VORTIK_TRIPLET, such as -DVORTIK_TRIPLET=arm-linux-gnueabihf")
endif()
# The probes' own builds read this file again; they need the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORTIK_TRIPLET VORTIK_QEMU VORTIK_MULTIARCH)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${VORTIK_TRIPLET})
set(CMAKE_CXX_COMPILER ${VORTIK_TRIPLET}-g++)
if(VORTIK_QEMU)
    find_program(qemu_program ${VORTIK_QEMU})
    if(NOT qemu_program)
        message(FATAL_ERROR "VORTIK_QEMU is ${VORTIK_QEMU}, which is not on PATH: install qemu-user")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_program} -L /usr/${VORTIK_TRIPLET})
elseif(NOT VORTIK_LINK STREQUAL "dynamic")
    message(FATAL_ERROR "a cross build runs its link's probes under qemu-user, without which it links "
                        "only dynamically: give VORTIK_QEMU, such as -DVORTIK_QEMU=qemu-arm, or -DVORTIK_LINK=dynamic")
endif()

if(VORTIK_MULTIARCH)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(gcc_folder /usr/lib/gcc/${VORTIK_TRIPLET}/${gcc_major})
    set(c_folder /usr/lib/${VORTIK_MULTIARCH})
    set(include_folders /usr/include/c++/${gcc_major} /usr/include/${VORTIK_MULTIARCH}/c++/${gcc_major}
                        /usr/include/c++/${gcc_major}/backward ${gcc_folder}/include
                        /usr/include/${VORTIK_MULTIARCH} /usr/include)
    foreach(file ${c_folder}/libc.a ${gcc_folder}/libgcc.a ${gcc_folder}/libstdc++.a
                 /usr/include/${VORTIK_MULTIARCH}/c++/${gcc_major})
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "VORTIK_MULTIARCH is ${VORTIK_MULTIARCH}, but there is no ${file}: install "
                                "libc6-dev, libstdc++-${gcc_major}-dev and libgcc-${gcc_major}-dev of that architecture")
        endif()
    endforeach()
    set(include_options -nostdinc)
    foreach(folder ${include_folders})
        list(APPEND include_options -isystem ${folder})
    endforeach()
    list(JOIN include_options " " include_options)
    set(CMAKE_CXX_FLAGS_INIT "${include_options}")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${gcc_folder}/ -B${c_folder}/ -L${gcc_folder} -L${c_folder}")
    set(CMAKE_FIND_ROOT_PATH /usr)
else()
    set(CMAKE_FIND_ROOT_PATH /usr/${VORTIK_TRIPLET})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
