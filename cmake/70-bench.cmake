# Benchmarks (bench/): built only with -DVELMORAN_BENCH=ON by bench/run, never by CI or the tests.
# bench/run builds every target named bench_*.
option(VELMORAN_BENCH "Build the benchmarks" OFF)
if(NOT VELMORAN_BENCH OR NOT TARGET velmoran_world)
  return()
endif()

add_executable(bench_download bench/download/bench_download.cpp)
target_link_libraries(bench_download PRIVATE velmoran_world velmoran_test_support)

add_executable(bench_sha256 bench/sha256/bench_sha256.cpp)
target_link_libraries(bench_sha256 PRIVATE velmoran_core_shipped)

add_executable(bench_repeat_launch bench/repeat_launch/bench_repeat_launch.cpp)
target_link_libraries(bench_repeat_launch PRIVATE velmoran_world velmoran_test_support)

# The launcher at rest and at start against a bare WebKitGTK window (bench/home_rest): needs the
# shell's test build, the X client libraries and XTest for the keyboard and the pointer.
if(TARGET velmoran-launcher-test)
  pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  add_executable(bench_bare_window bench/home_rest/bare_window.cpp)
  target_link_libraries(bench_bare_window PRIVATE PkgConfig::SHELL_GTK)
  add_executable(bench_home_rest bench/home_rest/bench_home_rest.cpp)
  target_link_libraries(bench_home_rest PRIVATE velmoran_world velmoran_test_support PkgConfig::BENCH_X11)
  target_include_directories(bench_home_rest PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  # The run script starts these beside the driver.
  add_dependencies(bench_home_rest velmoran-launcher-test bench_bare_window)
  # The encoded pictures of bench/picture_memory (an animated GIF and WebP, the largest JPEG taken).
  pkg_check_modules(BENCH_WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
  add_executable(bench_picture_files bench/picture_memory/picture_files.cpp)
  target_link_libraries(bench_picture_files PRIVATE velmoran_test_support GIF::GIF PkgConfig::WEBP PkgConfig::BENCH_WEBPMUX)
endif()
# A video measured in its child (velmoran-video-probe, which the build puts beside the benchmark)
# against in process, and the launcher's commands over real videos (bench/video_check).
add_executable(bench_video_check bench/video_check/bench_video_check.cpp)
target_link_libraries(bench_video_check PRIVATE velmoran_test_support)
target_include_directories(bench_video_check PRIVATE ${CMAKE_SOURCE_DIR}/bench)
add_dependencies(bench_video_check velmoran-video-probe)

# The figures and child-process helpers every benchmark shares (bench/common/).
foreach(target bench_download bench_sha256 bench_repeat_launch)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endforeach()
