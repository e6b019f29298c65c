# The archive benchmark's driver: extracts one zip with extract_zip and prints the time it took.
# bench/extract_zip/run builds it, times bsdtar on the same archive and prints the ratio.
add_executable(bench_extract_zip EXCLUDE_FROM_ALL bench/extract_zip/extract_zip_bench.cpp)
target_link_libraries(bench_extract_zip PRIVATE velmoran_core_shipped)
