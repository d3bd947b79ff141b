/*
 * Checks that the plain-text listing of notes and the import parser agree. build_plain_text writes
 * a header line and a body for each note, and parse_import_text reads such text, or free text,
 * back into entries that are compared whole. Text before a header, or a header with an impossible
 * time, is stamped from the clock, so the fixture freezes the clock at NOW. The last test installs
 * a counting clock of its own instead and has to remove it again.
 */
#include "exchange/listing_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/clock.h"
#include "app/text_util.h"
#include "exchange/note_time.h"
#include "tests/exchange/qt_print.h"
#include "tests/support/test_support.h"

namespace kwillo {

// Found by argument-dependent lookup, so outside the anonymous namespace.
void PrintTo(const ImportEntry& e, std::ostream* os) {
  *os << "[" << e.tag.toStdString() << "] " << e.created_at_ms << (e.is_pinned ? " pin" : "")
      << (e.locked_hash ? " lock:" + e.locked_hash->toStdString() : "") << " |" << e.content.toStdString()
      << "|";
}

namespace {

using test::local_ms;
using test::make_note;

// The 30 seconds and 123 milliseconds matter: a time read from a header is a whole minute, so a
// created_at_ms equal to NOW can only have come from the clock.
const qint64 NOW = local_ms(2025, 6, 1, 8, 0, 30) + 123;
// The same 64 hex digits in both cases show that a lock comes back as written, not folded to one
// case.
const QString LOWER_HASH = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString UPPER_HASH = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");

class ListingText : public ::testing::Test {
 protected:
  test::FixedClock clock{NOW};
};

TEST_F(ListingText, WritesHeaderBodyAndOneEmptyLineBetweenNotes) {
  EXPECT_EQ(build_plain_text({}), QString());
  const std::vector<Note> one = {
      make_note(QStringLiteral("想法"), local_ms(2024, 1, 2, 3, 4, 59), QStringLiteral("正文"))};
  // The time is cut to the minute, not rounded: 03:04:59 is written as 03:04.
  EXPECT_EQ(build_plain_text(one), QStringLiteral("[想法] 2024-01-02 03:04\n正文\n"));
  const std::vector<Note> two = {
      make_note(QStringLiteral("工作"), local_ms(2024, 3, 5, 14, 7, 33), QStringLiteral("a\nb"), 1, LOWER_HASH),
      make_note(QStringLiteral("随手"), local_ms(999, 12, 31, 23, 59), QString(), 0, QString()),
  };
  // One line end closes the body and another makes the empty line between the notes. The second
  // note still gets a line for its empty body, hence the two line ends at the end. Year 999 is
  // padded to 0999.
  EXPECT_EQ(build_plain_text(two), QStringLiteral("[工作] 2024-03-05 14:07 置顶 锁:") + LOWER_HASH +
                                       QStringLiteral("\na\nb\n\n[随手] 0999-12-31 23:59\n\n"));
}

TEST_F(ListingText, TimeThatHasNoFourDigitLocalYearFails) {
  // One day after 9999-12-31 23:59 lies in the year 10000, which does not fit a four-digit field,
  // so building throws instead of writing a header.
  const std::vector<Note> notes = {
      make_note(QStringLiteral("工作"), local_ms(9999, 12, 31, 23, 59) + 24 * 3600 * 1000LL, QStringLiteral("x"))};
  EXPECT_THROW(build_plain_text(notes), NoteTimeError);
}

TEST_F(ListingText, BuildThenParseGivesTheNotesBack) {
  // The notes cover what a round trip changes: 14:07:33.456 comes back as 14:07:00.000, CR LF as
  // LF, and a null lock as nullopt. Tags keep an inner ] and their outer spaces. The line "[not] a
  // header" stays in the body because no date follows its bracket.
  const std::vector<Note> notes = {
      make_note(QStringLiteral("工作"), local_ms(2024, 3, 5, 14, 7, 33) + 456,
           QStringLiteral("第一行\n  缩进的第二行\n\n第四行"), 1, LOWER_HASH),
      make_note(QStringLiteral("a]b"), local_ms(2023, 12, 31, 23, 59, 59), QStringLiteral("x"), 0, UPPER_HASH),
      make_note(QStringLiteral("随手"), local_ms(2024, 5, 1), QString()),  // empty body: does not come back
      make_note(QStringLiteral(" 空 格 "), local_ms(2024, 7, 1, 12, 0),
           QStringLiteral("tab\there 😀\r\n[not] a header")),
      make_note(QStringLiteral("想法"), local_ms(2024, 10, 27, 1, 30), QStringLiteral("last"), 1, QString()),
  };
  const std::vector<ImportEntry> expected = {
      {QStringLiteral("工作"), QStringLiteral("第一行\n  缩进的第二行\n\n第四行"),
       local_ms(2024, 3, 5, 14, 7), true, LOWER_HASH},
      {QStringLiteral("a]b"), QStringLiteral("x"), local_ms(2023, 12, 31, 23, 59), false, UPPER_HASH},
      {QStringLiteral(" 空 格 "), QStringLiteral("tab\there 😀\n[not] a header"), local_ms(2024, 7, 1, 12, 0),
       false, std::nullopt},
      {QStringLiteral("想法"), QStringLiteral("last"), local_ms(2024, 10, 27, 1, 30), true, std::nullopt},
  };
  const std::vector<ImportEntry> got = parse_import_text(build_plain_text(notes));
  EXPECT_EQ(got, expected);
}

TEST_F(ListingText, HeaderLines) {
  const qint64 jan1 = local_ms(2024, 1, 1, 10, 0);
  // One digit short of a lock. Adding g gives the right length with a wrong digit, and LOWER_HASH
  // plus 0 is one digit too long.
  const QString hex63 = LOWER_HASH.left(63);
  struct Case {
    QString line;
    bool header;
    QString tag;
    qint64 time;  // NOW: the current time
    bool pinned;
    std::optional<QString> lock;
  };
  // The tag runs to the last bracket followed by a date and time, so a header-like piece can sit
  // inside it. White space may be missing after the bracket and before 置顶, but is needed between
  // date and time and before the lock. Full-width and mathematical digits count as digits. Values
  // out of range still make a header; a wrong shape, such as a one-digit month, makes the line
  // body text.
  const Case cases[] = {
      {QStringLiteral("[工作] 2024-01-01 10:00"), true, QStringLiteral("工作"), jan1, false, {}},
      {QStringLiteral("[工作]2024-01-01 10:00"), true, QStringLiteral("工作"), jan1, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00置顶"), true, QStringLiteral("工作"), jan1, true, {}},
      {QStringLiteral(" \t[工作]\u3000 2024-01-01\u3000\u00a0 10:00 \u2003置顶\u00a0 "),
       true,
       QStringLiteral("工作"),
       jan1,
       true,
       {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 锁:") + LOWER_HASH, true, QStringLiteral("工作"), jan1, false,
       LOWER_HASH},
      {QStringLiteral("[工作] 2024-01-01 10:00置顶\t锁:") + UPPER_HASH + u' ', true, QStringLiteral("工作"),
       jan1, true, UPPER_HASH},
      {QStringLiteral("[a]b] 2024-01-01 10:00"), true, QStringLiteral("a]b"), jan1, false, {}},
      {QStringLiteral("[a] 2024-01-02 11:00] 2024-01-01 10:00"),
       true,
       QStringLiteral("a] 2024-01-02 11:00"),
       jan1,
       false,
       {}},
      {QStringLiteral("[工作] ２０２４-０１-０１ １０:００"), true, QStringLiteral("工作"), jan1, false, {}},
      {QStringLiteral("[工作] 𝟐𝟎𝟐𝟒-𝟎𝟏-𝟎𝟏 𝟏𝟎:𝟎𝟎"), true, QStringLiteral("工作"), jan1, false, {}},
      // Impossible dates and times still start an entry, stamped now.
      {QStringLiteral("[工作] 2024-02-30 10:00"), true, QStringLiteral("工作"), NOW, false, {}},
      {QStringLiteral("[工作] 2024-01-01 24:00"), true, QStringLiteral("工作"), NOW, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:60"), true, QStringLiteral("工作"), NOW, false, {}},
      {QStringLiteral("[工作] 2024-13-01 10:00"), true, QStringLiteral("工作"), NOW, false, {}},
      {QStringLiteral("[工作] 0000-01-01 10:00"), true, QStringLiteral("工作"), NOW, false, {}},
      {QStringLiteral("[工作] 2023-02-29 10:00"), true, QStringLiteral("工作"), NOW, false, {}},
      // Berlin's clock changes: the skipped hour moves forward by the gap
      // (02:30 reads as 03:30 CEST, 01:30 UTC); the repeated hour is its first
      // occurrence (02:30 CEST, 00:30 UTC).
      {QStringLiteral("[工作] 2024-03-31 02:30"), true, QStringLiteral("工作"), 1711848600000, false, {}},
      {QStringLiteral("[工作] 2024-03-31 01:59"), true, QStringLiteral("工作"), 1711846740000, false, {}},
      {QStringLiteral("[工作] 2024-03-31 03:00"), true, QStringLiteral("工作"), 1711846800000, false, {}},
      {QStringLiteral("[工作] 2024-10-27 02:30"), true, QStringLiteral("工作"), 1729989000000, false, {}},
      {QStringLiteral("[工作] 2024-10-27 03:00"), true, QStringLiteral("工作"), 1729994400000, false, {}},
      {QStringLiteral("[工作] 2024-02-29 10:00"),
       true,
       QStringLiteral("工作"),
       local_ms(2024, 2, 29, 10, 0),
       false,
       {}},
      // Body lines.
      {QStringLiteral("[工作] 2024-01-01 10:00锁:") + LOWER_HASH, false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 置顶锁:") + LOWER_HASH, false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 锁:") + hex63, false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 锁:") + LOWER_HASH + u'0', false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 锁:") + hex63 + u'g', false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 锁: ") + LOWER_HASH, false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 置顶 置顶"), false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00 备注"), false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-01 10:00:00"), false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-01-0110:00"), false, {}, 0, false, {}},
      {QStringLiteral("[工作] 2024-1-01 10:00"), false, {}, 0, false, {}},
      {QStringLiteral("[] 2024-01-01 10:00"), false, {}, 0, false, {}},
      {QStringLiteral("工作] 2024-01-01 10:00"), false, {}, 0, false, {}},
      {QStringLiteral("\uFEFF[工作] 2024-01-01 10:00"), false, {}, 0, false, {}},
  };
  for (const Case& c : cases) {
    // The extra line gives each header a body, because a header without one yields no entry.
    const std::vector<ImportEntry> got = parse_import_text(c.line + QStringLiteral("\n正文"));
    std::vector<ImportEntry> want;
    // A line that is no header joins the next line in one entry, with the fallback tag 随手 and the
    // current time.
    if (c.header)
      want = {{c.tag, QStringLiteral("正文"), c.time, c.pinned, c.lock}};
    else
      want = {{QStringLiteral("随手"), strip(c.line) + QStringLiteral("\n正文"), NOW, false, std::nullopt}};
    EXPECT_EQ(got, want) << c.line.toStdString() << "\n";
  }

  // All headers in one text (days met again, around the clock changes too)
  // read the same as each on its own.
  QString text;
  std::vector<ImportEntry> want;
  for (const Case& c : cases) {
    // Body lines are left out: in the joined text they would fall into the body of the header
    // before them.
    if (!c.header) continue;
    text += c.line + QStringLiteral("\n正文\n");
    want.push_back({c.tag, QStringLiteral("正文"), c.time, c.pinned, c.lock});
  }
  EXPECT_EQ(parse_import_text(text), want);
}

TEST_F(ListingText, SplitsIntoBlocks) {
  const qint64 t = local_ms(2024, 1, 1, 10, 0);
  struct Case {
    QString text;
    std::vector<ImportEntry> entries;
  };
  // A header directly followed by another yields nothing, so [a] then [b] drops a. Text before the
  // first header becomes its own entry. The line-break literal is cut after \x1c, \x1d and \x1e
  // because a hex escape takes in the hex digits that follow, so \x1c6 would be one character. Two
  // CRs in a row are two breaks and leave an empty line before 11.
  const Case cases[] = {
      {QString(), {}},
      {QStringLiteral(" \n\t\u3000\r\n\u00a0"), {}},
      {QStringLiteral("[a] 2024-01-01 10:00\n[b] 2024-01-01 10:00\n\n"), {}},
      {QStringLiteral("# 标题\n\n- 一项\n- 二项\n"),
       {{QStringLiteral("随手"), QStringLiteral("# 标题\n\n- 一项\n- 二项"), NOW, false, {}}}},
      {QStringLiteral("前言\n[a] 2024-01-01 10:00\n[b] 2024-01-01 10:00 置顶\n正文\n\n"),
       {{QStringLiteral("随手"), QStringLiteral("前言"), NOW, false, {}},
        {QStringLiteral("b"), QStringLiteral("正文"), t, true, {}}}},
      // Leading blank lines and the first line's indentation go; inner indentation stays.
      {QStringLiteral("[a] 2024-01-01 10:00\n\n  \n\u3000  首行\n    次行\n\n末行\u3000\n \n"),
       {{QStringLiteral("a"), QStringLiteral("首行\n    次行\n\n末行"), t, false, {}}}},
      // Every kind of line break ends a line; CR LF is one break.
      {QStringLiteral("[a] 2024-01-01 10:00\r1\r\n2\u20283\v4\f5\x1c"
                      "6\x1d"
                      "7\x1e"
                      "8\u00859\u202910\r\r11\n\n"),
       {{QStringLiteral("a"), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n\n11"), t, false, {}}}},
      {QStringLiteral("x\u2029[a] 2024-01-01 10:00\u0085y"),
       {{QStringLiteral("随手"), QStringLiteral("x"), NOW, false, {}},
        {QStringLiteral("a"), QStringLiteral("y"), t, false, {}}}},
  };
  for (const Case& c : cases) {
    const std::vector<ImportEntry> got = parse_import_text(c.text);
    EXPECT_EQ(got, c.entries) << c.text.toStdString() << "\n";
  }
}

// The fallback time is read at the start for leading text and again for each
// header whose time is impossible.
TEST(ListingTextClock, CurrentTimeIsReadWhenNeeded) {
  qint64 ticks = 1'000'000;
  // The fixture is not used, as its frozen clock would give equal times. This clock returns
  // 1,000,000 first and one more on each later call. It refers to the local ticks, so it must not
  // outlive this function.
  set_clock([&ticks] { return ticks++; });
  const std::vector<ImportEntry> got =
      parse_import_text(QStringLiteral("前言\n[a] 2024-02-30 10:00\nx\n[b] 2024-01-01 24:00\ny"));
  // Done before the assertions, since a failing ASSERT returns at once and would leave the clock
  // referring to a dead variable.
  set_clock({});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].created_at_ms, 1'000'000);
  // Only the order is checked, so the number of clock reads per entry stays open.
  EXPECT_GT(got[1].created_at_ms, got[0].created_at_ms);
  EXPECT_GT(got[2].created_at_ms, got[1].created_at_ms);
}

}  // namespace
}  // namespace kwillo
