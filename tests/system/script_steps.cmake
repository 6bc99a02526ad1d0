# SPDX-License-Identifier: MIT
# The step of a test script (cmake -P) that runs a command and stops the
# test with the command's output when it fails, included by the scripts.
#   run(<what it does, for the failure> <command> [<argument>...])
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()
