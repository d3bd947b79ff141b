/*
 * Builds a small Word package from notes and sends it to a byte sink. The document part is
 * assembled in memory as UTF-8, one paragraph for each header and body line, then zipped with two
 * fixed parts into a memory buffer owned by libzip. The finished archive is read back from that
 * buffer in blocks. Nothing reaches the sink until the archive has closed successfully, so a
 * failure while building leaves the sink untouched.
 */
#include "exchange/docx_writer.h"

#include <zip.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/clock.h"
#include "exchange/note_time.h"

namespace kwillo {
namespace {

const QString XML_DECLARATION = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");

// The Override's PartName must match the entry name given to the document in write_docx, with a
// leading slash added.
const QByteArray CONTENT_TYPES =
    QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        "\n"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        "\n"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        "\n"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        "\n"
        R"(</Types>)")
        .toUtf8();

// The target is relative to the package root and must also match the document's entry name, since
// this relationship is how a reader finds the main part.
const QByteArray PACKAGE_RELS =
    QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        "\n"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        "\n"
        R"(</Relationships>)")
        .toUtf8();

const QString DOCUMENT_OPEN =
    QStringLiteral(R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)");

// zlib's own default; libzip's "default" (0) would mean level 9.
constexpr zip_uint32_t kDeflateLevel = 6;

// Judges a single UTF-16 unit outside the surrogate range; append_escaped deals with surrogates
// before it calls this.
bool xml_allows(char16_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  return c != 0xFFFE && c != 0xFFFF;
}

void append_escaped(QString& out, QStringView text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c.isSurrogate()) {
      // A complete pair is copied as it stands and the index moves past its low half. Either way
      // the loop goes on without reaching the switch below.
      if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
        out += c;
        out += text[++i];
      }
      continue;  // a lone half is dropped
    }
    switch (c.unicode()) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      default:
        if (xml_allows(c.unicode())) out += c;
    }
  }
}

// A word processor drops leading and trailing blanks of a w:t unless told to
// keep them, and shows a tab character inside one as a blank: so every text
// element keeps its blanks and each tab is a w:tab of its own, which keeps a
// line's indentation when the document is opened.
void append_para(QString& out, QStringView text) {
  constexpr QStringView TEXT_OPEN = u"<w:t xml:space=\"preserve\">";
  out += u"<w:p><w:r>";
  qsizetype from = 0;
  bool wrote_text = false;
  while (true) {
    const qsizetype tab = text.indexOf(u'\t', from);
    const qsizetype to = tab < 0 ? text.size() : tab;
    // Empty stretches next to tabs get no text element, but a wholly empty text still gets one.
    // "a\tb" gives text, tab, text; a lone tab gives just the tab element; "" gives one empty text
    // element.
    if (to > from || (tab < 0 && !wrote_text)) {
      out += TEXT_OPEN;
      append_escaped(out, text.sliced(from, to - from));
      out += u"</w:t>";
      wrote_text = true;
    }
    if (tab < 0) break;
    out += u"<w:tab/>";
    wrote_text = true;
    from = tab + 1;
  }
  out += u"</w:r></w:p>";
}

// Discarding frees the archive without writing its changes, which is what an exception midway
// through zip_entries needs.
struct ZipDeleter {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceDeleter {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void fail(const char* what, const char* reason) {
  throw std::runtime_error(std::string("cannot build the Word package (") + what + "): " + reason);
}

// Local errors own the text zip_error_strerror builds; release it after copying.
[[noreturn]] void fail_local(const char* what, zip_error_t* error) {
  const std::string reason = zip_error_strerror(error);
  zip_error_fini(error);
  fail(what, reason.c_str());
}

// Zips count parts under the names at the same index and streams the result to out. Ownership in
// libzip moves on success only, so each failing call below leaves its argument for this function
// to release.
void zip_entries(const QByteArray* parts[], const char* const names[], int count, ByteSink& out) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* raw = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!raw) fail_local("buffer", &error);
  // On success the archive takes over raw; on failure raw is still ours and is freed by hand
  // below.
  std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(raw, ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(raw);
    fail_local("open", &error);
  }
  zip_error_fini(&error);
  // The archive releases the buffer when it closes; keep a reference to read it.
  zip_source_keep(raw);
  // Holds the reference just taken, so the finished bytes outlive zip_close and are released on
  // every way out, exceptions included.
  std::unique_ptr<zip_source_t, SourceDeleter> buffer(raw);

