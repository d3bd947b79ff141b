#pragma once

#include <QByteArray>
#include <QString>
#include <span>

#include "exchange/byte_sink.h"
#include "store/note.h"

namespace kwillo {

// The text of a note's header paragraph: "[tag] yyyy-MM-dd HH:mm[ 置顶][ [锁定]]".
QString docx_header_text(const Note& note);

// One paragraph line of word/document.xml: one run whose text elements keep
// their blanks (xml:space="preserve"), with each tab as a w:tab element. The
// text is escaped (& < > ") and
// characters that XML 1.0 forbids (controls other than tab, LF and CR, U+FFFE,
// U+FFFF, lone surrogates) are dropped, so the document always parses.
QString _docx_para(const QString& text);

// A minimal WordprocessingML package, built in memory: [Content_Types].xml,
// _rels/.rels and word/document.xml, DEFLATE-compressed, stamped with the
// current local time. One paragraph per header and per body line.
// Throws NoteTimeError for an unrepresentable creation time and
// std::runtime_error when the archive cannot be built.
QByteArray build_docx_bytes(std::span<const Note> notes);
// The same package written to out: the document part is built as UTF-8 once
// and the archive leaves in blocks.
void write_docx(std::span<const Note> notes, ByteSink& out);

}  // namespace kwillo
