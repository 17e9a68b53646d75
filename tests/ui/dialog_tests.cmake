# The Initialize GPS dialog and the Qt message boxes, run offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)

vexa_add_test(dialog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InitDlgTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QtApplicationEnvironment.cpp
  LIBS vexa_ui Qt6::Test
  LABELS gui)

vexa_add_test(qt_user_interface_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtUserInterfaceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QtApplicationEnvironment.cpp
  LIBS vexa_ui Qt6::Test
  LABELS threaded)
# A second label does not survive the test discovery's property list, so it is
# added once the discovered tests are known.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt_user_interface_labels.cmake
  "foreach(t IN LISTS qt_user_interface_tests_TESTS)\n"
  "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"gui;threaded\")\n"
  "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/qt_user_interface_labels.cmake)

# The command's dialog branch runs as a program of its own.
add_dependencies(dialog_tests vexa)
target_compile_definitions(dialog_tests PRIVATE VEXA_COMMAND="$<TARGET_FILE:vexa>")
