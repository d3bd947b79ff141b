#include "store/listing_builder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "app/text_util.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/decode_pool.h"
#include "store/note_rows.h"

namespace kwillo {
namespace {

// Rows in listing order, so the bodies are made one after the other in the
// order the search reads them; without the index (it could not be made), a
// plain scan sorted afterwards.
constexpr const char* kSelectListed = "SELECT " KWILLO_NOTE_COLUMNS
                                      " FROM notes INDEXED BY notes_listing WHERE is_deleted = 0"
                                      " ORDER BY is_pinned DESC, created_at DESC, id";
constexpr const char* kSelectListedScan =
    "SELECT " KWILLO_NOTE_COLUMNS " FROM notes NOT INDEXED WHERE is_deleted = 0 ORDER BY id";
constexpr const char* kSelectAnyById = "SELECT " KWILLO_NOTE_COLUMNS " FROM notes WHERE id = ?1";

// Most notes share a handful of tags: one string each.
class TagTable {
 public:
  QString get(QByteArrayView utf8) {
    for (const auto& [bytes, text] : seen_)
      if (bytes == utf8) return text;
    QString text = utf8_to_qstring(utf8);
    if (seen_.size() < 64) seen_.emplace_back(utf8.toByteArray(), text);
    return text;
  }

 private:
  std::vector<std::pair<QByteArray, QString>> seen_;
};

// Stored bodies are copied into one buffer per chunk; the pool decodes a
// chunk into UTF-16 in preallocated buffers while the caller reads the next
// chunk's rows, and the caller then makes the strings. The pool's threads
// never allocate, so they neither grow heaps of their own nor wait on each
// other's memory maps.
class DecodePipeline {
 public:
  explicit DecodePipeline(std::vector<Note>& notes) : notes_(notes) {
    for (Chunk& c : chunks_) c.stored.reserve(kChunkBytes + 4096);
  }
  DecodePipeline(const DecodePipeline&) = delete;
  DecodePipeline& operator=(const DecodePipeline&) = delete;
  ~DecodePipeline() {
    for (Chunk& c : chunks_) c.task = {};  // waits for any part still running
  }

  void add(size_t note, QByteArrayView stored) {
    Chunk& c = chunks_[filling_];
    c.bodies.push_back(Body{note, c.stored.size(), stored.size(), -1});
    c.stored.append(stored.data(), stored.size());
    c.longest = std::max(c.longest, stored.size());
    if (c.stored.size() >= kChunkBytes) rotate();
  }

  void finish() {
    rotate();
    rotate();
  }

 private:
  static constexpr qsizetype kChunkBytes = 1 << 20;

  struct Body {
    size_t note;
    qsizetype offset;  // in stored, bytes and text alike
    qsizetype size;
    qsizetype units;  // decoded length; -1: shown as stored by the caller
  };
  struct Chunk {
    QByteArray stored;
    // Room for stored.size() bytes and units; grown, never cleared.
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<char16_t[]> text;
    qsizetype room = 0;
    std::vector<Body> bodies;
    qsizetype longest = 0;
    DecodePool::Task task;
    bool running = false;
  };

  // Starts the chunk being filled and makes the strings of the other one.
  void rotate() {
    start(chunks_[filling_]);
    filling_ ^= 1;
    collect(chunks_[filling_]);
  }

  void start(Chunk& c) {
    if (c.bodies.empty()) return;
    reserve_content_keystream(c.longest);
    if (c.room < c.stored.size()) {
      c.room = c.stored.size();
      c.bytes.reset(new char[size_t(c.room)]);
      c.text.reset(new char16_t[size_t(c.room)]);
    }
    DecodePool& pool = DecodePool::instance();
    const size_t parts = std::min(c.bodies.size(), pool.width() * 4);
    c.task = pool.start(parts, [&c, parts](size_t part) {
      const size_t n = c.bodies.size();
      for (size_t i = n * part / parts, end = n * (part + 1) / parts; i < end; ++i) decode(c, c.bodies[i]);
    });
    c.running = true;
  }

  static void decode(Chunk& c, Body& b) {
    const QByteArrayView stored(c.stored.constData() + b.offset, b.size);
    char* bytes = c.bytes.get() + b.offset;
    char16_t* text = c.text.get() + b.offset;
    const qsizetype decoded = decode_content_to(stored, bytes);
    if (decoded >= 0) {
      const QByteArrayView body(bytes, decoded);
      if (is_valid_utf8(body)) {
        b.units = convert_valid_utf8(body, text);
        return;
      }
    }
    // Not encoded, or not decodable: shown as stored.
    b.units = is_valid_utf8(stored) ? convert_valid_utf8(stored, text) : -1;
  }

