# SPDX-License-Identifier: MIT
# The newest entry of debian/changelog: its version and its date. Included, it
# sets changelog_version, changelog_date (YYYY-MM-DD, in the entry's own zone)
# and changelog_epoch (its time in seconds since 1970, UTC); run as a script,
# it prints "VERSION EPOCH".
#
#   cmake -DSOURCE_DIR=dir -P changelog.cmake

file(STRINGS ${SOURCE_DIR}/debian/changelog heading LIMIT_COUNT 1)
file(STRINGS ${SOURCE_DIR}/debian/changelog trailers REGEX "^ -- ")

string(REGEX MATCH "^vortik \\(([^)]+)\\)" _ "${heading}")
set(changelog_version "${CMAKE_MATCH_1}")

list(GET trailers 0 trailer)
if(NOT trailer MATCHES
   ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${SOURCE_DIR}/debian/changelog: no date such as 'Sun, 20 Dec 2026 23:30:00 +0000'"
                        " ends the line '${trailer}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
set(offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")

# Days since 1970-01-01 of a date of the Gregorian calendar, counted in years
# that begin in March, so that a leap day ends its year.
if(month LESS_EQUAL 2)
    math(EXPR march_year "${year} - 1")
    math(EXPR march_month "${month} + 9")
else()
    set(march_year ${year})
    math(EXPR march_month "${month} - 3")
endif()
math(EXPR era "${march_year} / 400")
math(EXPR year_of_era "${march_year} - ${era} * 400")
math(EXPR day_of_year "(153 * ${march_month} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era
     "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
math(EXPR changelog_epoch "${days} * 86400 + ${seconds_of_day} - ${offset}")

string(LENGTH "${day}" day_digits)
if(day_digits EQUAL 1)
    set(day "0${day}")
endif()
if(month LESS 10)
    set(month "0${month}")
endif()
set(changelog_date "${year}-${month}-${day}")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${changelog_version} ${changelog_epoch}")
endif()
