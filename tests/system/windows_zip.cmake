# SPDX-License-Identifier: MIT
# The Windows zip, as a user gets it: `cpack -G ZIP` of this build makes
# zep-<version>-windows-<processor>.zip; unpacked, it holds the library's
# files, the licence, the README for Windows and each program the build
# has; a program built on its header and import library writes and
# restores a known archive with the zip's zep.dll (golden/file_codec.c,
# beside it in bin/), and so does the zip's zep.exe where there is one (the
# whole set runs on the same code in KnownArchives.*); and no program in it
# needs a DLL that is neither in it nor Windows' own.
#   cmake -DBUILD=<this build> -DSOURCE=<source root> -DPACKAGE=<zip's name>
#         -DPROGRAMS="<program names>" -DWRITE_INPUTS=<zep-golden-inputs>
#         -DWORK=<scratch folder> -DRUNNER="<emulator words>" -DCC=<C compiler>
#         -DOBJDUMP=<objdump> -DCPACK=<cpack> -P windows_zip.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(runner UNIX_COMMAND "${RUNNER}")
separate_arguments(programs UNIX_COMMAND "${PROGRAMS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

run("cpack -G ZIP" ${CPACK} -G ZIP -B ${WORK}/package WORKING_DIRECTORY ${BUILD})
set(zip ${WORK}/package/${PACKAGE}.zip)
if(NOT EXISTS ${zip})
  file(GLOB made ${WORK}/package/*)
  message(FATAL_ERROR "no ${PACKAGE}.zip; cpack made: ${made}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE status)
set(top ${WORK}/unpacked/${PACKAGE})
if(NOT status EQUAL 0 OR NOT IS_DIRECTORY ${top})
  message(FATAL_ERROR "the zip did not unpack into one folder ${PACKAGE}")
endif()

set(missing "")
foreach(file bin/zep.dll include/zep/zep.h include/zep/zep.hpp lib/libzep.dll.a lib/libzep.a
    lib/cmake/zep/zepConfig.cmake lib/pkgconfig/zep.pc lib/pkgconfig/zep-static.pc LICENSE.txt README-windows.txt)
  if(NOT EXISTS ${top}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
foreach(program ${programs})
  if(NOT EXISTS ${top}/bin/${program}.exe)
    list(APPEND missing bin/${program}.exe)
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the zip lacks: ${missing}")
endif()

# On the DLL, through its import library.
run("building file_codec on the zip's import library"
  ${CC} -std=c11 -Wall -Wextra -Werror -I${top}/include ${SOURCE}/tests/golden/file_codec.c
    -L${top}/lib -lzep -o ${top}/bin/file_codec.exe)
run("a known archive through the zip's zep.dll" ${CMAKE_COMMAND} -DCODEC=${top}/bin/file_codec.exe -DONLY=text
  -DWRITE_INPUTS=${WRITE_INPUTS} -DGOLDEN=${SOURCE}/tests/golden -DWORK=${WORK}/known-dll "-DRUNNER=${RUNNER}"
  -P ${SOURCE}/tests/golden/check.cmake)
if(EXISTS ${top}/bin/zep.exe)
  run("a known archive through the zip's zep.exe" ${CMAKE_COMMAND} -DZEP=${top}/bin/zep.exe -DONLY=text
    -DWRITE_INPUTS=${WRITE_INPUTS} -DGOLDEN=${SOURCE}/tests/golden -DWORK=${WORK}/known-zep "-DRUNNER=${RUNNER}"
    -P ${SOURCE}/tests/golden/check.cmake)
endif()

# Windows' own DLLs are those of wine's system folder; any other that a
# program or zep.dll names must be in bin/ beside it.
set(system_dlls "")
if(DEFINED ENV{WINEPREFIX} AND IS_DIRECTORY "$ENV{WINEPREFIX}/drive_c/windows/system32")
  file(GLOB system_dlls RELATIVE "$ENV{WINEPREFIX}/drive_c/windows/system32" "$ENV{WINEPREFIX}/drive_c/windows/system32/*.dll")
  string(TOLOWER "${system_dlls}" system_dlls)
else()
  message(FATAL_ERROR "no wine prefix (WINEPREFIX) to find Windows' own DLLs in")
endif()
file(GLOB shipped RELATIVE ${top}/bin ${top}/bin/*.exe ${top}/bin/*.dll)
string(TOLOWER "${shipped}" shipped_lower)
set(unmet "")
foreach(binary ${shipped})
  execute_process(COMMAND ${OBJDUMP} -p ${top}/bin/${binary} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" needed "${headers}")
  foreach(entry ${needed})
    string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower IN_LIST system_dlls AND NOT dll_lower IN_LIST shipped_lower)
      list(APPEND unmet "${binary} needs ${dll}")
    endif()
  endforeach()
endforeach()
if(unmet)
  message(FATAL_ERROR "DLLs that are neither in the zip nor Windows' own: ${unmet}")
endif()
file(REMOVE_RECURSE ${WORK})
list(LENGTH shipped count)
message(STATUS "${PACKAGE}.zip unpacked and run: ${count} programs and DLLs, programs: ${programs}")
