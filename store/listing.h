#pragma once

// The note list as the store keeps it in memory: every active note in listing
// order (pinned first, then newest first, ties by id), bodies decoded once.
// NoteRepo hands out immutable snapshots of it; a search matches on a
// snapshot, so a result stays consistent however long a window keeps it.
//
//   ListingResult r = repo.search(text, tag);  // checks the database first
//   r.fetch(30);                               // the first screenful
//   ... show r[0] .. r[r.size() - 1] ...
//   while (!r.complete()) r.fetch(r.size() + 300);  // the rest, in steps

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/note.h"
#include "store/text_search.h"

namespace kwillo {

// One snapshot: every active note in listing order. Never changes once built.
class NoteListing {
 public:
  size_t size() const { return notes_.size(); }
  const Note& operator[](size_t i) const { return notes_[i]; }
  const std::vector<Note>& notes() const { return notes_; }

 private:
  friend class ListingBuilder;
  std::vector<Note> notes_;
  std::vector<quint64> stored_hash_;  // of each stored (encoded) body: unchanged rows skip decoding
};

// The notes of one query and tag on one snapshot, matched in listing order on
// demand. Copying is cheap (the snapshot is shared); matching is not
// thread-safe on one object, but different objects may match on different
// threads, since the snapshot never changes.
class ListingResult {
 public:
  ListingResult() = default;
  // query is stripped as get_all strips it; an empty tag or ALL_TAGS means
  // every tag.
  ListingResult(std::shared_ptr<const NoteListing> listing, const QString& query, const QString& tag);

  // Matches on until at least count notes are found, or the listing ends.
  // Returns size().
  size_t fetch(size_t count);
  size_t fetch_all();

  // True once the whole snapshot has been matched: size() is then final.
  bool complete() const { return !listing_ || scanned_ >= listing_->size(); }
  // Notes matched so far, in listing order.
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Note& operator[](size_t i) const { return (*listing_)[rows_[i]]; }
  // Copies of the matched notes (bodies are shared, not copied).
  std::vector<Note> notes() const;
  // The snapshot matched on (null for a default-constructed result).
  const std::shared_ptr<const NoteListing>& listing() const { return listing_; }

 private:
  bool matches(const Note& note) const;

  std::shared_ptr<const NoteListing> listing_;
  TextSearch search_;
  QString tag_;  // empty: every tag
  static constexpr size_t kWindowPerThread = 4096;
  static constexpr size_t kParallelWanted = 1024;

  size_t scanned_ = 0;
  std::vector<std::uint32_t> rows_;  // positions in the snapshot
  std::vector<char> marks_;          // the parallel match of one window
};

}  // namespace kwillo
