# A window folder is two static libraries: <folder>_rules, its widget-free files (rules, formats, models of
# data), which links QtCore and QtGui only, and <folder>, its windows, which links the rules library and
# QtWidgets. A rules file that includes a QtWidgets header, directly or through another header, fails to
# compile: the rules library sees a QtWidgets/qtwidgetsglobal.h of ours, ahead of Qt's, that stops the build.
set(KADROLIX_NO_WIDGETS_DIR ${CMAKE_CURRENT_LIST_DIR}/no-widgets)

# A library of widget-free files: kadrolix_rules_library(<name> SOURCES <files...> LINKS <libraries...>).
function(kadrolix_rules_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} BEFORE PRIVATE ${KADROLIX_NO_WIDGETS_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LINKS} Qt6::Core Qt6::Gui)
endfunction()

# kadrolix_window_folder(RULES <modules...> RULES_LINKS <libraries...> LINKS <libraries...>), called from the
# folder's CMakeLists.txt. A module is a file name without .h/.cpp; every file of the folder that is not a
# rules module belongs to the windows library, whose name is the folder's.
function(kadrolix_window_folder)
  cmake_parse_arguments(arg "" "" "RULES;RULES_LINKS;LINKS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(rules_sources)
  foreach(module ${arg_RULES})
    set(found FALSE)
    foreach(ext h cpp)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}.${ext})
        list(APPEND rules_sources ${CMAKE_CURRENT_SOURCE_DIR}/${module}.${ext})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${folder}: the rules module ${module} has no file")
    endif()
  endforeach()
  set(window_sources ${all_sources})
  if(rules_sources)
    list(REMOVE_ITEM window_sources ${rules_sources})
  endif()
  kadrolix_rules_library(${folder}_rules SOURCES ${rules_sources} LINKS ${arg_RULES_LINKS})
  target_include_directories(${folder}_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(window_sources)
    add_library(${folder} STATIC ${window_sources})
  else()
    add_library(${folder} INTERFACE)
  endif()
  get_target_property(kind ${folder} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${folder} INTERFACE ${folder}_rules ${arg_LINKS} Qt6::Widgets)
  else()
    target_link_libraries(${folder} PUBLIC ${folder}_rules ${arg_LINKS} Qt6::Widgets)
  endif()
endfunction()
