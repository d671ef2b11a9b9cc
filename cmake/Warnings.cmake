# SPDX-License-Identifier: MIT
# Warnings for every target of the project. The configurations in
# CMakePresets.json that set CMAKE_COMPILE_WARNING_AS_ERROR make them errors.
add_library(vortik_warnings INTERFACE)
target_compile_options(
    vortik_warnings
    INTERFACE -Wall
              -Wextra
              -Wpedantic
              -Wconversion
              -Wsign-conversion
              -Wshadow
              -Wold-style-cast
              -Wcast-qual
              -Wformat=2
              -Wmissing-declarations
              -Wnull-dereference
              -Wimplicit-fallthrough)
