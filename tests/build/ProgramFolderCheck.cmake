# Checks the build's layout (run by CTest with cmake -P):
#  - everything the target `program` (what run.sh builds) needs comes from the program's own sources, none
#    from the tests, the benchmarks or the fuzz targets;
#  - the program folder's top level holds nothing that test-only targets or the build tools made.
# Arguments: BUILD_DIR, PROGRAM_DIR, SOURCE_DIR, NINJA.
if(NOT NINJA MATCHES "ninja")
  message(STATUS "Not a Ninja build: the inputs of `program` are not checked")
else()
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs program
                  OUTPUT_VARIABLE inputs RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ninja cannot list the inputs of the target `program`")
  endif()
  string(REPLACE "\n" ";" inputs "${inputs}")
  set(foreign)
  foreach(input ${inputs})
    if(input MATCHES "^(${SOURCE_DIR}/)?(tests|bench|fuzz)/")
      list(APPEND foreign ${input})
    endif()
  endforeach()
  if(foreign)
    list(LENGTH foreign count)
    list(SUBLIST foreign 0 5 first)
    message(FATAL_ERROR "The program's build needs ${count} inputs of tests or benchmarks, e.g. ${first}")
  endif()
endif()

file(GLOB entries RELATIVE ${PROGRAM_DIR} ${PROGRAM_DIR}/*)
set(clutter)
foreach(entry ${entries})
  if(entry MATCHES "_autogen$|^fakeplugin_|_tests$|Bench$|Fuzz$|^make_")
    list(APPEND clutter ${entry})
  endif()
endforeach()
if(clutter)
  message(FATAL_ERROR "The program folder's top level holds build leftovers: ${clutter}")
endif()
