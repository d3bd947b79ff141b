#include "cloud/html_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "app/text_util.h"

namespace kwillo {
namespace {

struct NamedReference {
  std::string_view name;
  char32_t first;
  char32_t second;
};

constexpr NamedReference NAMED_REFERENCES[] = {
#include "cloud/html_entities_table.inc"
};

constexpr std::size_t longest_name() {
  std::size_t n = 0;
  for (const NamedReference& r : NAMED_REFERENCES) n = std::max(n, r.name.size());
  return n;
}
// Names that may go without ";" are short; only that many prefixes are tried.
constexpr std::size_t longest_bare_name() {
  std::size_t n = 0;
  for (const NamedReference& r : NAMED_REFERENCES) {
    if (r.name.back() != ';') n = std::max(n, r.name.size());
  }
  return n;
}
constexpr std::size_t LONGEST_NAME = longest_name();
constexpr std::size_t LONGEST_BARE_NAME = longest_bare_name();

const NamedReference* find_reference(std::string_view name) {
  // Built once (thread-safe static initialisation); hashing beats a search
  // over the ~2,200 names on reference-heavy text.
  static const std::unordered_map<std::string_view, const NamedReference*> by_name = [] {
    std::unordered_map<std::string_view, const NamedReference*> map;
    map.reserve(std::size(NAMED_REFERENCES));
    for (const NamedReference& r : NAMED_REFERENCES) map.emplace(r.name, &r);
    return map;
  }();
  const auto it = by_name.find(name);
  return it != by_name.end() ? it->second : nullptr;
}

// Windows-1252 meanings that HTML gives to numeric references in 0x80-0x9F;
// 0 marks the five that stay as they are.
constexpr std::array<char16_t, 32> C1_REPLACEMENTS = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_code_point(QString& out, char32_t cp) {
  if (cp > 0xFFFF) {
    out.append(QChar(QChar::highSurrogate(cp)));
    out.append(QChar(QChar::lowSurrogate(cp)));
  } else {
    out.append(QChar(char16_t(cp)));
  }
}

char32_t numeric_reference_value(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F && C1_REPLACEMENTS[value - 0x80] != 0)
    return C1_REPLACEMENTS[value - 0x80];
  return value;
}

bool is_ascii_alnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int digit_value(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (!hex) return -1;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Decodes the reference that starts with the "&" at text[at]. Returns the
// index after it, or at when nothing there is a reference.
qsizetype decode_one(const QString& text, qsizetype at, QString& out) {
  const qsizetype n = text.size();
  qsizetype i = at + 1;
  if (i < n && text.at(i) == u'#') {
    ++i;
    const bool hex = i < n && (text.at(i) == u'x' || text.at(i) == u'X');
    if (hex) ++i;
    const qsizetype digits_begin = i;
    char32_t value = 0;
    for (int d; i < n && (d = digit_value(text.at(i).unicode(), hex)) >= 0; ++i) {
      // Saturate: anything past U+10FFFF decodes the same way.
      value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
    }
    if (i == digits_begin) return at;
    if (i < n && text.at(i) == u';') ++i;
    append_code_point(out, numeric_reference_value(value));
    return i;
  }

  // Named: the longest name of the table that the text spells here. A name
  // with ";" must match the whole alphanumeric run; bare legacy names may be a
  // prefix of it ("&notit;" is "¬it;").
  char name[LONGEST_NAME + 1];
  std::size_t run = 0;
  while (i + qsizetype(run) < n && run < LONGEST_NAME && is_ascii_alnum(text.at(i + run).unicode())) {
    name[run] = char(text.at(i + run).unicode());
    ++run;
  }
  if (run == 0) return at;
  if (i + qsizetype(run) < n && text.at(i + run) == u';' && run < LONGEST_NAME) {
    name[run] = ';';
    if (const NamedReference* r = find_reference(std::string_view(name, run + 1))) {
      append_code_point(out, r->first);
      if (r->second) append_code_point(out, r->second);
      return i + qsizetype(run) + 1;
    }
  }
  for (std::size_t len = std::min(run, LONGEST_BARE_NAME); len > 0; --len) {
    if (const NamedReference* r = find_reference(std::string_view(name, len))) {
      append_code_point(out, r->first);
      if (r->second) append_code_point(out, r->second);
      return i + qsizetype(len);
    }
  }
  return at;
}

}  // namespace

QString decode_html_references(const QString& text) {
  qsizetype amp = text.indexOf(u'&');
  if (amp < 0) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  while (amp >= 0) {
    out.append(QStringView(text).sliced(copied, amp - copied));
    const qsizetype next = decode_one(text, amp, out);
    if (next == amp) {
      out.append(u'&');
      copied = amp + 1;
    } else {
      copied = next;
    }
    amp = text.indexOf(u'&', copied);
  }
  out.append(QStringView(text).sliced(copied));
  return out;
}

QString text_to_html(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return QString();
  // One pass does what replacing "&", then "<", then ">", then line feeds
  // does: every character is escaped once.
  QString html;
  html.reserve(text->size() + text->size() / 8 + 8);
  html.append(u"<p>");
  const QChar* begin = text->constData();
  const QChar* end = begin + text->size();
  const QChar* copied = begin;
  for (const QChar* c = begin; c != end; ++c) {
    const char16_t* escaped = nullptr;
    switch (c->unicode()) {
      case u'&':
        escaped = u"&amp;";
        break;
      case u'<':
        escaped = u"&lt;";
        break;
      case u'>':
        escaped = u"&gt;";
        break;
      case u'\n':
        escaped = u"<br>";
        break;
      default:
        continue;
    }
    html.append(copied, c - copied);
    html.append(QStringView(escaped));
    copied = c + 1;
  }
  html.append(copied, end - copied);
  html.append(u"</p>");
  return html;
}

namespace {

// The two regular-expression steps of html_to_text, as plain scans that match
// exactly what `<br\s*/?>` (with \s as the program's white space) and
// `<[^>]+>` match, leftmost first; a test holds them to the expressions.
// QRegularExpression cost half the time of a 10,000-note download merge.

QString replace_br_tags(const QString& text) {
  static const QString br = QStringLiteral("<br");
  qsizetype at = text.indexOf(br);
  if (at < 0) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  const qsizetype n = text.size();
  while (at >= 0) {
    qsizetype i = at + br.size();
    while (i < n && is_unicode_space(text.at(i).unicode())) ++i;
    if (i < n && text.at(i) == u'/') ++i;
    if (i < n && text.at(i) == u'>') {
      out.append(QStringView(text).sliced(copied, at - copied));
      out.append(u'\n');
      copied = i + 1;
      at = text.indexOf(br, copied);
    } else {
      at = text.indexOf(br, at + 1);
    }
  }
  out.append(QStringView(text).sliced(copied));
  return out;
}

QString remove_tags(const QString& text) {
  qsizetype open = text.indexOf(u'<');
  if (open < 0) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  while (open >= 0) {
    const qsizetype close = text.indexOf(u'>', open + 1);
    if (close < 0) break;     // no later ">": no tag from here on
    if (close == open + 1) {  // "<>" holds nothing, so it is no tag
      open = text.indexOf(u'<', open + 1);
      continue;
    }
    out.append(QStringView(text).sliced(copied, open - copied));
    copied = close + 1;
    open = text.indexOf(u'<', copied);
  }
  out.append(QStringView(text).sliced(copied));
  return out;
}

}  // namespace

QString html_to_text(const std::optional<QString>& html) {
  if (!html || html->isEmpty()) return QString();
  QString text = replace_br_tags(*html);
  text.replace(QStringLiteral("</p>"), QStringLiteral("\n"));
  return strip(decode_html_references(remove_tags(text)));
}

}  // namespace kwillo
