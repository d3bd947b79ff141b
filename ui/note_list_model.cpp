/*
 * Supplies the list view with notes in growing batches. A feed holds either a block of first notes
 * or a search result that can fetch more, and first_ being set selects the block. The model
 * exposes the first shown_ rows of its feed, a count that reset sets and show_more raises.
 */
#include "ui/note_list_model.h"

#include "store/note_repo.h"
#include "ui/note_format.h"

namespace kwillo {

NoteFeed NoteFeed::read(const NoteRepo& repo, const QString& query, const QString& tag) {
  NoteFeed feed;
  feed.result_ = repo.search(query, tag);
  return feed;
}

NoteFeed NoteFeed::first(const NoteRepo& repo, size_t count, const QString& query, const QString& tag) {
  NoteFeed feed;
  feed.first_ = std::make_shared<const std::vector<Note>>(repo.get_first(count, query, tag));
  // A full block may have more notes behind it: with count 20, 20 notes make it partial, while 7
  // are the whole list.
  feed.partial_ = feed.first_->size() >= count;
  return feed;
}

size_t NoteFeed::fetch(size_t count) {
  if (first_) return std::min(count, first_->size());
  return std::min(count, result_.fetch(count));
}

bool NoteFeed::complete() const { return first_ ? !partial_ : result_.complete(); }

size_t NoteFeed::available() const { return first_ ? first_->size() : result_.size(); }

const Note& NoteFeed::operator[](size_t i) const { return first_ ? (*first_)[i] : result_[i]; }

void NoteListModel::reset(NoteFeed feed, size_t rows, std::optional<qint64> selected_id) {
  beginResetModel();
  feed_ = std::move(feed);
  shown_ = feed_.fetch(rows);
  selected_id_ = selected_id;
  endResetModel();
}

size_t NoteListModel::show_more(size_t count) {
  const size_t total = feed_.fetch(shown_ + count);
  if (total > shown_) {
    // The last row is inclusive: growing from 20 to 50 announces rows 20 to 49.
    beginInsertRows({}, int(shown_), int(total) - 1);
    shown_ = total;
    endInsertRows();
  }
  return shown_;
}

void NoteListModel::show_at_least(size_t count) {
  // The test also keeps the unsigned subtraction from wrapping.
  if (count > shown_) show_more(count - shown_);
}

bool NoteListModel::all_shown() const {
  // A partial feed never reports complete, so it is accepted by name; otherwise App::refresh would
  // keep scheduling batches that add nothing.
  return (feed_.complete() || feed_.partial()) && shown_ >= feed_.available();
}

int NoteListModel::find(qint64 id, size_t limit) {
  const size_t n = feed_.fetch(limit);
  for (size_t i = 0; i < n; ++i)
    if (feed_[i].id == id) return int(i);
  return -1;
}

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_); }

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(shown_)) return {};
  const Note& n = note(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return card_text(n);
    case NoteIdRole:
      return n.id;
    case SelectedRole:
      return is_selected(index.row());
    default:
      return {};
  }
}

}  // namespace kwillo
