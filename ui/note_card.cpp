#include "ui/note_card.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "app/constants.h"
#include "ui/note_format.h"
#include "ui/note_list_model.h"
#include "ui/theme.h"

namespace kwillo {
namespace {

// Margins of the content line (12 left and right, 10 above, 3 below) and of
// the meta row (12 left and right, 10 below); corner radius 12.
constexpr int kSide = 12;
constexpr int kTop = 10;
constexpr int kGap = 3;
constexpr int kBottom = 10;
constexpr int kRadius = 12;

// The theme's text font, with the colour emoji fonts right behind the text
// fonts: an emoji the text fonts lack must not fall through to a system font
// with a monochrome outline of it.
QFont card_font(int pixel_size, bool bold = false) {
  QFont f = ui_font(pixel_size, bold);
  QStringList families = f.families();
  for (const QString& emoji : emoji_font(pixel_size).families())
    if (!families.contains(emoji)) families << emoji;
  f.setFamilies(families);
  return f;
}

// Every text is measured with the font it is painted with, in fractional
// pixels: rounding a width down elides a text that does fit.
struct CardFonts {
  QFont content = card_font(13);
  QFont tag = card_font(10, true);
  QFont time = card_font(10);
  QFontMetricsF content_metrics{content};
  QFontMetricsF tag_metrics{tag};
  QFontMetricsF time_metrics{time};
  int content_height = int(std::ceil(content_metrics.height()));
  int meta_height = int(std::ceil(std::max(tag_metrics.height(), time_metrics.height())));
};

const CardFonts& fonts() {
  static const CardFonts f;
  return f;
}

int text_width(const QFontMetricsF& metrics, const QString& text) {
  return int(std::ceil(metrics.horizontalAdvance(text)));
}

// The marks ("📌 ", "🔒 ", both) drawn once into a pixmap: colour emoji
// glyphs are decoded from PNG on every draw otherwise.
const QPixmap& prefix_pixmap(const QString& prefix, qreal dpr) {
  static QHash<QString, QPixmap> cache;
  const QString key = prefix + QLatin1Char('@') + QString::number(dpr);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const CardFonts& f = fonts();
    const QSize size(text_width(f.content_metrics, prefix), f.content_height);
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(f.content);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, prefix);
    p.end();
    it = cache.insert(key, pixmap);
  }
  return *it;
}

// Length of the marks that card_text put before the text.
qsizetype prefix_length(const QString& text) {
  static const QString pin = QStringLiteral("📌 ");
  static const QString lock = QStringLiteral("🔒 ");
  qsizetype n = 0;
  if (QStringView(text).mid(n).startsWith(pin)) n += pin.size();
  if (QStringView(text).mid(n).startsWith(lock)) n += lock.size();
  return n;
}

// elidedText keeps a text that fits its width exactly; give it the width
// the text was measured at.
QString elide(const QFontMetricsF& metrics, const QString& text, int width) {
  if (text_width(metrics, text) <= width) return text;
  return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

NoteCard::NoteCard(const Note& note, bool selected, int width)
    : note_(note),
      selected_(selected),
      width_(std::max(0, width)),
      content_(card_text(note)),
      time_(format_time(note.created_at)) {
  fill_ = resolve(selected ? ColorPair(PRIMARY, QStringLiteral("#134E4A")) : ColorPair("white", "gray16"));
  content_color_ = resolve(selected        ? ColorPair("white")
                           : note.locked() ? ColorPair("gray30", "gray70")
                                           : ColorPair("gray10", "gray90"));
  tag_color_ =
      resolve(selected ? ColorPair(QStringLiteral("#FFFFFF")) : ColorPair(kwillo::tag_color(note.tag)));
  time_color_ = resolve(selected ? ColorPair("gray70", "gray30") : ColorPair("gray50"));
}

int NoteCard::height() {
  const CardFonts& f = fonts();
  return kTop + f.content_height + kGap + f.meta_height + kBottom;
}

QRect NoteCard::content_rect() const {
  return {kSide, kTop, std::max(0, width_ - 2 * kSide), fonts().content_height};
}

QRect NoteCard::meta_rect() const {
  return {kSide, kTop + fonts().content_height + kGap, std::max(0, width_ - 2 * kSide), fonts().meta_height};
}

QRect NoteCard::time_rect() const {
  const QRect meta = meta_rect();
  const int w = std::min(meta.width(), text_width(fonts().time_metrics, time_));
  return {meta.right() + 1 - w, meta.top(), w, meta.height()};
}

QRect NoteCard::tag_rect() const {
  const QRect meta = meta_rect();
  const int room = std::max(0, time_rect().left() - meta.left());
  const int w = std::min(room, text_width(fonts().tag_metrics, note_.tag));
  return {meta.left(), meta.top(), w, meta.height()};
}

bool NoteCard::takes_click_at(const QPoint& pos) const {
  return rect().contains(pos) && !time_rect().contains(pos);
}

QString NoteCard::shown_content() const {
  const qsizetype n = prefix_length(content_);
  const int marks = n ? text_width(fonts().content_metrics, content_.left(n)) : 0;
  return elide(fonts().content_metrics, content_.mid(n), std::max(0, content_rect().width() - marks));
}

QString NoteCard::shown_tag() const { return elide(fonts().tag_metrics, note_.tag, tag_rect().width()); }

void NoteCard::paint(QPainter& p, const QPoint& origin, qreal dpr) const {
  const CardFonts& f = fonts();
  p.save();
  p.translate(origin);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

  // Plain drawText: no flag that would turn a "&" into a mnemonic.
  QRect content = content_rect();
  p.setFont(f.content);
  p.setPen(content_color_);
  if (const qsizetype n = prefix_length(content_)) {
    const QPixmap& prefix = prefix_pixmap(content_.left(n), dpr);
    p.drawPixmap(content.topLeft(), prefix);
    content.setLeft(content.left() + qRound(prefix.width() / prefix.devicePixelRatio()));
  }
  p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, shown_content());

  p.setFont(f.time);
  p.setPen(time_color_);
  p.drawText(time_rect(), Qt::AlignRight | Qt::AlignVCenter, time_);

  p.setFont(f.tag);
  p.setPen(tag_color_);
  p.drawText(tag_rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_tag());
  p.restore();
}

void NoteCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const auto* model = qobject_cast<const NoteListModel*>(index.model());
  if (!model) return;
  const NoteCard card(model->note(index.row()), model->is_selected(index.row()), option.rect.width());
  const QPaintDevice* device = painter->device();
  card.paint(*painter, option.rect.topLeft(), device ? device->devicePixelRatioF() : 1.0);
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), NoteCard::height()};
}

}  // namespace kwillo
