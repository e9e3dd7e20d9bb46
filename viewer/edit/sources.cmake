# The page editing tools: the parts without windows in a library of their own.
kestro_library(ksviewer_edit STATIC
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/editmap.cpp ${CMAKE_CURRENT_LIST_DIR}/history.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/paste.cpp ${CMAKE_CURRENT_LIST_DIR}/textfont.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/stroke.cpp ${CMAKE_CURRENT_LIST_DIR}/shape.cpp
               LIBS platform_gdi)
set_target_properties(ksviewer_edit PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(ksviewer_edit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
list(APPEND KSVIEWER_LIBS ksviewer_edit)
# The tools in the viewer window.
list(APPEND KSVIEWER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tools.cpp)
list(APPEND KSVIEWER_LIBS platform_commdlg)

kestro_test(viewer_edit_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/editmap_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/tests/history_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/tests/paste_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/tests/textfont_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/tests/stroke_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/tests/shape_test.cpp
            LIBS ksviewer_edit platform_gdi TIMEOUT 60)
