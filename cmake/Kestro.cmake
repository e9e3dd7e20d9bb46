# Helpers shared by every module's CMakeLists.txt.

# kestro_library(NAME [STATIC] SOURCES ... [LIBS ...])
#   A shared library of the suite or the platform layer, built into the program directory.
function(kestro_library name)
  cmake_parse_arguments(K "STATIC" "" "SOURCES;LIBS" ${ARGN})
  if(K_STATIC)
    add_library(${name} STATIC ${K_SOURCES})
  else()
    add_library(${name} SHARED ${K_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC platform_headers ${K_LIBS})
endfunction()

# kestro_test(NAME SOURCES ... [LIBS ...] [TIMEOUT seconds] [SERIAL])
#   One GoogleTest executable per module; each test case becomes a CTest test.
function(kestro_test name)
  if(NOT KESTRO_TESTS)
    return()
  endif()
  cmake_parse_arguments(K "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT K_TIMEOUT)
    set(K_TIMEOUT 120)
  endif()
  add_executable(${name} ${K_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${K_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KESTRO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    KESTRO_BIN_DIR="${KESTRO_BIN_DIR}")
  set(props TIMEOUT ${K_TIMEOUT} ENVIRONMENT "KESTRO_BIN_DIR=${KESTRO_BIN_DIR}")
  if(K_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# kestro_fuzzer(NAME SOURCES ... [LIBS ...] [SECONDS n] [SEEDS dir])
#   A libFuzzer target (LLVMFuzzerTestOneInput). With clang it is a real libFuzzer binary run for a
#   bounded time; with gcc it links a small driver that feeds it seeded random and mutated inputs.
#   SEEDS (default tests/corpus/NAME, when it exists) holds the committed seed inputs; new
#   inputs the fuzzer finds go to the build tree's corpus.
function(kestro_fuzzer name)
  if(NOT KESTRO_TESTS)
    return()
  endif()
  cmake_parse_arguments(K "" "SECONDS;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT K_SEEDS)
    set(K_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/${name})
  endif()
  get_filename_component(K_SEEDS ${K_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(seeds)
  if(IS_DIRECTORY ${K_SEEDS})
    set(seeds ${K_SEEDS})
  endif()
  if(NOT K_SECONDS)
    set(K_SECONDS 10)
  endif()
  add_executable(${name} ${K_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz.${name}
             COMMAND ${name} -max_total_time=${K_SECONDS} -rss_limit_mb=2048 ${corpus} ${seeds})
  else()
    target_link_libraries(${name} PRIVATE kestro_fuzz_driver)
    add_test(NAME fuzz.${name} COMMAND ${name} --seconds=${K_SECONDS} ${seeds})
  endif()
  math(EXPR limit "${K_SECONDS} + 60")
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT ${limit})
endfunction()

# kestro_bench(NAME SOURCES ... [LIBS ...])
function(kestro_bench name)
  if(NOT KESTRO_BENCH)
    return()
  endif()
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${K_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

add_library(platform_headers INTERFACE)
target_include_directories(platform_headers INTERFACE ${PROJECT_SOURCE_DIR}/platform/include)

# The stand-in for libFuzzer's main when building with gcc.
if(KESTRO_TESTS AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_library(kestro_fuzz_driver STATIC ${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp)
endif()

# kestro_resources(TARGET MODULE_NAME file.rc [INCLUDES dir ...])
#   Compiles the module's .rc file at build time (platform/rc) into C++ that registers its
#   resources under MODULE_NAME when the target is loaded; adds that source to TARGET.
function(kestro_resources target module rc_file)
  cmake_parse_arguments(K "" "" "INCLUDES" ${ARGN})
  get_filename_component(rc_path ${rc_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${module}_resources.cpp)
  set(includes)
  foreach(dir ${K_INCLUDES})
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND includes -I ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND kestro_rc ${includes} -d ${out}.d ${rc_path} ${module} ${out}
    DEPENDS kestro_rc ${rc_path}
    DEPFILE ${out}.d
    COMMENT "Compiling resources of ${module}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE platform_kernel)
endfunction()

# kestro_program(NAME SOURCES ... [LIBS ...])
#   A program of the suite: a shared library whose module registers a WinMain, linked into the
#   desktop host like every library (the host collects them from the global KESTRO_PROGRAMS).
function(kestro_program name)
  kestro_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KESTRO_PROGRAMS ${name})
endfunction()

# kestro_link_modules(TARGET lib ...)
#   Links suite modules that register themselves when loaded, though the target calls none of
#   them: every listed library stays a dependency of the target (no --as-needed dropping).
function(kestro_link_modules target)
  target_link_options(${target} PRIVATE LINKER:--no-as-needed)
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()
