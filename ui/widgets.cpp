/*
 * Builds the preset widgets that windows share, and paints the labels, frames and combo boxes that
 * need their own drawing. The accent, danger, grey and icon buttons go through styled_button, each
 * with its own look. Factories without a parent parameter return a widget that nobody owns yet, so
 * the caller must put it in a layout or give it a parent. RoundedFrame resolves its colour pair
 * when the fill is set, whereas the combo box resolves the chevron's at each paint.
 */
#include "ui/widgets.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/constants.h"

namespace kwillo {

QPushButton* styled_button(const QString& text, const QString& name, const ButtonLook& look,
                           const QFont& font) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setFont(font);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(button_style(look));
  // In a dialog, Enter would otherwise press whichever button has the focus.
  b->setAutoDefault(false);
  return b;
}

QPushButton* icon_button(const QString& text, const QString& name) {
  // The braces fill ButtonLook in the order of its fields: radius, fill, text, hover. Reordering
  // the fields would silently swap colours here and in the factories below. Within a pair the
  // light colour comes first.
  QPushButton* b = styled_button(text, name, {10, "transparent", {"gray20", "gray80"}, {"gray85", "gray25"}},
                                 emoji_font(15));
  b->setFixedSize(34, 34);
  return b;
}

QPushButton* accent_button(const QString& text, const QString& name, const QFont& font, int radius) {
  return styled_button(text, name, {radius, PRIMARY, theme::accent_text(), PRIMARY_HOVER}, font);
}

QPushButton* danger_button(const QString& text, const QString& name, const QFont& font, int radius) {
  return styled_button(text, name, {radius, DANGER, theme::accent_text(), DANGER_HOVER}, font);
}

QPushButton* grey_button(const QString& text, const QString& name, const ColorPair& text_color,
                         const QFont& font, int radius) {
  return styled_button(text, name, {radius, {"gray85", "gray25"}, text_color, {"gray80", "gray30"}}, font);
}

QMenu* themed_menu(QWidget* parent, const QString& name) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(name);
  menu->setFont(menu_font());
  menu->setStyleSheet(menu_style());
  menu->setTearOffEnabled(false);
  return menu;
}

QScrollArea* transparent_scroll_area(const QString& name, Qt::Orientation scrolls) {
  auto* area = new QScrollArea;
  area->setObjectName(name);
  area->setFrameShape(QFrame::NoFrame);
  // The content widget follows the viewport's size, so its rows can stretch to the full width.
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  area->setAutoFillBackground(false);
  area->verticalScrollBar()->setStyleSheet(scrollbar_style());
  area->horizontalScrollBar()->setStyleSheet(scrollbar_style());
  // The bar across the chosen direction is switched off: in a vertical area, content that is too
  // wide gets no bar.
  const bool vertical = scrolls == Qt::Vertical;
  area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  return area;
}

QVBoxLayout* scroll_column(QScrollArea* area, const QString& content_name) {
  auto* content = new QWidget;
  content->setObjectName(content_name);
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  // Called after the layout is in place, as Qt needs that for the content to show. The area takes
  // ownership and deletes a content widget set earlier, so a second call on the same area
  // invalidates the column returned by the first.
  area->setWidget(content);
  return column;
}

QLabel* text_label(const QString& text, const QString& name, const QFont& font,
                   const std::optional<ColorPair>& color) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setFont(font);
  if (color) set_text_color(label, *color);
  return label;
}

ElidedLabel* elided_text_label(const QString& text, const QString& name, const QFont& font,
                               const std::optional<ColorPair>& color) {
  auto* label = new ElidedLabel(text);
  label->setObjectName(name);
  label->setFont(font);
  if (color) set_text_color(label, *color);
  return label;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  // Ignored makes a layout disregard the text's width and hand the label whatever room is left.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Gives up only the width: the label may shrink to 0 across but still asks for the height of its
// line.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Replaces QLabel's painting entirely. The text is shortened afresh from the current width at each
// paint, so resizing needs no code of its own, and text that fits is drawn whole. The pen comes
// from the palette, so a colour set there takes effect.
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QRect room = contentsRect();
  p.drawText(room, int(alignment()) | Qt::TextSingleLine,
             fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

RoundedFrame::RoundedFrame(int radius, const ColorPair& fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(resolve(fill)) {}

// The colour is stored already resolved; without update() the old fill would stay visible until
// something else caused a repaint.
void RoundedFrame::set_fill(const ColorPair& fill) {
  fill_ = resolve(fill);
  update();
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  // An invalid colour, such as an unknown name gives, or a fully transparent one paints nothing,
  // and the parent shows through.
  if (!fill_.isValid() || fill_.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// The base class paints first, so that the chevron lies on top of the box.
void ChevronComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(resolve(ColorPair("gray35", "gray75")), 1.6);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  // The centre sits 16 from the right edge and 1 below the middle. In a box of 100 x 30 it is (84,
  // 16), and the line runs from (79.5, 13.5) down to (84, 18) and up to (88.5, 13.5).
  const QPointF c(width() - 16.0, height() / 2.0 + 1.0);
  const QPointF chevron[] = {c + QPointF(-4.5, -2.5), c + QPointF(0, 2.0), c + QPointF(4.5, -2.5)};
  p.drawPolyline(chevron, 3);
}

}  // namespace kwillo
