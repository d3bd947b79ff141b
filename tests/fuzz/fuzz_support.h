#pragma once

// Shared by the libFuzzer targets: the input as text, and a check that stops
// the run like a crash when a promise of the code under test is broken.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kwillo::fuzz {

inline QByteArray bytes_of(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Arbitrary bytes as the program would read them from a file.
inline QString text_of(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

#define KWILLO_FUZZ_CHECK(cond) \
  do {                          \
    if (!(cond)) ::kwillo::fuzz::broken(#cond); \
  } while (0)

}  // namespace kwillo::fuzz
