#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace kwillo {

enum class Appearance { Light, Dark };

// The appearance is chosen once, when the main window is built, and every
// colour pair resolves against it. Also installs the palette, the style and
// the default font of the "green" theme. Anything but "dark" is light.
void apply_theme(const QString& appearance);
Appearance current_appearance();
bool is_dark();

// X11 colour names: "grayN"/"greyN" for N in 0..100, "white", "black",
// "transparent"; "#RRGGBB" passes through. An unknown name is invalid.
QColor named_color(const QString& name);
QColor x11_gray(int n);

// A colour as (light appearance, dark appearance). A single name serves both.
struct ColorPair {
  QString light;
  QString dark;
  ColorPair(const char* both) : light(QString::fromUtf8(both)), dark(light) {}
  ColorPair(const QString& both) : light(both), dark(both) {}
  ColorPair(const char* l, const char* d) : light(QString::fromUtf8(l)), dark(QString::fromUtf8(d)) {}
  ColorPair(const QString& l, const QString& d) : light(l), dark(d) {}
};
QColor resolve(const ColorPair& pair);
// "#rrggbb", or "transparent"; for style sheets.
QString css(const ColorPair& pair);

// Colours of the "green" theme for what no window names itself.
namespace theme {
ColorPair window_bg();
ColorPair text();
ColorPair entry_bg();
ColorPair entry_border();
ColorPair textbox_bg();
ColorPair placeholder();
ColorPair scrollbar_handle();
ColorPair scrollbar_handle_hover();
ColorPair menu_bg();
ColorPair menu_selected();
ColorPair accent_text();  // text on PRIMARY fills
ColorPair frame_bg();     // a frame that names no colour of its own
}  // namespace theme

// Fonts: sizes in logical pixels.
QFont ui_font(int pixel_size, bool bold = false);
QFont emoji_font(int pixel_size);
// The pop-up menus: 10 points.
QFont menu_font();

struct ButtonLook {
  int radius = 0;
  ColorPair fill = "transparent";
  ColorPair text = theme::accent_text();
  ColorPair hover = "transparent";
};
QString button_style(const ButtonLook& look);

// A single-line entry: rounded, with the theme's fill and border unless given.
QString entry_style(int radius);
// The borderless, transparent entry of the search box.
QString bare_entry_style();
QString combo_style(int radius);
QString textbox_style(int radius);
QString scrollbar_style();
QString menu_style();
// A frame with fill and corner radius, scoped by objectName so that the rule
// does not reach the frame's children.
QString frame_style(const QString& object_name, int radius, const ColorPair& fill);

// Gives a label its text colour without a style sheet.
void set_text_color(QWidget* widget, const ColorPair& color);

}  // namespace kwillo
