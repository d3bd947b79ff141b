// The exports are written piece by piece; their bytes must be exactly those
// of the whole-text forms, across every block boundary.
#include "exchange/export_stream.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

#include "exchange/backup_cipher.h"
#include "exchange/docx_writer.h"
#include "exchange/export_import.h"
#include "exchange/listing_text.h"
#include "exchange/note_time.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::local_ms;
using test::make_note;

// The characters outside ASCII and the final blank must reach the streamed and the whole-text
// sealer alike.
const QString PASSWORD = QStringLiteral("密码 pw ");

// Notes of every awkward kind, some far longer than a block.
std::vector<Note> awkward_notes() {
  // A fixed seed, so each run gets the same notes.
  QRandomGenerator random(11);
  // Nine zero-terminated pieces. The two surrogate halves are separate, so a body can hold lone
  // halves, or a whole pair when they happen to be drawn one after the other.
  const char16_t pieces[][5] = {u"会议",  u"a",        u"\n",       u"\r\n", u"😀",
                                u"&<>\"", {0xD83D, 0}, {0xDE00, 0}, u"\t"};
  std::vector<Note> notes;
  for (int i = 0; i < 300; ++i) {
    QString body;
    // Notes 7, 107 and 207 reach 400000 UTF-16 units; the others aim below 300 and may be empty.
    // The last piece can overshoot the target by a few units.
    const int length = i % 100 == 7 ? 400000 : random.bounded(300);
    while (body.size() < length) body += QString::fromUtf16(pieces[random.bounded(9)]);
    Note note = make_note(i % 5 ? QStringLiteral("工作") : QStringLiteral("标签\n换行"),
                          local_ms(2024, 1, 1) + qint64(i) * 61'000, body, i % 3 == 0,
                          i % 4 ? std::nullopt : std::optional<QString>(QString(64, u'f')));
    notes.push_back(std::move(note));
  }
  return notes;
}

// The whole-text forms the streamed ones replace.
QByteArray listing_reference(const std::vector<Note>& notes, const QByteArray& line_break) {
  QByteArray bytes = build_plain_text(notes).toUtf8();
  // Replacing after the encoding is sound because the byte 0A stands for nothing but a line feed
  // in UTF-8. A CR LF already in the text becomes CR CR LF, and the streamed form must do the
  // same.
  if (line_break != "\n") bytes.replace('\n', line_break);
  return bytes;
}

TEST(ExportStream, ListingBytesAreThoseOfTheWholeText) {
  const std::vector<Note> notes = awkward_notes();
  for (const QByteArray& line_break : {QByteArray("\n"), QByteArray("\r\n")}) {
    const QByteArray streamed = listing_file_bytes(notes, line_break);
    // Makes sure the listing is longer than a mebibyte, as a short one would not test the joins
    // between blocks.
    ASSERT_GT(streamed.size(), 1 << 20);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts on a mismatch.
    EXPECT_TRUE(streamed == listing_reference(notes, line_break)) << line_break.size();
  }
  EXPECT_EQ(listing_file_bytes({}, "\n"), QByteArray());
}

TEST(ExportStream, BackupBytesAreThoseOfTheWholeText) {
  // The sealer works in blocks of 786432 plaintext bytes (the magic
  // included): texts that end just before, at and after one or two blocks.
  const qsizetype block = 3 * 32 * 8192;
  const Note shape = make_note(QStringLiteral("随手"), local_ms(2024, 1, 1), QString());
  // The bytes that are there before any body text: the magic and the listing of a note with an
  // empty body. Each "x" adds one byte, so a content of total - frame characters brings the
  // plaintext to exactly total bytes.
  const qsizetype frame = 6 + build_plain_text(std::vector<Note>{shape}).toUtf8().size();
  // A block is a multiple of three bytes, so base64 needs no padding between blocks. The sizes
  // leave remainders of 2, 0, 1, 2, 0 and 0, which covers each way the base64 text can end.
  for (const qsizetype total : {block - 1, block, block + 1, block + 2, 2 * block, 2 * block + 3}) {
    SCOPED_TRACE(total);
    Note note = shape;
    note.content = QString(total - frame, u'x');
    const std::vector<Note> notes = {note};
    EXPECT_TRUE(backup_file_bytes(notes, PASSWORD) ==
                encrypt_backup(build_plain_text(notes), PASSWORD).toUtf8());
  }
  const std::vector<Note> notes = awkward_notes();
  const QByteArray streamed = backup_file_bytes(notes, PASSWORD);
  EXPECT_TRUE(streamed == encrypt_backup(build_plain_text(notes), PASSWORD).toUtf8());
  const DecryptedBackup opened = decrypt_backup(QString::fromLatin1(streamed), PASSWORD);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.text, QString::fromUtf8(build_plain_text(notes).toUtf8()));  // lone halves as "?"
  EXPECT_EQ(backup_file_bytes({}, PASSWORD), encrypt_backup(QString(), PASSWORD).toUtf8());
}

