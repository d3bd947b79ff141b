kwillo_bench(bench_store SOURCES store_bench.cpp LIBS kwillo_store)
