list(APPEND KSDIALOG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/library.cpp
     ${CMAKE_CURRENT_LIST_DIR}/loadlist.cpp ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
list(APPEND KSDIALOG_LIBS KSJOBS platform_ctl3d)
list(APPEND KSDIALOG_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/fixture.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../tests/startup_test.cpp)