// Looks the document up by name and returns an empty array if the archive, the entry or the read
// fails, so the comparison in the test fails as well.
QByteArray document_part(const QByteArray& package) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    if (src) zip_source_free(src);
    return {};
  }
  QByteArray data;
  zip_stat_t st;
  if (zip_stat(za, "word/document.xml", 0, &st) == 0) {
    data.resize(qsizetype(st.size));
    zip_file_t* f = zip_fopen(za, "word/document.xml", 0);
    if (f && zip_fread(f, data.data(), st.size) != zip_int64_t(st.size)) data.clear();
    if (f) zip_fclose(f);
  }
  zip_discard(za);
  return data;
}

TEST(ExportStream, LargeWordPackageLeavesInBlocksAndReadsBack) {
  // Random characters hardly compress: the package is several blocks long.
  QRandomGenerator random(5);
  QString body;
  // Gives U+4E00 to U+9DFF, which contains no surrogates and takes three bytes each in UTF-8,
  // about 4.5 million bytes before compression.
  for (int i = 0; i < 1'500'000; ++i) body += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
  body += QStringLiteral("\nsecond & line");
  const std::vector<Note> notes = {make_note(QStringLiteral("工作"), local_ms(2024, 3, 5, 14, 7), body)};
  const QByteArray package = build_docx_bytes(notes);
  ASSERT_GT(package.size(), 2 << 20);
  // The body has a single line break, so the document must hold three paragraphs: the header, the
  // random line and the second line with its "&" escaped by _docx_para.
  QString expected =
      QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + u'\n' +
      QStringLiteral(
          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)") +
      QStringLiteral("\n<w:body>\n") + _docx_para(docx_header_text(notes[0])) + u'\n' +
      _docx_para(body.first(body.indexOf(u'\n'))) + u'\n' + _docx_para(QStringLiteral("second & line")) +
      QStringLiteral("\n</w:body>\n</w:document>");
  EXPECT_TRUE(document_part(package) == expected.toUtf8());
}

// Headers of notes close in time reuse their hour's offset: the text must be
// the local time's, across both daylight-saving changes (the test runs in
// Europe/Berlin) and in either order.
TEST(ExportStream, HeaderTimesAreLocalTimeAcrossOffsetChanges) {
  // The reference works out the offset afresh for each time, so it cannot carry one over from a
  // neighbour.
  const auto plain = [](qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  };
  std::vector<qint64> times;
  // In 2024 the clocks in Berlin changed at 01:00 UTC on 31 March and on 27 October. Both windows
  // run from 22:00 to 06:00 UTC and so contain the change.
  for (const qint64 start : {QDateTime(QDate(2024, 3, 30), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch(),
                             QDateTime(QDate(2024, 10, 26), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch()}) {
    // The extra millisecond moves the samples off whole minutes, so the cut to minutes is tested
    // too.
    for (qint64 t = start; t < start + 8 * 3'600'000; t += 7 * 60'000 + 1) times.push_back(t);
  }
  QRandomGenerator random(9);
  // Seconds from 1970 to about 2096, scattered so that neighbours in the list are mostly far
  // apart.
  for (int i = 0; i < 2000; ++i) times.push_back(qint64(random.bounded(4'000'000'000.0)) * 1000);
  for (int pass = 0; pass < 2; ++pass) {
    for (const qint64 t : times) ASSERT_EQ(format_note_time(t), plain(t)) << t;
    std::reverse(times.begin(), times.end());
  }
}

TEST(ExportStream, AFailedWriteLeavesNoFile) {
  test::TempDataDir dir;
  const QString target = dir.file(QStringLiteral("out.kwbak"));
  // The exception is thrown after some bytes were written. It must not leave write_file_streamed,
  // which returns its text as the error and leaves nothing at the target.
  const std::optional<QString> error = write_file_streamed(target, [](ByteSink& out) {
    out.write("partial");
    throw std::runtime_error("stopped");
  });
  EXPECT_EQ(error, QStringLiteral("stopped"));
  EXPECT_FALSE(QFileInfo::exists(target));
  // The folder does not exist, so this fails although the callback itself does nothing wrong.
  EXPECT_TRUE(write_file_streamed(dir.file(QStringLiteral("missing/out.txt")), [](ByteSink&) {}).has_value());
  // The same target works after the earlier failure. An empty result means success, and the pieces
  // must arrive in the order written.
  EXPECT_EQ(write_file_streamed(target, [](ByteSink& out) { out.write("a"), out.write("b"); }), std::nullopt);
  EXPECT_EQ(test::read_file(target), "ab");
}

}  // namespace
}  // namespace kwillo
