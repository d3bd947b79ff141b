kwillo_bench(bench_cloud SOURCES cloud_bench.cpp LIBS kwillo_cloud)
