list(APPEND KSDIALOG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/setupdrv.cpp
     ${CMAKE_CURRENT_LIST_DIR}/setupdrv_model.cpp)
list(APPEND KSDIALOG_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/setupdrv_test.cpp)
