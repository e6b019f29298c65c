# The record reader's memory benchmark: reads a 10 MB workshop list in a child process and prints its
# peak memory as a multiple of the file size. bench/record_reader/run builds and runs it.
add_executable(bench_record_reader EXCLUDE_FROM_ALL bench/record_reader/bench_record_reader.cpp)
target_link_libraries(bench_record_reader PRIVATE velmoran_core_shipped)
