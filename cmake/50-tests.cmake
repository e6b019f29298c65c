# Tests: GoogleTest through CTest, one binary per label.
#   unit   — tests/<module>/*_test.cpp (headless, no servers)
#   world  — tests/<module>/*_world_test.cpp (against the loopback test world)
#   window — the real window under Xvfb (cmake/60-shell.cmake)
#   page   — the page's own tests (cmake/60-shell.cmake)
if(NOT VELMORAN_TESTS)
  return()
endif()
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB VELMORAN_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
list(FILTER VELMORAN_TEST_SUPPORT EXCLUDE REGEX "(_test|/library_start|/test_main)\\.cpp$")
add_library(velmoran_test_support STATIC ${VELMORAN_TEST_SUPPORT})
target_include_directories(velmoran_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velmoran_test_support PUBLIC velmoran_app velmoran_core_testing GTest::gtest)

file(GLOB_RECURSE VELMORAN_ALL_TESTS CONFIGURE_DEPENDS
  tests/core/*_test.cpp tests/net/*_test.cpp tests/game/*_test.cpp tests/personal/*_test.cpp
  tests/platform/*_test.cpp tests/app/*_test.cpp tests/account/*_test.cpp tests/support/*_test.cpp)
set(VELMORAN_UNIT_TESTS ${VELMORAN_ALL_TESTS})
list(FILTER VELMORAN_UNIT_TESTS EXCLUDE REGEX "_(world|window)_test\\.cpp$")
set(VELMORAN_WORLD_TESTS ${VELMORAN_ALL_TESTS})
list(FILTER VELMORAN_WORLD_TESTS INCLUDE REGEX "_world_test\\.cpp$")

add_executable(unit_tests ${VELMORAN_UNIT_TESTS} tests/support/library_start.cpp tests/support/test_main.cpp)
target_link_libraries(unit_tests PRIVATE velmoran_app velmoran_test_support GTest::gtest)
target_compile_definitions(unit_tests PRIVATE VELMORAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The video check's child, beside the test programs (personal/video_probe.h).
add_dependencies(unit_tests velmoran-video-probe)
# Inputs the fuzz targets found faults with, replayed by the tests of each reader.
set_property(SOURCE tests/net/zip_reader_test.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VELMORAN_FUZZ_FINDINGS="${CMAKE_SOURCE_DIR}/tests/data/fuzz")
# A test that skipped shows as skipped, never as passed.
set(VELMORAN_GTEST_SKIPPED "\\[  SKIPPED \\]")
gtest_discover_tests(unit_tests PROPERTIES LABELS unit SKIP_REGULAR_EXPRESSION "${VELMORAN_GTEST_SKIPPED}"
  DISCOVERY_TIMEOUT 60)

if(VELMORAN_WORLD_TESTS AND TARGET velmoran_world)
  add_executable(world_tests ${VELMORAN_WORLD_TESTS} tests/support/library_start.cpp tests/support/test_main.cpp)
  target_link_libraries(world_tests PRIVATE velmoran_app velmoran_world velmoran_test_support GTest::gtest)
  add_dependencies(world_tests velmoran-video-probe)
  gtest_discover_tests(world_tests PROPERTIES LABELS world SKIP_REGULAR_EXPRESSION "${VELMORAN_GTEST_SKIPPED}"
    DISCOVERY_TIMEOUT 60)
endif()
