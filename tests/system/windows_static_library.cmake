# SPDX-License-Identifier: MIT
# Programs built on the installed static library of a Windows build, as a
# user builds them, each run on a known input: examples/ through the CMake
# package with ZEP_EXAMPLES_STATIC (zep::zep_static), and the known-archive
# program (golden/file_codec.c) with the flags of zep-static.pc. Both must
# carry ZEP_STATIC to zep.h, or the programs look for the calls in zep.dll, which
# is nowhere on their way here (it stays in the prefix's bin/, which is
# neither beside them nor on wine's path): each must run without it.
#   cmake -DBUILD=<this build> -DSOURCE=<source root> -DTOOLCHAIN=<toolchain file>
#         -DWRITE_INPUTS=<zep-golden-inputs> -DWORK=<scratch folder>
#         -DRUNNER="<emulator words>" -DCC=<C compiler> [-DPKG_CONFIG=<pkg-config>]
#         -P windows_static_library.cmake
separate_arguments(runner UNIX_COMMAND "${RUNNER}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

run("the install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)

# The examples, with the static runtime as this project's own Windows
# programs have it, so that no compiler DLL is needed beside them either.
run("configuring the examples" ${CMAKE_COMMAND} -S ${SOURCE}/examples -B ${WORK}/examples -G Ninja
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dzep_DIR=${WORK}/prefix/lib/cmake/zep -DZEP_EXAMPLES_STATIC=ON
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static)
run("building the examples" ${CMAKE_COMMAND} --build ${WORK}/examples)

execute_process(COMMAND ${runner} ${WORK}/examples/round_trip.exe RESULT_VARIABLE status OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said MATCHES "restored")
  message(FATAL_ERROR "round_trip exited ${status}: ${said}")
endif()

run("writing the known inputs" ${runner} ${WRITE_INPUTS} ${WORK})
execute_process(COMMAND ${runner} ${WORK}/examples/compress_buffer.exe INPUT_FILE ${WORK}/text
  OUTPUT_FILE ${WORK}/text.zep RESULT_VARIABLE status ERROR_VARIABLE said)
run("compress_buffer's archive against the known one (${status}: ${said})"
  ${CMAKE_COMMAND} -E compare_files ${WORK}/text.zep ${SOURCE}/tests/golden/text.zep)
execute_process(COMMAND ${runner} ${WORK}/examples/stream_restore.exe 7 INPUT_FILE ${SOURCE}/tests/golden/text.zep
  OUTPUT_FILE ${WORK}/text.restored RESULT_VARIABLE status ERROR_VARIABLE said)
run("stream_restore's bytes against the input (${status}: ${said})"
  ${CMAKE_COMMAND} -E compare_files ${WORK}/text.restored ${WORK}/text)

# zep-static.pc, as a Makefile user has it: the flags, then the known
# archive through the program built with them.
if(PKG_CONFIG)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${WORK}/prefix/lib/pkgconfig
    ${PKG_CONFIG} --cflags --libs zep-static OUTPUT_VARIABLE flags RESULT_VARIABLE status ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config found no zep-static: ${said}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("building file_codec on zep-static.pc's flags"
    ${CC} -std=c11 -Wall -Wextra -Werror ${SOURCE}/tests/golden/file_codec.c -o ${WORK}/file_codec.exe -static ${flags})
  run("a known archive through file_codec" ${CMAKE_COMMAND} -DCODEC=${WORK}/file_codec.exe -DONLY=text
    -DWRITE_INPUTS=${WRITE_INPUTS} -DGOLDEN=${SOURCE}/tests/golden -DWORK=${WORK}/known "-DRUNNER=${RUNNER}"
    -P ${SOURCE}/tests/golden/check.cmake)
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "the examples and file_codec run on the installed static library")
