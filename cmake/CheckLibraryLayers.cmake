# SPDX-License-Identifier: MIT
# Run as a script (cmake -DROOT=<project root> -P CheckLibraryLayers.cmake):
# fails when a file of libzep/ includes a header of a folder that is not
# below its own in the order of the library's layers, or lies outside them.
cmake_policy(SET CMP0057 NEW)
# The order, bottom first; folders on one line are siblings, which use
# neither each other nor anything above them:
#   common   the file handle and platform file calls, results and faults,
#            words and the bit stream, blocks and writeback
#   format   the header, the tree records' layout and checks
#   threads  the worker pool and its scheduling, used by both coders
#   encode decode
#   api      the C calls
#   stages   the facade the screen programs see
set(layers "common" "format" "threads" "encode decode" "api" "stages")

set(rank 0)
foreach(layer IN LISTS layers)
  string(REPLACE " " ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The layer folder of `path`, a path from libzep/ (common/file.h), or ""
# when it lies in none. Taken apart from the test of it: ${} in if() is read
# before the match of the same if() is made.
function(layer_folder path out)
  set(layer "")
  if(path MATCHES "^([^/]+)/[^/]+$")
    set(layer ${CMAKE_MATCH_1})
  endif()
  if(NOT DEFINED rank_of_${layer})
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}/libzep ${ROOT}/libzep/*.h ${ROOT}/libzep/*.cpp)
set(refusals "")
foreach(source IN LISTS sources)
  layer_folder(${source} folder)
  if(folder STREQUAL "")
    string(APPEND refusals "\n  libzep/${source}: not in a folder of the order")
    continue()
  endif()
  set(own_rank ${rank_of_${folder}})
  file(STRINGS ${ROOT}/libzep/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      string(APPEND refusals "\n  libzep/${source}: ${line} (a header the check cannot read)")
      continue()
    endif()
    set(quoted ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    # Where the compiler finds it: beside the file (quoted names only),
    # then libzep's include path.
    set(bases ${ROOT}/libzep ${ROOT}/include)
    if(quoted STREQUAL "\"")
      list(PREPEND bases ${ROOT}/libzep/${folder})
    endif()
    set(found "")
    foreach(base IN LISTS bases)
      get_filename_component(candidate ${base}/${name} ABSOLUTE)
      if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
        set(found ${candidate})
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      # A name in angle brackets that is none of the project's is the system's.
      if(quoted STREQUAL "\"")
        string(APPEND refusals "\n  libzep/${source}: ${line} (no such header)")
      endif()
      continue()
    endif()
    # Matched as a path from the root, which may hold a regex's characters.
    file(RELATIVE_PATH reached ${ROOT} ${found})
    if(reached MATCHES "^include/")
      continue()
    endif()
    set(target_folder "")
    if(reached MATCHES "^libzep/(.+)$")
      layer_folder(${CMAKE_MATCH_1} target_folder)
    endif()
    if(target_folder STREQUAL "")
      string(APPEND refusals "\n  libzep/${source}: ${line} (reaches ${reached}, outside the layers)")
      continue()
    endif()
    if(target_folder STREQUAL folder)
      continue()
    endif()
    if(NOT rank_of_${target_folder} LESS own_rank)
      string(APPEND refusals "\n  libzep/${source}: ${line} (${folder}/ may use only the layers below it)")
    endif()
  endforeach()
endforeach()

if(refusals)
  string(REPLACE ";" " < " order "${layers}")
  message(FATAL_ERROR "libzep's folders use only those below them (${order}):${refusals}")
endif()
