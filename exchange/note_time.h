#pragma once

#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace kwillo {

// A creation time that cannot be written as a local four-digit-year date.
class NoteTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "yyyy-MM-dd HH:mm" in local time, seconds dropped. Throws NoteTimeError when
// the local year falls outside 1-9999, since such a header could not be read back.
QString format_note_time(qint64 ms);

}  // namespace kwillo
