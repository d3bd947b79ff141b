/*
 * Checks the Word package at two levels. The archive is read back with libzip and compared entry
 * by entry, including names, compression, times and the ZIP comment, and single paragraphs are
 * compared as markup. In between, document_of takes the document part out of a freshly built
 * package and document_with builds the XML it should equal. Header times are local times, so the
 * tests make their timestamps with local_ms.
 */
#include "exchange/docx_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <vector>

#include "exchange/note_time.h"
#include "tests/exchange/qt_print.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::local_ms;
using test::make_note;

const QString HASH = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// In archive order. The index is shared with the expected contents below, and document_of counts
// on the document being the third entry.
const char* const NAMES[] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};

struct Entry {
  std::string name;
  QByteArray data;
  zip_uint16_t method = 0;
  time_t mtime = 0;
};

// Reads the package back with libzip, entry by entry in archive order.
std::vector<Entry> unpack(const QByteArray& bytes, std::string* comment = nullptr) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from the caller's bytes, which
  // must therefore outlive the archive handle.
  zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    // An opened archive takes over the source; after a failed open it still belongs to the caller
    // and has to be freed here.
    if (src) zip_source_free(src);
    ADD_FAILURE() << "not a ZIP archive";
    return {};
  }
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    // st.size is the uncompressed size, so the buffer holds the whole entry. A short read, or the
    // -1 of a failed one, then differs from it in the check below.
    Entry e{st.name, QByteArray(qsizetype(st.size), '\0'), st.comp_method, st.mtime};
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    EXPECT_EQ(zip_fread(f, e.data.data(), st.size), zip_int64_t(st.size));
    zip_fclose(f);
    entries.push_back(std::move(e));
  }
  if (comment) {
    int len = 0;
    // The length comes back separately, and a null pointer means there is no comment.
    const char* c = zip_get_archive_comment(za, &len, 0);
    *comment = c ? std::string(c, size_t(len)) : std::string();
  }
  // Closes the archive without writing anything and releases the source with it.
  zip_discard(za);
  return entries;
}

QByteArray document_of(const std::vector<Note>& notes) {
  // The temporary package lives until the end of this full expression, so it is still there while
  // unpack reads from it.
  const std::vector<Entry> entries = unpack(build_docx_bytes(notes));
  // After a failed unpack this gives an empty array, which makes the caller's comparison fail
  // instead of reading past the end.
  return entries.size() == 3 ? entries[2].data : QByteArray();
}

// The paragraphs go in as they are, so callers pass text that is already escaped. Each gets a
// single text element, which means this helper cannot describe a line with tabs. Lines are joined
// by "\n", with none after the closing tag.
QByteArray document_with(const QStringList& paragraphs) {
  QStringList lines = {
      QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"),
      QStringLiteral(
          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"),
      QStringLiteral("<w:body>")};
  for (const QString& p : paragraphs)
    lines << QStringLiteral(R"(<w:p><w:r><w:t xml:space="preserve">)") + p + QStringLiteral("</w:t></w:r></w:p>");
  lines << QStringLiteral("</w:body>") << QStringLiteral("</w:document>");
  return lines.join(u'\n').toUtf8();
}

TEST(Docx, PackageOfTwoNotesByteForByte) {
  // Fixes the time that the entries are stamped with. ZIP stores DOS times in steps of two
  // seconds, so the even 42 can come back exactly.
  test::FixedClock clock(local_ms(2024, 6, 30, 21, 15, 42));
  // The first note has both marks and a blank line, which must become an empty paragraph. The
  // second has neither mark, and its final line break must give one more empty paragraph. Its tab
  // splits the text into two elements, while the lone CR stays inside the text. Seconds are
  // dropped in the header: 14:07:33 is written as 14:07.
  const std::vector<Note> notes = {
      make_note(QStringLiteral("工作"), local_ms(2024, 3, 5, 14, 7, 33), QStringLiteral("第一行\n\n第三行"), 1,
           HASH),
      make_note(QStringLiteral("随手"), local_ms(2024, 1, 2, 3, 4),
           QStringLiteral("a<b & \"c\" 'd' &lt;\tx\ry 😀\n")),
  };
  const QByteArray bytes = build_docx_bytes(notes);
  // Starts with a value so that the check for an empty comment shows that unpack really set it.
  std::string comment = "unset";
  const std::vector<Entry> entries = unpack(bytes, &comment);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(comment, "");

  const QByteArray expected[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
      "</Types>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/>\n"
      "</Relationships>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
      "<w:body>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\">[工作] 2024-03-05 14:07 置顶 [锁定]</w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\">第一行</w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\">第三行</w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\">[随手] 2024-01-02 03:04</w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\">a&lt;b &amp; &quot;c&quot; 'd' &amp;lt;</w:t><w:tab/><w:t xml:space=\"preserve\">x\ry 😀</w:t></w:r></w:p>\n"
      "<w:p><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>\n"
      "</w:body>\n"
      "</w:document>",
  };
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(entries[k].name, NAMES[k]);
    EXPECT_EQ(entries[k].method, ZIP_CM_DEFLATE) << NAMES[k];
    EXPECT_EQ(entries[k].mtime, time_t(clock.now() / 1000)) << NAMES[k];
    EXPECT_EQ(entries[k].data, expected[k]) << NAMES[k];
  }

  // Local headers: DEFLATE at the normal level (option bits 1-2 clear).
  qsizetype at = 0;
  for (int k = 0; k < 3; ++k) {
    at = bytes.indexOf(QByteArray("PK\x03\x04", 4), at);
    ASSERT_GE(at, 0);
    // The option bits are a little-endian 16-bit field six bytes into a local header, after the
    // signature and the version needed. The mask 0x6 picks out bits 1 and 2.
    const int flags = uchar(bytes[at + 6]) | uchar(bytes[at + 7]) << 8;
    EXPECT_EQ(flags & 0x6, 0) << NAMES[k];
    // Steps over this signature, or the next search would find the same header again.
    at += 4;
  }
}

