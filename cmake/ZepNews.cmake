# SPDX-License-Identifier: MIT
# Reads NEWS.md, the one list of what each version changed, for the Debian
# changelog made from it (cmake/DebianChangelog.cmake) and for the time the
# packages' files carry when nothing else gives one (cmake/CPackRun.cmake).
#
#   zep_news_read(<NEWS.md> <prefix>)
#     <prefix>_VERSIONS: the versions, newest first; for each version V,
#     <prefix>_DATE_V (YYYY-MM-DD), <prefix>_EPOCH_V (that day's midnight,
#     UTC, in seconds since 1970) and <prefix>_LINES_V (the entry's item
#     lines, each a list element, an item's first line starting with "- ").

# Days from 1970-01-01 to a day of the proleptic Gregorian calendar, counted
# in eras of 400 years from 1 March so that the leap day ends a year.
function(zep_days_since_1970 year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR shifted_month "${month} + 9")
  else()
    math(EXPR shifted_month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

function(zep_news_read news prefix)
  file(STRINGS ${news} lines ENCODING UTF-8)
  set(versions "")
  set(version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      if(NOT line MATCHES "^## ([0-9][0-9A-Za-z.+~-]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        message(FATAL_ERROR "${news}: a version's heading is `## <version> (<YYYY-MM-DD>)`, not `${line}`")
      endif()
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(month ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_4})
      if(version IN_LIST versions)
        message(FATAL_ERROR "${news}: version ${version} has two entries")
      endif()
      list(APPEND versions ${version})
      set(${prefix}_DATE_${version} "${year}-${month}-${day}" PARENT_SCOPE)
      # Leading zeros would make math() read the numbers as octal.
      string(REGEX REPLACE "^0" "" month ${month})
      string(REGEX REPLACE "^0" "" day ${day})
      zep_days_since_1970(${year} ${month} ${day} days)
      math(EXPR epoch "${days} * 86400")
      set(${prefix}_EPOCH_${version} ${epoch} PARENT_SCOPE)
      set(entry_${version} "")
    elseif(version AND line MATCHES "^(- |  )")
      # A list element each, with the semicolons that list() would split on
      # kept as text.
      string(REPLACE ";" "\\;" line "${line}")
      list(APPEND entry_${version} "${line}")
    elseif(version AND NOT line STREQUAL "")
      message(FATAL_ERROR "${news}: under ${version}, a line that is neither an item nor its continuation: ${line}")
    endif()
  endforeach()
  if(NOT versions)
    message(FATAL_ERROR "${news} names no version")
  endif()
  foreach(version IN LISTS versions)
    if(NOT entry_${version})
      message(FATAL_ERROR "${news}: version ${version} says nothing it changed")
    endif()
    set(${prefix}_LINES_${version} "${entry_${version}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_VERSIONS ${versions} PARENT_SCOPE)
endfunction()
