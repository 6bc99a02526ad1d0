# SPDX-License-Identifier: MIT
# Writes the packages' Debian changelog from NEWS.md, run at build time:
#
#   cmake -DNEWS=<NEWS.md> -DOUTPUT=<changelog> -DSOURCE=<source package>
#         -DMAINTAINER=<name and address> -DVERSION=<project version>
#         -P DebianChangelog.cmake
#
# Each version's items become its entry's lines as written ("- " turns into
# "  * ", continuations keep their place), dated at midnight UTC of the day
# NEWS.md gives, so the same NEWS.md gives the same bytes on any machine and
# in any locale. The newest entry must be the project's version: the
# packages carry it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ZepNews.cmake)

foreach(required NEWS OUTPUT SOURCE MAINTAINER VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "DebianChangelog.cmake needs -D${required}=...")
  endif()
endforeach()

zep_news_read(${NEWS} news)
list(GET news_VERSIONS 0 newest)
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: its newest entry is ${newest}, but the project is at version ${VERSION}: "
    "add a `## ${VERSION} (<date>)` entry for what changed")
endif()

set(weekdays Thu Fri Sat Sun Mon Tue Wed)  # 1970-01-01 was a Thursday
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(text "")
foreach(version IN LISTS news_VERSIONS)
  string(APPEND text "${SOURCE} (${version}) unstable; urgency=medium\n\n")
  foreach(line IN LISTS news_LINES_${version})
    string(REGEX REPLACE "^- " "* " line "${line}")
    set(line "  ${line}")
    string(LENGTH "${line}" length)
    if(length GREATER 80)
      message(FATAL_ERROR "${NEWS}: a line of ${version}'s entry is longer than a Debian changelog allows: ${line}")
    endif()
    string(APPEND text "${line}\n")
  endforeach()
  math(EXPR days "${news_EPOCH_${version}} / 86400")
  math(EXPR weekday "${days} % 7")
  list(GET weekdays ${weekday} weekday)
  string(REPLACE "-" ";" date "${news_DATE_${version}}")
  list(GET date 0 year)
  list(GET date 1 month)
  list(GET date 2 day)
  string(REGEX REPLACE "^0" "" month ${month})
  math(EXPR month "${month} - 1")
  list(GET months ${month} month)
  string(APPEND text "\n -- ${MAINTAINER}  ${weekday}, ${day} ${month} ${year} 00:00:00 +0000\n\n")
endforeach()
# One blank line between entries, none after the last.
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
