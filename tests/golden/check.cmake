# SPDX-License-Identifier: MIT
# The known archives, on the machine this build is for: zep -c of each input
# gives its archive byte for byte, and zep -dc of the archive gives the input.
# The archives were written on x86-64; a build for any other machine (run
# through RUNNER, its emulator) must write and restore the very same bytes.
# With CODEC instead of ZEP, the program that does it is one on the
# library's calls that takes `-c INPUT ARCHIVE` and `-d ARCHIVE RESTORED`.
# With ZEP_UP and ZEP_DOWN, the screen programs with their plain output (no
# terminal): zep-up writes NAME.zep (the input's name upper-cased) beside
# the input, and zep-down restores a copy of the known archive in its place
# and renames it to the name it is given on its standard input.
#   cmake -DZEP=<zep> | -DCODEC=<program> | -DZEP_UP=<zep-up> -DZEP_DOWN=<zep-down>
#         -DWRITE_INPUTS=<zep-golden-inputs>
#         -DGOLDEN=<this folder> -DWORK=<scratch folder> [-DRUNNER="<emulator words>"]
#         [-DONLY=<input names>] -P check.cmake
separate_arguments(runner UNIX_COMMAND "${RUNNER}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Through a file, not a pipe: under wine, the wineserver that the first run
# starts would hold a pipe open for seconds after the run.
execute_process(COMMAND ${runner} ${WRITE_INPUTS} ${WORK} OUTPUT_FILE ${WORK}/input-names RESULT_VARIABLE written)
file(READ ${WORK}/input-names names)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "the inputs could not be written: ${written}")
endif()
string(STRIP "${names}" names)
string(REPLACE "\n" ";" names "${names}")
file(GLOB archives RELATIVE ${GOLDEN} ${GOLDEN}/*.zep)
list(LENGTH archives archive_count)
list(LENGTH names name_count)
if(NOT archive_count EQUAL name_count)
  message(FATAL_ERROR "${name_count} inputs for ${archive_count} known archives: ${names} / ${archives}")
endif()
# With ONLY, those inputs alone: for a check of how a build was packed or
# installed, where the whole set is run on the same code elsewhere.
if(ONLY)
  set(names ${ONLY})
  list(LENGTH names name_count)
endif()

set(failures "")
file(WRITE ${WORK}/no-answer "")
foreach(name ${names})
  if(CODEC)
    execute_process(COMMAND ${runner} ${CODEC} -c ${WORK}/${name} ${WORK}/${name}.zep
      RESULT_VARIABLE compressed ERROR_VARIABLE said)
  elseif(ZEP_UP)
    string(TOUPPER ${name} upper_name)
    # The screens too go to files.
    execute_process(COMMAND ${runner} ${ZEP_UP} ${name} WORKING_DIRECTORY ${WORK} INPUT_FILE ${WORK}/no-answer
      RESULT_VARIABLE compressed OUTPUT_FILE ${WORK}/${name}.up-screen ERROR_FILE ${WORK}/${name}.up-screen)
    file(READ ${WORK}/${name}.up-screen said)
    file(RENAME ${WORK}/${upper_name}.zep ${WORK}/${name}.zep RESULT renamed)
  else()
    execute_process(COMMAND ${runner} ${ZEP} -c ${WORK}/${name} OUTPUT_FILE ${WORK}/${name}.zep
      RESULT_VARIABLE compressed ERROR_VARIABLE said)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}.zep ${GOLDEN}/${name}.zep
    RESULT_VARIABLE differs)
  if(NOT compressed EQUAL 0 OR NOT differs EQUAL 0)
    list(APPEND failures "${name}: the compression exited ${compressed} (${said}) and wrote another archive")
  endif()
  if(CODEC)
    execute_process(COMMAND ${runner} ${CODEC} -d ${GOLDEN}/${name}.zep ${WORK}/${name}.restored
      RESULT_VARIABLE restored ERROR_VARIABLE said)
  elseif(ZEP_DOWN)
    file(COPY_FILE ${GOLDEN}/${name}.zep ${WORK}/${name}.known)
    file(WRITE ${WORK}/${name}.answer "${name}.restored\n")
    execute_process(COMMAND ${runner} ${ZEP_DOWN} ${name}.known WORKING_DIRECTORY ${WORK} INPUT_FILE ${WORK}/${name}.answer
      RESULT_VARIABLE restored OUTPUT_FILE ${WORK}/${name}.down-screen ERROR_FILE ${WORK}/${name}.down-screen)
    file(READ ${WORK}/${name}.down-screen said)
  else()
    execute_process(COMMAND ${runner} ${ZEP} -dc ${GOLDEN}/${name}.zep OUTPUT_FILE ${WORK}/${name}.restored
      RESULT_VARIABLE restored ERROR_VARIABLE said)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}.restored ${WORK}/${name}
    RESULT_VARIABLE differs)
  if(NOT restored EQUAL 0 OR NOT differs EQUAL 0)
    list(APPEND failures "${name}: the restore exited ${restored} (${said}) and restored other bytes")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "known archives:\n  ${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${name_count} known archives written and restored byte for byte")
