list(APPEND KSDIALOG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/printsel.cpp
     ${CMAKE_CURRENT_LIST_DIR}/printmode.cpp ${CMAKE_CURRENT_LIST_DIR}/margins.cpp)
list(APPEND KSDIALOG_LIBS platform_commdlg platform_gdi)
list(APPEND KSDIALOG_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/printsel_test.cpp)
