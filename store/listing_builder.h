#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

#include "store/listing.h"

namespace kwillo {

class Database;

// Builds listing snapshots from the database (the store's own use).
class ListingBuilder {
 public:
  // Every active note. Bodies are decoded on the decode pool, except those
  // whose stored form is the same as in previous: those are shared with it.
  static std::shared_ptr<const NoteListing> load(Database& db, const NoteListing* previous = nullptr);

  // previous with the rows of ids read again: an active row takes its place
  // in the order, any other is dropped.
  static std::shared_ptr<const NoteListing> patch(Database& db, const NoteListing& previous,
                                                  std::vector<qint64> ids);
};

}  // namespace kwillo
