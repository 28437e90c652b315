# The build tree is laid out as the program folder, so that the program runs from it: the executable,
# the pictures and files it finds beside itself, Plugins/ and the demo catalogue in DemoDatabase/.
#
# Everything that belongs in the program folder is made by a custom command whose output lies under
# KADROLIX_PROGRAM_DIR and is hung on the target `program_folder`. The program's executable target sets
# RUNTIME_OUTPUT_DIRECTORY to KADROLIX_PROGRAM_DIR and depends on `program_folder`; the plug-in goes to
# ${KADROLIX_PROGRAM_DIR}/Plugins the same way.
set(KADROLIX_PROGRAM_DIR ${CMAKE_BINARY_DIR})
add_custom_target(program_folder ALL)

# What earlier layouts of the build left at the program folder's top level goes: generated folders of the
# program, the tools and the fake plug-ins, and the tools themselves.
file(GLOB kadrolix_old_outputs LIST_DIRECTORIES true ${KADROLIX_PROGRAM_DIR}/*_autogen
     ${KADROLIX_PROGRAM_DIR}/make_demo_catalogue ${KADROLIX_PROGRAM_DIR}/make_labels_bitmap)
if(kadrolix_old_outputs)
  file(REMOVE_RECURSE ${kadrolix_old_outputs})
endif()

# Build-time tools sit below tools/, so that the program folder's top level holds only the program's files.
function(kadrolix_build_tool target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools
                        AUTOGEN_BUILD_DIR ${CMAKE_BINARY_DIR}/tools/${target}_autogen)
endfunction()

# The demo catalogue, generated from tools/demo/films.ini by the catalogue routines themselves. It is made
# again only when the tool or the source changes.
add_executable(make_demo_catalogue ${PROJECT_SOURCE_DIR}/tools/MakeDemoCatalogue.cpp)
target_link_libraries(make_demo_catalogue PRIVATE catalogue Qt6::Gui)
kadrolix_build_tool(make_demo_catalogue)
set(KADROLIX_DEMO_SOURCE ${PROJECT_SOURCE_DIR}/tools/demo/films.ini)
set(KADROLIX_DEMO_DIR ${KADROLIX_PROGRAM_DIR}/DemoDatabase)
add_custom_command(
  OUTPUT ${KADROLIX_DEMO_DIR}/DemoDataBase.kxb
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:make_demo_catalogue> ${KADROLIX_DEMO_SOURCE} ${KADROLIX_DEMO_DIR}
  DEPENDS make_demo_catalogue ${KADROLIX_DEMO_SOURCE}
  COMMENT "Generating the demo catalogue in ${KADROLIX_DEMO_DIR}"
  VERBATIM)
add_custom_target(demo_catalogue DEPENDS ${KADROLIX_DEMO_DIR}/DemoDataBase.kxb)
add_dependencies(program_folder demo_catalogue)

# A folder of resources/ copied whole into the program folder under the same name, by the target Target.
function(kadrolix_copy_resource_folder folder target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/${folder}/*)
  set(copies)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/resources/${folder} ${src})
    set(dst ${KADROLIX_PROGRAM_DIR}/${folder}/${rel})
    add_custom_command(OUTPUT ${dst} COMMAND ${CMAKE_COMMAND} -E copy ${src} ${dst} DEPENDS ${src} VERBATIM)
    list(APPEND copies ${dst})
  endforeach()
  add_custom_target(${target} DEPENDS ${copies})
  add_dependencies(program_folder ${target})
endfunction()
# The film-card themes and the toolbar skins.
kadrolix_copy_resource_folder(FilmCards film_card_themes)
kadrolix_copy_resource_folder(Skins toolbar_skins)

# Labels.bmp, the category icons, drawn by a small tool of our own.
add_executable(make_labels_bitmap ${PROJECT_SOURCE_DIR}/tools/MakeLabelsBitmap.cpp)
target_link_libraries(make_labels_bitmap PRIVATE Qt6::Gui)
kadrolix_build_tool(make_labels_bitmap)
add_custom_command(
  OUTPUT ${KADROLIX_PROGRAM_DIR}/Labels.bmp
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:make_labels_bitmap> ${KADROLIX_PROGRAM_DIR}/Labels.bmp
  DEPENDS make_labels_bitmap
  COMMENT "Drawing the category icons Labels.bmp"
  VERBATIM)
add_custom_target(labels_bitmap DEPENDS ${KADROLIX_PROGRAM_DIR}/Labels.bmp)
add_dependencies(program_folder labels_bitmap)

# The catalogue tests run the tool into temporary folders.
if(TARGET catalogue_tests)
  add_dependencies(catalogue_tests make_demo_catalogue)
  target_compile_definitions(catalogue_tests PRIVATE
    KADROLIX_DEMO_TOOL="$<TARGET_FILE:make_demo_catalogue>"
    KADROLIX_DEMO_SOURCE="${KADROLIX_DEMO_SOURCE}")
endif()

# The program itself, beside the files it finds in its folder.
if(TARGET Kadrolix)
  if(TARGET hostexports)
    kadrolix_export_host_functions(Kadrolix)
  endif()
  set_target_properties(Kadrolix PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KADROLIX_PROGRAM_DIR}
                        AUTOGEN_BUILD_DIR ${CMAKE_BINARY_DIR}/app/Kadrolix_autogen)
  add_dependencies(Kadrolix program_folder)
  # What ./run.sh builds: the program and the files of its folder with the plug-in in Plugins/, none of
  # the tests or benchmarks.
  add_custom_target(program)
  add_dependencies(program Kadrolix program_folder)
  if(TARGET vel-karta)
    add_dependencies(program vel-karta)
  endif()
endif()

# The plug-in host tests load fake plug-ins that call the ten exports in the test program itself, and
# read the exports of the built program.
if(TARGET websearch_tests)
  kadrolix_export_host_functions(websearch_tests)
  include(${PROJECT_SOURCE_DIR}/tests/websearch/fakeplugins/FakePlugins.cmake)
  if(TARGET Kadrolix)
    add_dependencies(websearch_tests Kadrolix)
    target_compile_definitions(websearch_tests PRIVATE KADROLIX_PROGRAM_FILE="$<TARGET_FILE:Kadrolix>")
  endif()
  # The plug-in downloader's tests reload a real plug-in after an update, and one that lacks an export.
  if(TARGET updates_tests)
    kadrolix_export_host_functions(updates_tests)
    add_dependencies(updates_tests fakeplugin_good fakeplugin_no_search_web)
    target_compile_definitions(updates_tests PRIVATE KADROLIX_FAKE_PLUGINS_DIR="${KADROLIX_FAKE_PLUGINS_DIR}")
  endif()
endif()

# The build keeps the program folder clean and the program's build apart from the tests'.
if(TARGET program)
  add_test(NAME ProgramFolder.BuildsOnlyTheProgramAndKeepsItsTopLevelClean
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPROGRAM_DIR=${KADROLIX_PROGRAM_DIR}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DNINJA=${CMAKE_MAKE_PROGRAM}
                   -P ${PROJECT_SOURCE_DIR}/tests/build/ProgramFolderCheck.cmake)
endif()
