# libFuzzer targets live in the sanitizer build when it is compiled by clang:
# one build serves the sanitized tests and the fuzzers, so CI compiles the
# code twice, not three times. Every object carries the coverage the fuzzers
# steer by (-fsanitize=fuzzer-no-link); only the fuzzers link libFuzzer.
set(KWILLO_FUZZ_ENABLED OFF)
if(KWILLO_FUZZ AND KWILLO_SANITIZE AND KWILLO_TESTS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] KWILLO_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(KWILLO_HAVE_LIBFUZZER)
    set(KWILLO_FUZZ_ENABLED ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    message(STATUS "libFuzzer not found (Debian: libclang-rt-dev): no fuzz targets")
  endif()
endif()
