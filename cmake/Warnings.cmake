# SPDX-License-Identifier: MIT
# Warnings for every target of the project; the presets that CI runs make
# them errors with CMAKE_COMPILE_WARNING_AS_ERROR.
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
