# Benchmarks (bench/): built only with -DVELMORAN_BENCH=ON by bench/run, never by CI or the tests.
# bench/run builds every target named bench_*.
option(VELMORAN_BENCH "Build the benchmarks" OFF)
if(NOT VELMORAN_BENCH OR NOT TARGET velmoran_world)
  return()
endif()

add_executable(bench_download bench/download/bench_download.cpp)
target_link_libraries(bench_download PRIVATE velmoran_world velmoran_test_support)

add_executable(bench_sha256 bench/sha256/bench_sha256.cpp)
target_link_libraries(bench_sha256 PRIVATE velmoran_core)

add_executable(bench_repeat_launch bench/repeat_launch/bench_repeat_launch.cpp)
target_link_libraries(bench_repeat_launch PRIVATE velmoran_world velmoran_test_support)

# The figures and child-process helpers every benchmark shares (bench/common/).
foreach(target bench_download bench_sha256 bench_repeat_launch)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endforeach()
