#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kwillo {

// Finds one fixed byte string in many texts (the note search: UTF-8 is
// self-synchronising, so on valid UTF-8 a byte match is a character match).
class ByteSearch {
 public:
  explicit ByteSearch(QByteArrayView needle);

  // True when haystack contains the needle; the empty needle is everywhere.
  bool found_in(QByteArrayView haystack) const;
  bool empty() const { return needle_.isEmpty(); }

 private:
  QByteArray needle_;
  int skip_[256];  // Horspool shifts, for the portable path
};

}  // namespace kwillo
