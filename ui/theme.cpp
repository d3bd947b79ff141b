/*
 * Keeps the current light or dark choice and turns colour pairs into palettes, fonts and style
 * sheet text. apply_theme sets the choice and then installs style, palette and font. resolve picks
 * the half of a pair that fits the choice, named_color parses it, and css writes it for the style
 * functions. A style sheet holds the colours of the moment it was made, so after a switch it has
 * to be built and set again.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>
#include <array>

#include "app/constants.h"

namespace kwillo {
namespace {

// Shared by all colour lookups through resolve. It is Light until apply_theme first runs, and has
// to change before any colour of the new theme is computed.
Appearance g_appearance = Appearance::Light;

// X11 rgb.txt grey levels, gray0 .. gray100. Mostly round(N * 2.55), but X11
// rounds the half-way levels 50 and 90 down.
constexpr std::array<int, 101> X11_GRAY = {
    0,   3,   5,   8,   10,  13,  15,  18,  20,  23,  26,  28,  31,  33,  36,  38,  41,  43,  46,  48,  51,
    54,  56,  59,  61,  64,  66,  69,  71,  74,  77,  79,  82,  84,  87,  89,  92,  94,  97,  99,  102, 105,
    107, 110, 112, 115, 117, 120, 122, 125, 127, 130, 133, 135, 138, 140, 143, 145, 148, 150, 153, 156, 158,
    161, 163, 166, 168, 171, 173, 176, 179, 181, 184, 186, 189, 191, 194, 196, 199, 201, 204, 207, 209, 212,
    214, 217, 219, 222, 224, 227, 229, 232, 235, 237, 240, 242, 245, 247, 250, 252, 255};

// The colour emoji fonts come right after the text fonts: otherwise an emoji
// that the text fonts lack falls through to whatever system font has a
// monochrome outline of it (DejaVu Sans on Linux, Segoe UI Symbol on Windows).
const QStringList UI_FAMILIES = {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("PingFang SC"), QStringLiteral("Segoe UI Emoji"),
                                 QStringLiteral("Noto Color Emoji")};
const QStringList EMOJI_FAMILIES = {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")};

// Colours are resolved for the current appearance while this runs, so the palette does not follow
// a later switch by itself.
QPalette green_palette() {
  QPalette p;
  // QPalette::All writes the active, inactive and disabled groups at once.
  auto set = [&p](QPalette::ColorRole role, const ColorPair& pair) {
    const QColor c = resolve(pair);
    p.setColor(QPalette::All, role, c);
  };
  set(QPalette::Window, theme::window_bg());
  set(QPalette::WindowText, theme::text());
  set(QPalette::Base, theme::entry_bg());
  set(QPalette::AlternateBase, ColorPair("gray88", "gray20"));
  set(QPalette::Text, theme::text());
  set(QPalette::Button, ColorPair("gray85", "gray25"));
  set(QPalette::ButtonText, ColorPair("gray14", "gray84"));
  set(QPalette::BrightText, "white");
  set(QPalette::Highlight, PRIMARY);
  set(QPalette::HighlightedText, "white");
  set(QPalette::PlaceholderText, theme::placeholder());
  set(QPalette::ToolTipBase, ColorPair("gray95", "gray20"));
  set(QPalette::ToolTipText, theme::text());
  set(QPalette::Link, PRIMARY);
  set(QPalette::LinkVisited, PRIMARY_HOVER);
  set(QPalette::Light, ColorPair("white", "gray35"));
  set(QPalette::Midlight, ColorPair("gray90", "gray28"));
  set(QPalette::Mid, ColorPair("gray70", "gray22"));
  set(QPalette::Dark, ColorPair("gray55", "gray12"));
  set(QPalette::Shadow, ColorPair("gray40", "gray5"));
  // The disabled texts have to come after the calls above, which would otherwise overwrite them
  // through QPalette::All. In the light theme gray60 gives the level 153.
  const QColor disabled_text = resolve(ColorPair("gray60", "gray45"));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled_text);
  return p;
}

}  // namespace

void apply_theme(const QString& appearance) {
  // Only the exact text dark selects the dark theme; other values, such as Dark, give the light
  // one. This comes first because green_palette resolves its colours through g_appearance.
  g_appearance = appearance == QLatin1String("dark") ? Appearance::Dark : Appearance::Light;
  // Fusion draws every control from the palette, so the theme looks the same
  // on every platform.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  // Set after the style, because changing the application style can put the palette back to
  // defaults.
  QApplication::setPalette(green_palette());
  QApplication::setFont(ui_font(13));
}

Appearance current_appearance() { return g_appearance; }

bool is_dark() { return g_appearance == Appearance::Dark; }

QColor x11_gray(int n) {
  // The check guards the array index. A level outside 0 to 100 gives an invalid colour, which css
  // later writes as transparent.
  if (n < 0 || n > 100) return {};
  // The same level goes to red, green and blue: gray92 is 235 in each, gray14 is 36.
  const int v = X11_GRAY[size_t(n)];
  return QColor(v, v, v);
}

// Understands # notation, white, black, transparent and gray or grey with a level. Other names
// give an invalid QColor and no error, so a misspelt name shows up as transparent in a style
// sheet.
QColor named_color(const QString& name) {
  if (name.startsWith(QLatin1Char('#'))) return QColor::fromString(name);
  if (name == QLatin1String("white")) return QColor(255, 255, 255);
  if (name == QLatin1String("black")) return QColor(0, 0, 0);
  if (name == QLatin1String("transparent")) return QColor(Qt::transparent);
  if (name.startsWith(QLatin1String("gray")) || name.startsWith(QLatin1String("grey"))) {
    bool ok = false;
    const int n = name.mid(4).toInt(&ok);
    // toInt also accepts a sign or leading spaces, so the digit test is what rejects a name like
    // gray+5. The size is tested before at(4), which needs that character to exist. A level such
    // as gray120 passes here and is turned down by x11_gray.
    if (ok && name.size() > 4 && name.at(4).isDigit()) return x11_gray(n);
  }
  return {};
}

QColor resolve(const ColorPair& pair) { return named_color(is_dark() ? pair.dark : pair.light); }

QString css(const ColorPair& pair) {
  const QColor c = resolve(pair);
  // Without this case a fully transparent colour would be written as #000000, because HexRgb
  // leaves out the alpha. For the same reason a half-transparent colour comes out opaque. The
  // window background gives #ebebeb in the light theme and #242424 in the dark one.
  if (!c.isValid() || c.alpha() == 0) return QStringLiteral("transparent");
  return c.name(QColor::HexRgb);
}

namespace theme {
// In these pairs the light value comes first and the dark one second. The functions return names,
// not finished colours, so a caller gets the shade of whichever theme is current when it resolves
// the pair.
ColorPair window_bg() { return {"gray92", "gray14"}; }
ColorPair text() { return {"gray10", "gray90"}; }
ColorPair entry_bg() { return {"#F7F9F8", "#2F3332"}; }
ColorPair entry_border() { return {"gray75", "gray32"}; }
ColorPair textbox_bg() { return {"#F5F8F7", "#1E2221"}; }
ColorPair placeholder() { return {"gray55", "gray55"}; }
ColorPair scrollbar_handle() { return {"gray72", "gray32"}; }
ColorPair scrollbar_handle_hover() { return {"gray60", "gray42"}; }
ColorPair menu_bg() { return {"white", "gray18"}; }
ColorPair menu_selected() { return {PRIMARY, PRIMARY}; }
ColorPair accent_text() { return {"white", "white"}; }
ColorPair frame_bg() { return {"gray86", "gray20"}; }
}  // namespace theme

QFont ui_font(int pixel_size, bool bold) {
  QFont f;
  // Qt tries the families in order and falls back for single characters that a font lacks, so the
  // order decides which font draws an emoji inside a text.
  f.setFamilies(UI_FAMILIES);
  // Sizes are in pixels, matching the pixel heights that the windows give their controls.
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  return f;
}

QFont emoji_font(int pixel_size) {
  QFont f;
  // With the emoji families first, characters they share with text fonts, such as digits, also
  // take the emoji font's shape.
  f.setFamilies(EMOJI_FAMILIES);
  f.setPixelSize(pixel_size);
  return f;
}

QFont menu_font() {
  QFont f;
  f.setFamilies(UI_FAMILIES);
  // Measured in points, unlike ui_font, so menu text scales with the screen's logical DPI.
  f.setPointSize(10);
  return f;
}

// Hover and pressed share one colour, as %4 stands in both rules. arg with several strings fills
// all places in one pass and takes only strings, which is why the radius goes through
// QString::number.
QString button_style(const ButtonLook& look) {
  return QStringLiteral(
             "QPushButton { background-color: %1; color: %2; border: none; border-radius: %3px; padding: 0; }"
             "QPushButton:hover { background-color: %4; }"
             "QPushButton:pressed { background-color: %4; }"
             "QPushButton:disabled { color: %5; }")
      .arg(css(look.fill), css(look.text), QString::number(look.radius), css(look.hover),
           css(ColorPair("gray60", "gray45")));
}

// Focus changes only the colour of the border. Its width stays 2 px, so the text does not move
// when the field gains focus. The password character is given as a code point; 42 is the asterisk.
QString entry_style(int radius) {
  return QStringLiteral(
             "QLineEdit { background-color: %1; color: %2; border: 2px solid %3; border-radius: %4px;"
             " padding: 0 8px; lineedit-password-character: 42; selection-background-color: %5; }"
             "QLineEdit:focus { border-color: %5; }")
      .arg(css(theme::entry_bg()), css(theme::text()), css(theme::entry_border()), QString::number(radius),
           PRIMARY);
}

// Draws neither background nor border, so the surface behind the field shows through and any frame
// has to come from the widget around it.
QString bare_entry_style() {
  return QStringLiteral(
             "QLineEdit { background: transparent; color: %1; border: none; padding: 0;"
             " lineedit-password-character: 42; selection-background-color: %2; }")
      .arg(css(theme::text()), PRIMARY);
}

// The popup list is a separate view inside the combo box and needs its own rule; without it the
// list would not take the menu background. %5, the accent colour, serves both the hover border and
// the selected row.
QString combo_style(int radius) {
  return QStringLiteral(
             "QComboBox { background-color: %1; color: %2; border: 2px solid %3; border-radius: %4px;"
             " padding: 0 10px; }"
             "QComboBox:hover { border-color: %5; }"
             "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: "
             "26px;"
             " border: none; }"
             "QComboBox QAbstractItemView { background-color: %6; color: %2; selection-background-color: %5;"
             " selection-color: white; border: 1px solid %3; outline: none; }")
      .arg(css(theme::entry_bg()), css(theme::text()), css(theme::entry_border()), QString::number(radius),
           PRIMARY, css(theme::menu_bg()));
}

// The scroll bar rules are appended because a style sheet set on the text box also reaches its
// child scroll bars. Both parts consist of closed rules, so joining them needs no separator.
QString textbox_style(int radius) {
  return QStringLiteral(
             "QPlainTextEdit { background-color: %1; color: %2; border: none; border-radius: %3px;"
             " padding: 6px; selection-background-color: %4; selection-color: white; }")
             .arg(css(theme::textbox_bg()), css(theme::text()), QString::number(radius), PRIMARY) +
         scrollbar_style();
}

// Arrow buttons are shrunk to nothing and the page areas left clear, so only the handle is
// visible. Its minimum length of 24 px keeps it large enough to grab when the content is very
// long.
QString scrollbar_style() {
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
             "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0 2px; }"
             "QScrollBar::handle { background: %1; border-radius: 3px; }"
             "QScrollBar::handle:vertical { min-height: 24px; }"
             "QScrollBar::handle:horizontal { min-width: 24px; }"
             "QScrollBar::handle:hover { background: %2; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
      .arg(css(theme::scrollbar_handle()), css(theme::scrollbar_handle_hover()));
}

// %3 colours both the outer border and the separators, so the two change together.
QString menu_style() {
  return QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
             "QMenu::item { padding: 5px 24px 5px 16px; }"
             "QMenu::item:selected { background-color: %4; color: white; }"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
      .arg(css(theme::menu_bg()), css(theme::text()), css(theme::entry_border()),
           css(theme::menu_selected()));
}

// The rule selects by object name, so child widgets do not pick up the fill. The widget must carry
// exactly this name or the rule has no effect. For the name card, radius 14 and a white fill the
// result is #card { background-color: #ffffff; border-radius: 14px; }.
QString frame_style(const QString& object_name, int radius, const ColorPair& fill) {
  return QStringLiteral("#%1 { background-color: %2; border-radius: %3px; }")
      .arg(object_name, css(fill), QString::number(radius));
}

void set_text_color(QWidget* widget, const ColorPair& color) {
  // Starting from the widget's own palette keeps the roles that are not set here.
  QPalette p = widget->palette();
  const QColor c = resolve(color);
  // Labels, input fields and buttons read different roles, so all three are set. Without a group
  // argument setColor covers the disabled state too, so the text no longer greys out by palette.
  // The colour is resolved once; after a theme switch the call has to be repeated.
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  widget->setPalette(p);
}

}  // namespace kwillo
