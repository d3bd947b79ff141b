#include "ui/note_card.h"

#include <QFontMetrics>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "app/constants.h"
#include "ui/note_format.h"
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

struct CardFonts {
  QFont content = ui_font(13);
  QFont tag = ui_font(10, true);
  QFont time = ui_font(10);
  int content_height = QFontMetrics(content).height();
  int meta_height = std::max(QFontMetrics(tag).height(), QFontMetrics(time).height());
};

const CardFonts& fonts() {
  static const CardFonts f;
  return f;
}

// The card prefixes ("📌 ", "🔒 ", both) drawn once into a pixmap: colour
// emoji glyphs are decoded from PNG on every draw otherwise, which made
// painting the visible cards the slowest part of a list rebuild.
const QPixmap& prefix_pixmap(const QString& prefix, qreal dpr) {
  static QHash<QString, QPixmap> cache;
  const QString key = prefix + QLatin1Char('@') + QString::number(dpr);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const QFontMetrics fm(fonts().content);
    QPixmap pixmap(QSize(fm.horizontalAdvance(prefix), fm.height()) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(fonts().content);
    p.drawText(QRect(0, 0, fm.horizontalAdvance(prefix), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               prefix);
    p.end();
    it = cache.insert(key, pixmap);
  }
  return *it;
}

// Length of the emoji prefix that card_text put before the text.
qsizetype prefix_length(const QString& text) {
  static const QString pin = QStringLiteral("📌 ");
  static const QString lock = QStringLiteral("🔒 ");
  qsizetype n = 0;
  if (text.mid(n).startsWith(pin)) n += pin.size();
  if (text.mid(n).startsWith(lock)) n += lock.size();
  return n;
}

}  // namespace

NoteCard::NoteCard(const Note& note, bool selected, QWidget* parent)
    : QWidget(parent),
      note_(note),
      selected_(selected),
      content_(card_text(note)),
      time_(format_time(note.created_at)) {
  setObjectName(QStringLiteral("note_card"));
  fill_ = resolve(selected ? ColorPair(PRIMARY, QStringLiteral("#134E4A")) : ColorPair("white", "gray16"));
  content_color_ = resolve(selected        ? ColorPair("white")
                           : note.locked() ? ColorPair("gray30", "gray70")
                                           : ColorPair("gray10", "gray90"));
  tag_color_ =
      resolve(selected ? ColorPair(QStringLiteral("#FFFFFF")) : ColorPair(kwillo::tag_color(note.tag)));
  time_color_ = resolve(selected ? ColorPair("gray70", "gray30") : ColorPair("gray50"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NoteCard::sizeHint() const {
  const CardFonts& f = fonts();
  return {2 * kSide, kTop + f.content_height + kGap + f.meta_height + kBottom};
}

QRect NoteCard::content_rect() const {
  return {kSide, kTop, std::max(0, width() - 2 * kSide), fonts().content_height};
}

QRect NoteCard::meta_rect() const {
  return {kSide, kTop + fonts().content_height + kGap, std::max(0, width() - 2 * kSide), fonts().meta_height};
}

QRect NoteCard::time_rect() const {
  const QRect meta = meta_rect();
  const int w = std::min(meta.width(), QFontMetrics(fonts().time).horizontalAdvance(time_));
  return {meta.right() + 1 - w, meta.top(), w, meta.height()};
}

QRect NoteCard::tag_rect() const {
  const QRect meta = meta_rect();
  const int room = std::max(0, time_rect().left() - meta.left());
  const int w = std::min(room, QFontMetrics(fonts().tag).horizontalAdvance(note_.tag));
  return {meta.left(), meta.top(), w, meta.height()};
}

void NoteCard::paintEvent(QPaintEvent*) {
  const CardFonts& f = fonts();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

  QRect content = content_rect();
  p.setFont(f.content);
  p.setPen(content_color_);
  if (const qsizetype n = prefix_length(content_)) {
    const QPixmap& prefix = prefix_pixmap(content_.left(n), devicePixelRatioF());
    const int w = qRound(prefix.width() / prefix.devicePixelRatio());
    p.drawPixmap(content.topLeft(), prefix);
    content.setLeft(content.left() + w);
  }
  p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(f.content).elidedText(content_.mid(prefix_length(content_)), Qt::ElideRight,
                                                content.width()));

  const QRect time = time_rect();
  p.setFont(f.time);
  p.setPen(time_color_);
  p.drawText(time, Qt::AlignRight | Qt::AlignVCenter, time_);

  const QRect tag = tag_rect();
  p.setFont(f.tag);
  p.setPen(tag_color_);
  p.drawText(tag, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(f.tag).elidedText(note_.tag, Qt::ElideRight, tag.width()));
}

void NoteCard::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // The time text takes no clicks; the rest of the card opens the note.
  if (time_rect().contains(event->position().toPoint())) return;
  if (event->button() == Qt::LeftButton)
    Q_EMIT clicked(note_);
  else if (event->button() == Qt::RightButton)
    Q_EMIT menu_requested(event->globalPosition().toPoint(), note_);
}

}  // namespace kwillo
