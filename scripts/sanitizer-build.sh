#!/usr/bin/env bash
# sanitizer-build.sh DIR: configures and builds the AddressSanitizer and
# UndefinedBehaviorSanitizer build, with every test, the windows, and the
# libFuzzer targets when clang is installed (it is compiled by clang then).
set -euo pipefail
asan_dir=${1:-build-asan}
jobs=${JOBS:-$(nproc)}

compiler=()
for cxx in clang++ clang++-14; do
  if command -v "$cxx" >/dev/null; then
    compiler=(-DCMAKE_CXX_COMPILER="$(command -v "$cxx")")
    break
  fi
done
# A folder configured with another compiler starts afresh: CMake keeps the
# first compiler of a build folder.
if [ -f "$asan_dir/CMakeCache.txt" ]; then
  cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$asan_dir/CMakeCache.txt")
  wanted=${compiler[0]#-DCMAKE_CXX_COMPILER=}
  if [ "$cached" != "${wanted:-$cached}" ]; then
    rm -rf "$asan_dir"
  fi
fi
cmake -S . -B "$asan_dir" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DKWILLO_SANITIZE=ON -DKWILLO_GUI=ON \
  -DKWILLO_BENCH=OFF >/dev/null
cmake --build "$asan_dir" -j"$jobs"
