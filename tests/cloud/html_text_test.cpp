#include "cloud/html_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <optional>
#include <random>
#include <vector>

#include "app/text_util.h"

namespace kwillo {
namespace {

struct Case {
  std::optional<QString> in;
  QString out;
};

TEST(TextToHtml, OneParagraphWithEscapesAndBreaks) {
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"A\nB", "<p>A<br>B</p>"},
      {"a & b < c > d", "<p>a &amp; b &lt; c &gt; d</p>"},
      {"&amp; <br>", "<p>&amp;amp; &lt;br&gt;</p>"},
      {"\"quoted\" 'single'", "<p>\"quoted\" 'single'</p>"},
      {"a\r\nb\n", "<p>a\r<br>b<br></p>"},
      {"  keeps blanks  ", "<p>  keeps blanks  </p>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_to_html(c.in), c.out) << (c.in ? c.in->toStdString() : "no value");
}

TEST(HtmlToText, BreaksTagsAndStrip) {
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"<p>A<br>B</p>", "A\nB"},
      // Each </p> ends a line; line feeds between paragraphs add empty lines.
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<p>a</p>\n<p>b</p>", "a\n\nb"},
      {"a<br/>b<br />c<br\t\n/>d<br\u00A0>e<br\u3000/>f", "a\nb\nc\nd\ne\nf"},
      // The break tags are case-sensitive: upper case is just a tag.
      {"a<BR>b<Br/>c<P>d</P>e", "abcde"},
      {"<div class=\"x\">a</div><span\nstyle='y'>b</span>", "ab"},
      {"<p>x</p><br>", "x"},
      // A "<" without a later ">" is text.
      {"1 < 2 and 3 <4", "1 < 2 and 3 <4"},
      {"a < b > c", "a  c"},
      // References are decoded after the tags are gone, so they stay text.
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"&amp;lt; &amp;amp;", "&lt; &amp;"},
      // Decoded white space at either end is stripped, inside it stays.
      {"&nbsp; a&nbsp;b &#12288;", "a\u00A0b"},
      {"<p>\u3000\u00A0 x \u2003</p>", "x"},
      {"<p>\n\n  lines\n\n</p>", "lines"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(html_to_text(c.in), c.out) << (c.in ? c.in->toStdString() : "no value");
}

TEST(HtmlReferences, DecodeAsHtmlDoes) {
  const std::vector<Case> cases = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      // Legacy names work without ";", the others only with it.
      {"&copy 2024 &amp", "© 2024 &"},
      {"&ampx &notit; &notin; &not", "&x ¬it; ∉ ¬"},
      {"&Aacute &Abreve &Abreve;", "Á &Abreve Ă"},
      {"&foo; &; & a &&amp;", "&foo; &; & a &&"},
      {"&NotEqualTilde; &CounterClockwiseContourIntegral;", "\u2242\u0338 \u2233"},
      {"&nbsp&nbsp;", "\u00A0\u00A0"},
      // Numeric references, with and without ";".
      {"&#65;&#x42;&#X43&#0068;", "ABCD"},
      {"&#65abc &#x41g", "Aabc Ag"},
      {"&#x1F600; &#128512;", "😀 😀"},
      {"&#; &#x; &#xg; &#a", "&#; &#x; &#xg; &#a"},
      // The replacement rules: NUL, surrogates and beyond Unicode become U+FFFD.
      {"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      // 0x80-0x9F mean their Windows-1252 characters, except the five unassigned.
      {"&#128;&#x82;&#x9F;&#150;", "€‚Ÿ–"},
      {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", "\u0081\u008D\u008F\u0090\u009D"},
      {"&#x10FFFF;&#xFFFE;&#13;", QString::fromUcs4(U"\U0010FFFF\uFFFE\r")},
      {"no references at all", "no references at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_html_references(*c.in), c.out) << c.in->toStdString();
}

// The scans behind html_to_text must match exactly what the expressions
// `<br\s*/?>` (\s as the program's white space) and `<[^>]+>` match.
QString html_to_text_by_expressions(const QString& html) {
  static const QRegularExpression br(
      QStringLiteral("<br[\\t-\\r\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                     "\\x{202F}\\x{205F}\\x{3000}]*/?>"));
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  QString text = html;
  text.replace(br, QStringLiteral("\n"));
  text.replace(QStringLiteral("</p>"), QStringLiteral("\n"));
  text.replace(tag, QString());
  return strip(decode_html_references(text));
}

TEST(HtmlToText, ScansMatchTheRegularExpressions) {
  const std::vector<QString> pieces = {"<",  ">",      "/",      "b", "r", "p", "B", "</p>", "<br", " ", "\t",
                                       "\n", "\u3000", "\u00A0", "a", "&", ";", "#", "x",    "<>",  "/>"};
  std::mt19937 random(20240501);  // fixed: the same corpus every run
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 16);
  for (int i = 0; i < 5000; ++i) {
    QString html;
    for (int n = length(random); n > 0; --n) html += pieces[piece(random)];
    ASSERT_EQ(html_to_text(html), html_to_text_by_expressions(html)) << html.toStdString();
  }
}

// Up and back down: white space at the ends is lost, everything else survives.
TEST(HtmlRoundTrip, BodiesComeBackStripped) {
  const std::vector<QString> bodies = {
      "A\nB",          "a & <b> > c", "&amp; &lt; &#65; &copy",  "  lead\n\nmiddle\n  \n",
      "😀 emoji\u3000", "x\r\ny",      "<br> typed by hand </p>", "\"quotes\" and 'apostrophes'",
  };
  for (const QString& body : bodies) {
    EXPECT_EQ(html_to_text(text_to_html(body)), strip(body)) << body.toStdString();
  }
}

}  // namespace
}  // namespace kwillo
