# SPDX-License-Identifier: MIT
# Run as a script (cmake -DROOT=<project root> -P CheckStageSeam.cmake):
cmake_policy(SET CMP0057 NEW)
# fails when a source of the screen programs, of shared/ beneath them, or the
# stage header itself names a header of libzep/ other than
# libzep/stages/stages.h. Their include path already holds no other folder of
# libzep; this refuses the ways round it: a path from the project root
# ("libzep/encode/node_table.h"), one that climbs ("../libzep/..."), or an
# include of a macro, whose header no reading can tell.
# The stage header names its vocabulary from libzep's bottom layer: the
# faults and results, the file handle and the progress observers, headers
# that name nothing of libzep but each other. Only the facade's own headers
# may name them; the programs name stages.h.
set(vocabulary ${ROOT}/libzep/common/results.h ${ROOT}/libzep/common/file_handle.h
    ${ROOT}/libzep/common/progress.h)
set(facade ${ROOT}/libzep/stages/stages.h ${vocabulary})
file(GLOB_RECURSE sources
  ${ROOT}/compressor/*.h ${ROOT}/compressor/*.cpp
  ${ROOT}/decompressor/*.h ${ROOT}/decompressor/*.cpp
  ${ROOT}/shared/*.h ${ROOT}/shared/*.cpp)
list(APPEND sources ${facade})

set(refusals "")
foreach(source IN LISTS sources)
  get_filename_component(directory ${source} DIRECTORY)
  if(source IN_LIST facade)
    set(allowed ${vocabulary})
  else()
    set(allowed ${ROOT}/libzep/stages/stages.h)
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      string(APPEND refusals "\n  ${source}: ${line} (a header the check cannot read)")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    # Everywhere the compiler may look for it: beside the file, the
    # programs' include folders.
    foreach(base ${directory} ${ROOT} ${ROOT}/libzep/stages ${ROOT}/include)
      get_filename_component(candidate ${base}/${name} ABSOLUTE)
      string(FIND "${candidate}" "${ROOT}/libzep/" at)
      if(EXISTS ${candidate} AND at EQUAL 0 AND NOT candidate IN_LIST allowed)
        file(RELATIVE_PATH shown ${ROOT} ${source})
        file(RELATIVE_PATH reached ${ROOT} ${candidate})
        string(APPEND refusals "\n  ${shown}: ${line} (reaches ${reached})")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(refusals)
  message(FATAL_ERROR "zep-up and zep-down see libzep through libzep/stages/stages.h alone:${refusals}")
endif()
