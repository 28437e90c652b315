# The fake web-search plug-ins of the host tests: one module per source file, built as a real plug-in is
# (suffix .kpw without prefix, hidden symbols, no GNU unique symbols so that dlclose unloads it, no
# undefined symbols so that it cannot lean on the program), into one folder the tests copy them from.
set(KADROLIX_FAKE_PLUGINS_DIR ${CMAKE_BINARY_DIR}/tests/websearch/fakeplugins)
file(GLOB fake_plugin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(source ${fake_plugin_sources})
  get_filename_component(name ${source} NAME_WE)
  set(target fakeplugin_${name})
  add_library(${target} MODULE ${source})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".kpw" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${KADROLIX_FAKE_PLUGINS_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)  # plain C++: no generated folders
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")  # a GCC-only flag
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # A sanitized build leaves the sanitizer runtime to the program that loads the module.
  if(NOT KADROLIX_MODULES_LEAN_ON_HOST)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${target} PRIVATE base pluginapi ${CMAKE_DL_LIBS})
  add_dependencies(websearch_tests ${target})
endforeach()
target_compile_definitions(websearch_tests PRIVATE KADROLIX_FAKE_PLUGINS_DIR="${KADROLIX_FAKE_PLUGINS_DIR}")