  // Milliseconds to whole seconds, read once so that all the parts carry the same time.
  const time_t mtime = time_t(now_ms() / 1000);
  for (int k = 0; k < count; ++k) {
    // The last argument, 0, tells libzip not to take over the data. It is neither copied nor
    // freed, so the parts must stay alive and unchanged until zip_close has compressed them.
    zip_source_t* src =
        zip_source_buffer(archive.get(), parts[k]->constData(), zip_uint64_t(parts[k]->size()), 0);
    if (!src) fail(names[k], zip_strerror(archive.get()));
    // Once added, the source belongs to the archive; freeing it after that point would release it
    // twice.
    const zip_int64_t index = zip_file_add(archive.get(), names[k], src, 0);
    if (index < 0) {
      zip_source_free(src);
      fail(names[k], zip_strerror(archive.get()));
    }
    if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_mtime(archive.get(), zip_uint64_t(index), mtime, 0) != 0)
      fail(names[k], zip_strerror(archive.get()));
  }
  // Compression happens here, not when the parts are added. If it fails, the archive is still open
  // and the smart pointer discards it; if it succeeds, the handle is already freed and must be let
  // go without another discard.
  if (zip_close(archive.get()) != 0) fail("close", zip_strerror(archive.get()));
  (void)archive.release();  // closed and freed by zip_close

  // The archive goes out in blocks rather than as one more copy of itself.
  zip_stat_t st;
  if (zip_source_stat(raw, &st) != 0 || zip_source_open(raw) != 0)
    fail("read", zip_error_strerror(zip_source_error(raw)));
  // At most 1 MiB, or the archive's whole size when that is smaller.
  QByteArray block(qsizetype(std::min<zip_uint64_t>(st.size, 1 << 20)), Qt::Uninitialized);
  zip_uint64_t done = 0;
  while (done < st.size) {
    const zip_int64_t got =
        zip_source_read(raw, block.data(), std::min<zip_uint64_t>(st.size - done, zip_uint64_t(block.size())));
    // Zero bytes before the known size is reached also counts as a failure, since the loop would
    // otherwise never end. The reason is copied into a string before the source is closed.
    if (got <= 0) {
      const std::string reason = zip_error_strerror(zip_source_error(raw));
      zip_source_close(raw);
      fail("read", reason.c_str());
    }
    out.write(QByteArrayView(block.constData(), qsizetype(got)));
    done += zip_uint64_t(got);
  }
  zip_source_close(raw);
}

}  // namespace

QString docx_header_text(const Note& note) {
  QString text = u'[' + note.tag + QStringLiteral("] ") + format_note_created_at(note);
  if (note.pinned()) text += QStringLiteral(" 置顶");
  if (note.locked()) text += QStringLiteral(" [锁定]");
  return text;
}

QString _docx_para(const QString& text) {
  QString out;
  out.reserve(text.size() + 40);
  append_para(out, text);
  return out;
}

void write_docx(std::span<const Note> notes, ByteSink& out) {
  // An estimate that keeps the array from growing often: three bytes for each UTF-16 unit, plus
  // room for the markup. Text with many short lines or escapes can exceed it, and the array then
  // simply grows.
  qsizetype size = 512;
  for (const Note& n : notes) size += (n.tag.size() + n.content.size()) * 3 + 120;
  // word/document.xml is assembled as UTF-8 straight away: each paragraph
  // line is made in a small reused buffer and appended.
  QByteArray document;
  document.reserve(size);
  QString line;
  // Resizing to 0 keeps the buffer's capacity, so later paragraphs reuse it. Each paragraph starts
  // on a new line of the XML, between elements, where the break is not part of the text.
  const auto add_para = [&](QStringView text) {
    line.resize(0);
    append_para(line, text);
    document += '\n';
    append_utf8(document, line);
  };
  append_utf8(document, XML_DECLARATION);
  document += '\n';
  append_utf8(document, DOCUMENT_OPEN);
  document += "\n<w:body>";
  for (const Note& note : notes) {
    add_para(docx_header_text(note));
    // Split at LF only: a CR stays inside its paragraph.
    qsizetype from = 0;
    const QString& body = note.content;
    // Yields one paragraph more than there are LFs: an empty body gives one empty paragraph, and
    // "a\n" gives "a" followed by an empty one.
    while (true) {
      const qsizetype lf = body.indexOf(u'\n', from);
      const qsizetype to = lf < 0 ? body.size() : lf;
      add_para(QStringView(body).sliced(from, to - from));
      if (lf < 0) break;
      from = lf + 1;
    }
  }
  document += "\n</w:body>\n</w:document>";
  // Gives back the unused reserve before compression, when the document and the archive are both
  // in memory.
  document.squeeze();

  const QByteArray* parts[] = {&CONTENT_TYPES, &PACKAGE_RELS, &document};
  const char* const names[] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
  zip_entries(parts, names, 3, out);
}

QByteArray build_docx_bytes(std::span<const Note> notes) {
  ByteArraySink sink;
  write_docx(notes, sink);
  return sink.take();
}

}  // namespace kwillo
