kwillo_bench(bench_store SOURCES store_bench.cpp LIBS kwillo_store)

# The data folder filler of the export benchmark.
add_executable(bench_fill bench_fill.cpp)
target_include_directories(bench_fill PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_fill PRIVATE kwillo_store)
