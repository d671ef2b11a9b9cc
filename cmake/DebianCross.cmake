# SPDX-License-Identifier: MIT
# Cross-builds with Debian's g++ for the GNU triplet VORTIK_TRIPLET
# (g++-<triplet>), such as arm-linux-gnueabihf. Where qemu-user's emulator
# VORTIK_QEMU, such as qemu-arm, is installed, the build runs its probes
# through it, with the target's C library from /usr/<triplet>.
#
#   cmake --preset cross -B build/armhf -DVORTIK_TRIPLET=arm-linux-gnueabihf -DVORTIK_QEMU=qemu-arm
if(NOT VORTIK_TRIPLET)
    message(FATAL_ERROR "cross-building needs VORTIK_TRIPLET, such as -DVORTIK_TRIPLET=arm-linux-gnueabihf")
endif()
# The probes' own builds read this file again; they need the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORTIK_TRIPLET VORTIK_QEMU)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${VORTIK_TRIPLET})
set(CMAKE_CXX_COMPILER ${VORTIK_TRIPLET}-g++)
if(VORTIK_QEMU)
    find_program(qemu_program ${VORTIK_QEMU})
    if(qemu_program)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_program} -L /usr/${VORTIK_TRIPLET})
    endif()
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VORTIK_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
