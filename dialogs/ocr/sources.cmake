list(APPEND KSDIALOG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings.cpp ${CMAKE_CURRENT_LIST_DIR}/options.cpp
     ${CMAKE_CURRENT_LIST_DIR}/ocrfax.cpp ${CMAKE_CURRENT_LIST_DIR}/zones.cpp)
list(APPEND KSDIALOG_LIBS KSIMGIO platform_ocr)

# Recognition runs for seconds (longer under the sanitizers): its tests get their own time.
set(KSDIALOG_OCR_DIR ${CMAKE_CURRENT_LIST_DIR})
function(ksdialog_ocr_tests)
  kestro_test(ksdialog_ocr_tests
    SOURCES ${KSDIALOG_OCR_DIR}/../tests/fixture.cpp
            ${KSDIALOG_OCR_DIR}/../tests/ocrpage.cpp ${KSDIALOG_OCR_DIR}/../tests/ocr_test.cpp
    LIBS KSDIALOG KSJOBS KSDOCDB KSIMGIO KSCORE platform_uikit platform_cas platform_ocr
    TIMEOUT 600)
  if(TARGET ksdialog_ocr_tests)
    target_include_directories(ksdialog_ocr_tests PRIVATE ${KSDIALOG_OCR_DIR}/..)
    # OCR Options' validated edits.
    if(TARGET KSFIELDS)
      target_link_libraries(ksdialog_ocr_tests PRIVATE -Wl,--no-as-needed KSFIELDS -Wl,--as-needed)
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL ksdialog_ocr_tests)
list(APPEND KSDIALOG_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/ocroptions_test.cpp)
