find_package(ZLIB REQUIRED)
kwillo_bench(bench_exchange SOURCES exchange_bench.cpp LIBS kwillo_exchange OpenSSL::Crypto ZLIB::ZLIB)
kwillo_bench(bench_import SOURCES import_bench.cpp LIBS kwillo_exchange)
