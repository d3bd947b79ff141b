#pragma once

#include <QString>
#include <QtGlobal>
#include <stdexcept>

#include "store/note.h"

namespace kwillo {

// A creation time that cannot be written as a local four-digit-year date.
class NoteTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "yyyy-MM-dd HH:mm" in local time, seconds dropped. Throws NoteTimeError when
// the local year falls outside 1-9999, since such a header could not be read back.
QString format_note_time(qint64 ms);

// format_note_time of the note's creation time; the NoteTimeError it throws
// names the note (its id and the start of its text), so the user can find it.
QString format_note_created_at(const Note& note);

}  // namespace kwillo
