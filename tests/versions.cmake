# SPDX-License-Identifier: MIT
# Fails unless the project's version heads debian/changelog and stands in the
# man page's title line, and the man page bears the date of that release.
#
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=dir -P versions.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/changelog.cmake)
file(STRINGS ${SOURCE_DIR}/vortik.1 title REGEX "^\\.TH ")

string(REGEX MATCH "^\\.TH VORTIK 1 ([0-9-]+) \"vortik ([^\"]+)\"" _ "${title}")
set(man_date "${CMAKE_MATCH_1}")
set(man_version "${CMAKE_MATCH_2}")

if(NOT (changelog_version STREQUAL VERSION AND man_version STREQUAL VERSION
        AND man_date STREQUAL changelog_date))
    message(FATAL_ERROR
        "versions disagree:\n"
        "  CMakeLists.txt:   ${VERSION}\n"
        "  debian/changelog: ${changelog_version} of ${changelog_date}\n"
        "  vortik.1:         ${man_version} of ${man_date}")
endif()
