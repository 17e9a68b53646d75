# The Initialize GPS dialog and the Qt message boxes, run offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)

vexa_add_test(dialog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InitDlgTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QtApplicationEnvironment.cpp
  LIBS vexa_ui Qt6::Test
  LABELS gui)

vexa_add_test(qt_user_interface_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtUserInterfaceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QtApplicationEnvironment.cpp
  LIBS vexa_ui Qt6::Test
  LABELS gui threaded)
