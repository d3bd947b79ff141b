#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "store/listing.h"
#include "store/note.h"

namespace kwillo {

class NoteRepo;

// Rows the list shows within refresh itself, and rows added on each later
// tick of the batch timer. A row costs no widget, so later batches can be
// large: the list is complete after a few dozen ticks even at 100,000 notes.
inline constexpr size_t FIRST_BATCH = 30;
inline constexpr size_t LATER_BATCH = 1000;

// The notes of one listing (search text and tag) as the store hands them
// out, read on demand. The one place that knows how the list reads the store.
class NoteFeed {
 public:
  NoteFeed() = default;
  // The whole listing, matched as far as fetch asks. Throws StoreError like
  // the store read it makes.
  static NoteFeed read(const NoteRepo& repo, const QString& query, const QString& tag);
  // Only the first count notes, read without loading the whole listing: the
  // first cards at start.
  static NoteFeed first(const NoteRepo& repo, size_t count, const QString& query, const QString& tag);

  // Makes at least count notes available, fewer only at the end of the
  // listing or of what a partial feed read; returns how many are available.
  size_t fetch(size_t count);
  // True once every note of the listing is available.
  bool complete() const;
  // A feed of the first notes only, with more of the listing unread.
  bool partial() const { return partial_; }
  size_t available() const;
  const Note& operator[](size_t i) const;

 private:
  ListingResult result_;
  // For a feed of the first notes only.
  std::shared_ptr<const std::vector<Note>> first_;
  bool partial_ = false;
};

// The listed notes: the first rows of a feed, growing batch by batch.
class NoteListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { NoteIdRole = Qt::UserRole + 1, SelectedRole };

  using QAbstractListModel::QAbstractListModel;

  // Shows the first rows of feed (fewer when it has fewer); selected_id is
  // the note that the editor shows.
  void reset(NoteFeed feed, size_t rows, std::optional<qint64> selected_id);
  // Adds up to count rows; returns the number of rows now shown.
  size_t show_more(size_t count);
  // Shows at least count rows, fewer only at the end of the feed.
  void show_at_least(size_t count);
  bool all_shown() const;
  // Only the first notes were read (see NoteFeed::first).
  bool partial() const { return feed_.partial(); }

  const Note& note(int row) const { return feed_[size_t(row)]; }
  bool is_selected(int row) const { return selected_id_ && note(row).id == *selected_id_; }
  // The row of the note with that id among the first limit notes of the
  // feed (shown or not yet); -1 when it is not there.
  int find(qint64 id, size_t limit);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  NoteFeed feed_;
  size_t shown_ = 0;
  std::optional<qint64> selected_id_;
};

}  // namespace kwillo
