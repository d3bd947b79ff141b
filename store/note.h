#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace kwillo {

// One row of the notes table, with the body already decoded. A copy: changing
// it changes nothing in the database.
struct Note {
  qint64 id = 0;
  QString content;
  QString tag;
  qint64 created_at = 0;
  std::optional<QString> locked_hash;
  int is_deleted = 0;
  qint64 deleted_at = 0;
  int is_pinned = 0;
  qint64 updated_at = 0;

  bool locked() const { return locked_hash.has_value() && !locked_hash->isEmpty(); }
  bool pinned() const { return is_pinned != 0; }
};

}  // namespace kwillo
