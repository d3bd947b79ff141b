#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/theme.h"

class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kwillo {

// ---- factories shared by every window, so that none repeats another's
// set-up code. Each gives the widget its objectName and a pointing cursor.

// A flat button in the given look and font.
QPushButton* styled_button(const QString& text, const QString& name, const ButtonLook& look,
                           const QFont& font);
// The 34 x 34 emoji button of a title bar ("🗑", "⚙"): transparent, emoji font 15.
QPushButton* icon_button(const QString& text, const QString& name);
// PRIMARY fill, PRIMARY_HOVER hover, white text.
QPushButton* accent_button(const QString& text, const QString& name, const QFont& font, int radius = 10);
// DANGER fill, DANGER_HOVER hover, white text: the destructive actions.
QPushButton* danger_button(const QString& text, const QString& name, const QFont& font, int radius = 8);
// Grey fill ("gray85", "gray25"), hover ("gray80", "gray30").
QPushButton* grey_button(const QString& text, const QString& name,
                         const ColorPair& text_color = ColorPair("gray20", "gray80"),
                         const QFont& font = ui_font(12), int radius = 10);
// A pop-up menu in the menu font (10 points) and colours, without a tear-off entry.
QMenu* themed_menu(QWidget* parent, const QString& name);
// A frameless scroll area that shows its parent's colour and slim scroll
// bars; it scrolls in the given direction only.
QScrollArea* transparent_scroll_area(const QString& name, Qt::Orientation scrolls = Qt::Vertical);
// Gives a vertical scroll area its transparent content widget (named
// content_name) and returns that widget's column: no margins or spacing,
// items packed from the top.
QVBoxLayout* scroll_column(QScrollArea* area, const QString& content_name);

// A label in the given font; its text in the given colour, or in the
// theme's text colour when none is given. Always plain text: tag names and
// bodies come from the user, and "<b>" in one is shown, never obeyed.
QLabel* text_label(const QString& text, const QString& name, const QFont& font,
                   const std::optional<ColorPair>& color = std::nullopt);

// A one-line label that may be narrower than its text: it ends in "…" where
// the room ends, instead of cutting a glyph in half. text() stays whole.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// text_label as an ElidedLabel: for a user's text (a tag name) in a row of
// fixed width, which must not push the row's buttons out of the window.
ElidedLabel* elided_text_label(const QString& text, const QString& name, const QFont& font,
                               const std::optional<ColorPair>& color = std::nullopt);

// A frame that paints its own rounded fill. Painting it here instead of a
// style sheet keeps the rule from reaching its children, which matters for
// a list of thousands of cards.
class RoundedFrame : public QWidget {
  Q_OBJECT

 public:
  RoundedFrame(int radius, const ColorPair& fill, QWidget* parent = nullptr);
  void set_fill(const ColorPair& fill);
  QColor fill() const { return fill_; }
  int radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int radius_;
  QColor fill_;
};

// A read-only combo box that draws its own chevron: the themed style sheet
// replaces the drop-down button, arrow included.
class ChevronComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kwillo
