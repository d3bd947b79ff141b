/*
 * Checks how colour names, light and dark colour pairs, fonts and style sheets come out of the
 * theme functions, and what emoji look like once painted. The appearance set by apply_theme stays
 * in force after the call and decides what css returns, so a test that expects one of the two
 * colours sets it first. The emoji test draws into an off-screen image and measures the pixels,
 * since a font's family list does not tell which font really supplied the glyph.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "app/constants.h"

namespace kwillo {
namespace {

TEST(Theme, X11Names) {
  // Halves do not round one way in this table: 10% of 255 is 25.5 and becomes 26 (1a), while 50%
  // is 127.5 and becomes 127 (7f). A simple rounding formula would miss some entries.
  const std::pair<const char*, const char*> cases[] = {
      {"gray0", "#000000"},   {"gray10", "#1a1a1a"}, {"gray14", "#242424"},  {"gray16", "#292929"},
      {"gray17", "#2b2b2b"},  {"gray20", "#333333"}, {"gray25", "#404040"},  {"gray30", "#4d4d4d"},
      {"gray50", "#7f7f7f"},  {"gray70", "#b3b3b3"}, {"gray80", "#cccccc"},  {"gray85", "#d9d9d9"},
      {"gray90", "#e5e5e5"},  {"grey90", "#e5e5e5"}, {"gray100", "#ffffff"}, {"white", "#ffffff"},
      {"#0D9488", "#0d9488"},
  };
  for (const auto& [name, hex] : cases) EXPECT_EQ(named_color(QString::fromLatin1(name)).name(), hex) << name;
  // Qt itself knows "gray" and "purple", so these also show that unknown names are not passed on
  // to Qt's own colour table.
  for (const char* bad : {"gray101", "gray", "grayish", "gray-1", "purple"})
    EXPECT_FALSE(named_color(QString::fromLatin1(bad)).isValid()) << bad;
}

TEST(Theme, PairsFollowTheAppearance) {
  apply_theme(QStringLiteral("dark"));
  EXPECT_TRUE(is_dark());
  // The first colour of a pair is for light, the second for dark.
  EXPECT_EQ(css({"gray85", "gray25"}), QStringLiteral("#404040"));
  EXPECT_EQ(css(PRIMARY), QStringLiteral("#0d9488"));
  EXPECT_EQ(css("transparent"), QStringLiteral("transparent"));
  // Starting from dark, each of these names, even the empty one, has to give the light appearance.
  for (const char* other : {"light", "sepia", ""}) {
    apply_theme(QString::fromLatin1(other));
    EXPECT_FALSE(is_dark()) << other;
    EXPECT_EQ(css({"gray85", "gray25"}), QStringLiteral("#d9d9d9"));
  }
}

TEST(Theme, FontsAndStyles) {
  const QFont ui = ui_font(13, true);
  EXPECT_EQ(ui.families(), (QStringList{"Microsoft YaHei UI", "Noto Sans CJK SC", "PingFang SC", "Segoe UI Emoji",
                                        "Noto Color Emoji"}));
  // Sizes here are in pixels, while the menu font below is set in points; QFont reports -1 for the
  // unit that was not used.
  EXPECT_EQ(ui.pixelSize(), 13);
  EXPECT_TRUE(ui.bold());
  EXPECT_EQ(emoji_font(15).families(), (QStringList{"Segoe UI Emoji", "Noto Color Emoji"}));
  EXPECT_EQ(menu_font().pointSize(), 10);
  // 42 is the character code of the asterisk.
  EXPECT_TRUE(entry_style(10).contains(QStringLiteral("lineedit-password-character: 42")));
  // The style holds colours already resolved for the current appearance, so that is fixed before
  // the string is built.
  apply_theme(QStringLiteral("light"));
  const QString button = button_style({8, PRIMARY, "white", PRIMARY_HOVER});
  EXPECT_TRUE(button.contains(QStringLiteral("border-radius: 8px")));
  EXPECT_TRUE(button.contains(QStringLiteral("QPushButton:hover { background-color: #0f766e; }")));
}

// Emoji in text (cards, editor, marks, buttons) come from the colour emoji
// font, not from a font with monochrome outlines such as DejaVu Sans, and
// stand about as tall as the text around them.
TEST(Theme, EmojiRenderInColourAtTextSize) {
  for (const QString& emoji : {QStringLiteral("😀"), QStringLiteral("⚙"), QStringLiteral("🌓"), QStringLiteral("📌")}) {
    for (const QFont& font : {ui_font(13), emoji_font(15)}) {
      QImage image(64, 64, QImage::Format_ARGB32);
      image.fill(Qt::white);
      {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, emoji);
      }
      int coloured = 0;
      // Start values outside the image: if nothing is drawn, ink becomes -1 - 64 + 1 = -64 and the
      // lower bound below fails.
      int top = 64, bottom = -1;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c == Qt::white) continue;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
          // Black text with grey edges has equal channels and a spread of 0; only clearly coloured
          // pixels pass 60.
          if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60) ++coloured;
        }
      }
      EXPECT_GT(coloured, 5) << emoji.toStdString() << " in " << font.families().join(',').toStdString();
      // About as tall as a Chinese character of the same font (15 px at 13).
      const int ink = bottom - top + 1;
      EXPECT_LE(ink, QFontMetrics(font).height() * 3 / 2) << emoji.toStdString();
      // Integer arithmetic: at least 9 rows of ink for the 13 px font and 11 for the 15 px one.
      EXPECT_GE(ink, font.pixelSize() * 3 / 4) << emoji.toStdString();
    }
  }
}

}  // namespace
}  // namespace kwillo
