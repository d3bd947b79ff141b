#include "exchange/listing_text.h"

#include <QDateTime>
#include <unordered_map>

#include "app/clock.h"
#include "app/constants.h"
#include "app/text_util.h"
#include "exchange/note_time.h"

namespace kwillo {
namespace {

const QString PIN_MARK = QStringLiteral("置顶");
const QString LOCK_MARK = QStringLiteral("锁:");

// Line breaks of the listing text reader; CR LF counts as one.
bool is_line_break(char16_t c) {
  switch (c) {
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

bool is_space_at(QStringView s, qsizetype i) { return i < s.size() && is_unicode_space(s[i].unicode()); }

qsizetype skip_spaces(QStringView s, qsizetype& i) {
  const qsizetype from = i;
  while (is_space_at(s, i)) ++i;
  return i - from;
}

// Reads one decimal digit of any script (category Nd), astral ones included.
bool read_digit(QStringView s, qsizetype& i, int& value) {
  if (i >= s.size()) return false;
  char32_t cp = s[i].unicode();
  qsizetype len = 1;
  if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
    cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
    len = 2;
  }
  if (!QChar::isDigit(cp)) return false;
  value = QChar::digitValue(cp);
  i += len;
  return true;
}

bool read_number(QStringView s, qsizetype& i, int digits, int& value) {
  value = 0;
  for (int k = 0; k < digits; ++k) {
    int d = 0;
    if (!read_digit(s, i, d)) return false;
    value = value * 10 + d;
  }
  return true;
}

bool read_char(QStringView s, qsizetype& i, char16_t c) {
  if (i >= s.size() || s[i] != QChar(c)) return false;
  ++i;
  return true;
}

bool read_text(QStringView s, qsizetype& i, const QString& word) {
  if (!s.sliced(i).startsWith(word)) return false;
  i += word.size();
  return true;
}

bool is_hex(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

constexpr qint64 DAY_MS = 86'400'000;

// The local clock's offset from UTC at t, in ms; no value where the platform
// cannot say.
std::optional<qint64> offset_at(qint64 t) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  return qint64(local.offsetFromUtc()) * 1000;
}

// While one text is parsed: the offset that holds over the whole of a UTC
// day and the day either side of it, by day, or no value where the clocks
// change near it. Most headers of a listing share a few days, and a local
// time conversion costs a look at the zone files each time. Lives for one
// parse only, so a change of the zone between imports is always seen.
class SteadyOffsets {
 public:
  SteadyOffsets() : outer_(current_) { current_ = this; }
  ~SteadyOffsets() { current_ = outer_; }
  SteadyOffsets(const SteadyOffsets&) = delete;
  SteadyOffsets& operator=(const SteadyOffsets&) = delete;

  static std::optional<qint64> steady_offset(qint64 day) {
    if (!current_) return compute(day);
    const auto [it, inserted] = current_->by_day_.try_emplace(day);
    if (inserted) it->second = compute(day);
    return it->second;
  }

 private:
  static std::optional<qint64> compute(qint64 day) {
    const std::optional<qint64> first = offset_at((day - 1) * DAY_MS);
    const std::optional<qint64> last = offset_at((day + 2) * DAY_MS);
    if (!first || !last || *first != *last) return std::nullopt;
    return first;
  }

  static thread_local SteadyOffsets* current_;
  SteadyOffsets* outer_;
  std::unordered_map<qint64, std::optional<qint64>> by_day_;
};

thread_local SteadyOffsets* SteadyOffsets::current_ = nullptr;

std::optional<qint64> local_time_ms(int year, int month, int day, int hour, int minute) {
  if (year < 1 || year > 9999 || !QDate::isValid(year, month, day) || hour > 23 || minute > 59)
    return std::nullopt;
  // The reading as if it were UTC, then each offset in force around it: a day
  // either side spans any one change of the clocks.
  const qint64 wall = QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
  const qint64 wall_day = wall >= 0 ? wall / DAY_MS : (wall - DAY_MS + 1) / DAY_MS;
  // The same offset from a day before to two days after: no change near it.
  if (const std::optional<qint64> steady = SteadyOffsets::steady_offset(wall_day)) return wall - *steady;
  const std::optional<qint64> before = offset_at(wall - DAY_MS);
  const std::optional<qint64> after = offset_at(wall + DAY_MS);
  if (!before || !after) return std::nullopt;
  if (*before == *after) return wall - *before;  // no change of the clocks near it
  std::optional<qint64> first;
  for (const qint64 offset : {*before, *after}) {
    const qint64 t = wall - offset;
    if (offset_at(t) == offset && (!first || t < *first)) first = t;
  }
  // A reading that occurs twice (clocks going back) is its first occurrence.
  if (first) return first;
  // A reading in the skipped hour (clocks going forward): under the offset
  // before the change, which shows as the same reading moved forward by the
  // gap, on the same date.
  return wall - *before;
}

// Everything after the closing bracket: date and time, pin, lock, to the end.
bool match_after_tag(QStringView s, qsizetype i, ListingHeader& h) {
  int year, month, day, hour, minute;
  skip_spaces(s, i);
  if (!read_number(s, i, 4, year) || !read_char(s, i, u'-') || !read_number(s, i, 2, month) ||
      !read_char(s, i, u'-') || !read_number(s, i, 2, day) || skip_spaces(s, i) == 0 ||
      !read_number(s, i, 2, hour) || !read_char(s, i, u':') || !read_number(s, i, 2, minute))
    return false;
  qsizetype gap = skip_spaces(s, i);
  h.is_pinned = read_text(s, i, PIN_MARK);
  if (h.is_pinned) gap = skip_spaces(s, i);
  if (i == s.size()) {
    h.locked_hash.reset();
  } else {
    // The lock piece needs white space before it and exactly 64 hex digits.
    if (gap == 0 || !read_text(s, i, LOCK_MARK) || s.size() - i < 64) return false;
    const QStringView digits = s.sliced(i, 64);
    if (!std::all_of(digits.begin(), digits.end(), is_hex)) return false;
    i += 64;
    skip_spaces(s, i);
    if (i != s.size()) return false;
    h.locked_hash = digits.toString();
  }
  h.time_ms = local_time_ms(year, month, day, hour, minute);
  return true;
}

// Bounds of line without leading and trailing white space.
QStringView trimmed(QStringView line) {
  qsizetype b = 0, e = line.size();
  while (b < e && is_unicode_space(line[b].unicode())) ++b;
  while (e > b && is_unicode_space(line[e - 1].unicode())) --e;
  return line.sliced(b, e - b);
}

}  // namespace

QString listing_header(const Note& note) {
  QString line = u'[' + note.tag + QStringLiteral("] ") + format_note_created_at(note);
  if (note.pinned()) line += u' ' + PIN_MARK;
  if (note.locked()) line += u' ' + LOCK_MARK + *note.locked_hash;
  return line;
}

QString build_plain_text(std::span<const Note> notes) {
  qsizetype size = 0;
  for (const Note& n : notes) size += n.tag.size() + n.content.size() + 100;
  QString text;
  text.reserve(size);
  for (size_t k = 0; k < notes.size(); ++k) {
    if (k > 0) text += u'\n';
    text += listing_header(notes[k]);
    text += u'\n';
    text += notes[k].content;
    text += u'\n';
  }
  return text;
}

void write_plain_text(std::span<const Note> notes, ByteSink& out, QByteArrayView line_break) {
  BlockWriter writer(out);
  QByteArray& buffer = writer.buffer();
  for (size_t k = 0; k < notes.size(); ++k) {
    if (k > 0) buffer.append(line_break);
    append_utf8(buffer, listing_header(notes[k]), line_break);
    buffer.append(line_break);
    append_utf8(buffer, notes[k].content, line_break);
    buffer.append(line_break);
    writer.done();
  }
  writer.flush();
}

std::optional<ListingHeader> match_listing_header(QStringView line) {
  const QStringView s = trimmed(line);
  if (s.size() < 3 || s[0] != u'[') return std::nullopt;
  ListingHeader h;
  // The shortest tag with which the rest of the line matches.
  for (qsizetype close = 2; close < s.size(); ++close) {
    if (s[close] != u']') continue;
    if (match_after_tag(s, close + 1, h)) {
      h.tag = s.sliced(1, close - 1).toString();
      return h;
    }
  }
  return std::nullopt;
}

std::vector<ImportEntry> parse_import_text(const QString& text) {
  const SteadyOffsets offsets;
  const qint64 started = now_ms();
  std::vector<ImportEntry> entries;
  ImportEntry current{FALLBACK_TAG, QString(), started, false, std::nullopt};
  QString block;
  bool block_started = false;

  auto close_block = [&] {
    QString body = strip(block);
    if (!body.isEmpty()) {
      ImportEntry e = current;
      e.content = std::move(body);
      entries.push_back(std::move(e));
    }
    block.resize(0);
    block_started = false;
  };

  const QStringView all(text);
  const qsizetype n = all.size();
  qsizetype pos = 0;
  while (pos < n) {
    qsizetype end = pos;
    while (end < n && !is_line_break(all[end].unicode())) ++end;
    const QStringView line = all.sliced(pos, end - pos);
    pos = end;
    if (pos < n) {
      ++pos;
      if (all[end] == u'\r' && pos < n && all[pos] == u'\n') ++pos;
    }

    if (std::optional<ListingHeader> h = match_listing_header(line)) {
      close_block();
      current.tag = std::move(h->tag);
      current.created_at_ms = h->time_ms ? *h->time_ms : now_ms();
      current.is_pinned = h->is_pinned;
      current.locked_hash = std::move(h->locked_hash);
      continue;
    }
    if (block_started) block += u'\n';
    block += line;
    block_started = true;
  }
  close_block();
  return entries;
}

}  // namespace kwillo