  void collect(Chunk& c) {
    if (!c.running) return;
    c.running = false;
    c.task.wait();
    for (const Body& b : c.bodies) {
      QString& content = notes_[b.note].content;
      if (b.units >= 0)
        content = QString(reinterpret_cast<const QChar*>(c.text.get() + b.offset), b.units);
      else
        content = utf8_to_qstring(QByteArrayView(c.stored.constData() + b.offset, b.size));
    }
    c.bodies.clear();
    c.stored.resize(0);
    c.longest = 0;
  }

  std::vector<Note>& notes_;
  Chunk chunks_[2];
  int filling_ = 0;
};

}  // namespace

std::shared_ptr<const NoteListing> ListingBuilder::load(Database& db, const NoteListing* previous) {
  std::unordered_map<qint64, std::uint32_t> previous_at;
  if (previous) {
    previous_at.reserve(previous->size());
    for (size_t i = 0; i < previous->size(); ++i) previous_at.emplace((*previous)[i].id, std::uint32_t(i));
  }

  auto listing = std::make_shared<NoteListing>();
  std::vector<Note>& notes = listing->notes_;
  std::vector<quint64>& hashes = listing->stored_hash_;
  if (previous) {
    notes.reserve(previous->size() + 64);
    hashes.reserve(previous->size() + 64);
  }
  TagTable tags;
  {
    std::optional<CachedStatement> rows;
    bool more = false;
    try {
      rows.emplace(db.cached(kSelectListed));
      more = (*rows)->step();
    } catch (const StoreError&) {
      // No index (a failure that is not about it fails the scan as well).
      rows.reset();
      rows.emplace(db.cached(kSelectListedScan));
      more = (*rows)->step();
    }
    DecodePipeline pipeline(notes);
    for (; more; more = (*rows)->step()) {
      const Statement& row = **rows;
      Note note = read_fields(row, tags.get(row.utf8(kTag)));
      const QByteArrayView stored = row.utf8(kContent);
      const quint64 hash = stored_body_hash(stored);
      bool reused = false;
      if (previous) {
        const auto found = previous_at.find(note.id);
        if (found != previous_at.end() && previous->stored_hash_[found->second] == hash) {
          note.content = (*previous)[found->second].content;
          reused = true;
        }
      }
      notes.push_back(std::move(note));
      hashes.push_back(hash);
      if (!reused && !stored.isEmpty()) pipeline.add(notes.size() - 1, stored);
    }
    pipeline.finish();
  }

  // The scan (and values that SQLite orders otherwise than integers) need sorting.
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return listed_before(notes[a], notes[b]); };
  bool sorted = true;
  for (size_t i = 1; i < notes.size() && sorted; ++i) sorted = !listed_before(notes[i], notes[i - 1]);
  if (!sorted) {
    std::vector<std::uint32_t> order(notes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), before);
    std::vector<Note> in_order;
    std::vector<quint64> hashes_in_order;
    in_order.reserve(notes.size());
    hashes_in_order.reserve(notes.size());
    for (std::uint32_t i : order) {
      in_order.push_back(std::move(notes[i]));
      hashes_in_order.push_back(hashes[i]);
    }
    notes = std::move(in_order);
    hashes = std::move(hashes_in_order);
  }
  return listing;
}

std::shared_ptr<const NoteListing> ListingBuilder::patch(Database& db, const NoteListing& previous,
                                                         std::vector<qint64> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  struct Fresh {
    Note note;
    quint64 hash;
  };
  std::vector<Fresh> fresh;
  for (qint64 id : ids) {
    auto row = db.cached(kSelectAnyById);
    row->bind(1, id);
    if (!row->step() || row->int64(kIsDeleted) != 0) continue;
    fresh.push_back(Fresh{read_note(*row), stored_body_hash(row->utf8(kContent))});
  }
  std::sort(fresh.begin(), fresh.end(),
            [](const Fresh& a, const Fresh& b) { return listed_before(a.note, b.note); });

  auto listing = std::make_shared<NoteListing>();
  listing->notes_.reserve(previous.size() + fresh.size());
  listing->stored_hash_.reserve(previous.size() + fresh.size());
  auto next = fresh.begin();
  const auto take_fresh_before = [&](const Note* note) {
    while (next != fresh.end() && (!note || listed_before(next->note, *note))) {
      listing->notes_.push_back(std::move(next->note));
      listing->stored_hash_.push_back(next->hash);
      ++next;
    }
  };
  for (size_t i = 0; i < previous.size(); ++i) {
    const Note& note = previous[i];
    if (std::binary_search(ids.begin(), ids.end(), note.id)) continue;
    take_fresh_before(&note);
    listing->notes_.push_back(note);
    listing->stored_hash_.push_back(previous.stored_hash_[i]);
  }
  take_fresh_before(nullptr);
  return listing;
}

}  // namespace kwillo