TEST(Docx, OneParagraphPerHeaderAndBodyLine) {
  const qint64 t = local_ms(2024, 3, 5, 14, 7);
  struct Case {
    std::vector<Note> notes;
    QStringList paragraphs;
  };
  // An empty body still gives one paragraph, and a lone line break gives two. The third note has a
  // lock hash that is present but empty, and its header shows no lock mark. The last case shows
  // that tags are escaped too and that the two marks appear independently.
  const Case cases[] = {
      {{make_note(QStringLiteral("想法"), t, QStringLiteral("一行"))},
       {QStringLiteral("[想法] 2024-03-05 14:07"), QStringLiteral("一行")}},
      {{make_note(QStringLiteral("想法"), t, QString())}, {QStringLiteral("[想法] 2024-03-05 14:07"), QString()}},
      {{make_note(QStringLiteral("想法"), t, QStringLiteral("\n"), 0, QString())},
       {QStringLiteral("[想法] 2024-03-05 14:07"), QString(), QString()}},
      {{make_note(QStringLiteral("a&b"), t, QStringLiteral("x"), 0, HASH),
        make_note(QStringLiteral("b"), t, QStringLiteral("y"), 1)},
       {QStringLiteral("[a&amp;b] 2024-03-05 14:07 [锁定]"), QStringLiteral("x"),
        QStringLiteral("[b] 2024-03-05 14:07 置顶"), QStringLiteral("y")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(document_of(c.notes), document_with(c.paragraphs)) << c.paragraphs.join(u'|').toStdString();
}

TEST(Docx, ParagraphEscapesAndDropsWhatXmlForbids) {
  struct Case {
    QString text;
    QString escaped;
  };
  // Text that already looks escaped is escaped again: "&lt;" turns into "&amp;lt;". Of the control
  // characters here, CR, LF and DEL stay and the others go. U+FFFE and U+FFFF are dropped but
  // U+FFFD is kept. Surrogate halves standing alone disappear while the real pair survives. The
  // literal with \x1f is split because a "b" directly behind it would be read as another hex
  // digit.
  const Case cases[] = {
      {QString(), QString()},
      {QStringLiteral("a<b & \"c\""), QStringLiteral("a&lt;b &amp; &quot;c&quot;")},
      {QStringLiteral("&lt;&amp;>"), QStringLiteral("&amp;lt;&amp;amp;&gt;")},
      {QStringLiteral("'\r\n'"), QStringLiteral("'\r\n'")},
      {QStringLiteral("a\x01\x08\x0b\x0c\x1f"
                      "b\x7f"),
       QStringLiteral("ab\x7f")},
      {QStringLiteral("x\uFFFE\uFFFFy\uFFFD"), QStringLiteral("xy\uFFFD")},
      {QString(QChar(0xD83D)) + u'a' + QChar(0xDE00) + QStringLiteral("😀"), QStringLiteral("a😀")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_docx_para(c.text), QStringLiteral(R"(<w:p><w:r><w:t xml:space="preserve">)") + c.escaped +
                                      QStringLiteral("</w:t></w:r></w:p>"))
        << c.text.toStdString();
}

// Blanks at either end stay (xml:space="preserve"); each tab is a w:tab of
// its own, between the text elements of the one run.
TEST(Docx, ParagraphKeepsBlanksAndTabs) {
  const QString T = QStringLiteral(R"(<w:t xml:space="preserve">)");
  // No empty text element may appear before, between or after tabs: "a\t\tb\t" gives a, two tabs,
  // b and a tab. A lone tab gives no text element at all, whereas an empty text does give an empty
  // one.
  const struct {
    QString text;
    QString run;
  } cases[] = {
      {QStringLiteral("  indented  "), T + QStringLiteral("  indented  </w:t>")},
      {QStringLiteral("\tone"), QStringLiteral("<w:tab/>") + T + QStringLiteral("one</w:t>")},
      {QStringLiteral("a\t\tb\t"),
       T + QStringLiteral("a</w:t><w:tab/><w:tab/>") + T + QStringLiteral("b</w:t><w:tab/>")},
      {QStringLiteral("\t"), QStringLiteral("<w:tab/>")},
      {QStringLiteral(" <\t& "),
       T + QStringLiteral(" &lt;</w:t><w:tab/>") + T + QStringLiteral("&amp; </w:t>")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_docx_para(c.text), QStringLiteral("<w:p><w:r>") + c.run + QStringLiteral("</w:r></w:p>"))
        << c.text.toStdString();
  }
}

TEST(Docx, TimeThatHasNoFourDigitLocalYearFails) {
  const std::vector<Note> notes = {
      make_note(QStringLiteral("工作"), -62135596800000LL - 400LL * 24 * 3600 * 1000, QStringLiteral("x"))};
  EXPECT_THROW(build_docx_bytes(notes), NoteTimeError);
}

}  // namespace
}  // namespace kwillo
