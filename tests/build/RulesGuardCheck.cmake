# Checks that the build refuses a rules file that includes QtWidgets (run by CTest with cmake -P): configures
# the probe project in tests/build/rules-guard, then builds each probe library alone. The clean one must
# build; every one that reaches a QtWidgets header must fail to compile.
# Arguments: SOURCE_DIR (the program's sources), WORK_DIR (an empty folder of the build tree), GENERATOR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/build/rules-guard -B ${WORK_DIR} -G ${GENERATOR}
                        -DKADROLIX_SOURCE_DIR=${SOURCE_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "The probe project does not configure:\n${out}\n${err}")
endif()

function(build_probe target result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target ${target}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${failed} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

build_probe(rules_clean failed output)
if(failed)
  message(FATAL_ERROR "A rules library of QtCore and QtGui only does not build:\n${output}")
endif()
foreach(target rules_direct rules_qualified rules_through_link rules_through_header)
  build_probe(${target} failed output)
  if(NOT failed)
    message(FATAL_ERROR "${target}: a rules file that includes a QtWidgets header was built")
  endif()
endforeach()
# Where the QtWidgets headers can be found, it is our guard that stops the build, with its message.
build_probe(rules_through_header failed output)
if(NOT output MATCHES "must not include QtWidgets")
  message(FATAL_ERROR "rules_through_header failed without the guard's message:\n${output}")
endif()
message(STATUS "Every rules library that reached QtWidgets was refused")
