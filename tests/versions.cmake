# SPDX-License-Identifier: MIT
# Fails unless the project's version heads debian/changelog and stands in the
# man page's title line, and the man page bears the date of that release.
#
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=dir -P versions.cmake

file(STRINGS ${SOURCE_DIR}/debian/changelog heading LIMIT_COUNT 1)
file(STRINGS ${SOURCE_DIR}/debian/changelog trailers REGEX "^ -- ")
file(STRINGS ${SOURCE_DIR}/vortik.1 title REGEX "^\\.TH ")

string(REGEX MATCH "^vortik \\(([^)]+)\\)" _ "${heading}")
set(changelog_version "${CMAKE_MATCH_1}")

list(GET trailers 0 trailer)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " _ "${trailer}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" day_digits)
set(day "${CMAKE_MATCH_1}")
if(day_digits EQUAL 1)
    set(day "0${day}")
endif()
if(month LESS 10)
    set(month "0${month}")
endif()
set(changelog_date "${CMAKE_MATCH_3}-${month}-${day}")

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
