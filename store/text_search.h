#pragma once

#include <QString>
#include <QStringView>

namespace kwillo {

// Finds one fixed text in many texts, comparing UTF-16 units exactly. A valid
// needle can only match at whole code points (surrogate halves never equal
// anything else), so this is a case-sensitive character search.
class TextSearch {
 public:
  TextSearch() = default;
  explicit TextSearch(const QString& needle) : needle_(needle) {}

  // True when haystack contains the needle; the empty needle is everywhere.
  bool found_in(QStringView haystack) const;
  bool empty() const { return needle_.isEmpty(); }
  const QString& needle() const { return needle_; }

 private:
  QString needle_;
};

}  // namespace kwillo
