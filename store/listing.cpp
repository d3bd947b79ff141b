#include "store/listing.h"

#include "app/constants.h"
#include "app/text_util.h"
#include "store/decode_pool.h"

namespace kwillo {
namespace {

// Each body lies somewhere on the heap: asking for the start of one a few
// notes ahead hides the wait for it behind the search of the ones before.
constexpr size_t kPrefetchAhead = 4;

inline void prefetch(const std::vector<Note>& notes, size_t i, size_t end) {
#if defined(__GNUC__) || defined(__clang__)
  if (i < end) {
    const QChar* p = notes[i].content.constData();
    __builtin_prefetch(p);
    __builtin_prefetch(reinterpret_cast<const char*>(p) + 64);
  }
#else
  (void)notes, (void)i, (void)end;
#endif
}

}  // namespace

ListingResult::ListingResult(std::shared_ptr<const NoteListing> listing, const QString& query,
                             const QString& tag)
    : listing_(std::move(listing)), search_(strip(query)), tag_(tag == ALL_TAGS ? QString() : tag) {}

bool ListingResult::matches(const Note& note) const {
  if (!tag_.isEmpty() && note.tag != tag_) return false;
  return search_.found_in(note.content);
}

size_t ListingResult::fetch(size_t count) {
  if (!listing_) return 0;
  const std::vector<Note>& notes = listing_->notes();
  const size_t n = notes.size();
  if (tag_.isEmpty() && search_.empty()) {
    // Everything matches: no need to look at the notes.
    const size_t end = std::min(n, std::max(scanned_, count));
    rows_.reserve(end);
    for (size_t i = scanned_; i < end; ++i) rows_.push_back(std::uint32_t(i));
    scanned_ = end;
    return rows_.size();
  }
  // Long stretches are matched on the decode pool, one window at a time,
  // each thread marking the notes of its part; the marks are then taken in
  // order, so the result is the same as one pass would give.
  DecodePool& pool = DecodePool::instance();
  const size_t window = kWindowPerThread * pool.width();
  // A first screenful is found sooner alone than by waking the pool.
  while (scanned_ < n && rows_.size() < count && count - rows_.size() > kParallelWanted && pool.width() > 1 &&
         n - scanned_ >= 2 * kWindowPerThread) {
    const size_t begin = scanned_, end = std::min(n, begin + window);
    marks_.assign(end - begin, 0);
    const size_t parts = (end - begin + kWindowPerThread - 1) / kWindowPerThread;
    pool.run(parts, [&](size_t part) {
      const size_t from = begin + part * kWindowPerThread, to = std::min(end, from + kWindowPerThread);
      for (size_t i = from; i < to; ++i) {
        prefetch(notes, i + kPrefetchAhead, to);
        marks_[i - begin] = matches(notes[i]);
      }
    });
    for (size_t i = begin; i < end; ++i) {
      scanned_ = i + 1;
      if (marks_[i - begin] && (rows_.push_back(std::uint32_t(i)), rows_.size() >= count)) break;
    }
  }
  while (scanned_ < n && rows_.size() < count) {
    prefetch(notes, scanned_ + kPrefetchAhead, n);
    if (matches(notes[scanned_])) rows_.push_back(std::uint32_t(scanned_));
    ++scanned_;
  }
  return rows_.size();
}

size_t ListingResult::fetch_all() { return fetch(size_t(-1)); }

std::vector<Note> ListingResult::notes() const {
  std::vector<Note> out;
  out.reserve(rows_.size());
  for (std::uint32_t i : rows_) out.push_back((*listing_)[i]);
  return out;
}

}  // namespace kwillo
