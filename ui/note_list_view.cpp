/*
 * Draws a vertical stack of equal cards and turns mouse presses on them into signals. The scroll
 * bar's value is the one scroll state: card rectangles, hit tests and the rows in sight are
 * computed from it and row_pitch. Model resets, inserted rows and resizes recompute the bar's
 * range, and scrolling just schedules a repaint, which hands the rows in sight to the delegate. To
 * rebuild the list without a jump, take place() before the model is reset and pass it to restore()
 * afterwards.
 */
#include "ui/note_list_view.h"

#include <QAbstractItemDelegate>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "ui/note_card.h"
#include "ui/note_list_model.h"
#include "ui/theme.h"

namespace kwillo {
namespace {

constexpr int kMargin = 4;  // above and below each card
// How far from its old row a card that the place anchors on is looked for:
// a save, pin or delete moves cards by one row.
constexpr int kAnchorSlack = 200;

// One hook shared by all views, built on first use, so it can be set before any view exists.
std::function<void()>& card_paint_hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

NoteListView::NoteListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // Without tracking, moves arrive only while a button is held, and pointer_ would miss the
  // hovering that place() relies on.
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setStyleSheet(scrollbar_style());
  // The step of a scroll area's bar: one wheel notch moves 60 px.
  verticalScrollBar()->setSingleStep(20);
}

void NoteListView::set_model(NoteListModel* model) {
  // A replaced model must no longer drive this view's range and repaints.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    update_range();
    viewport()->update();
  });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { on_rows_inserted(first, last); });
  update_range();
}

void NoteListView::set_delegate(QAbstractItemDelegate* delegate) {
  delegate_ = delegate;
  viewport()->update();
}

void NoteListView::set_card_paint_hook(std::function<void()> hook) { card_paint_hook() = std::move(hook); }

int NoteListView::row_pitch() { return NoteCard::height() + 2 * kMargin; }

// If cards were 72 px high, the pitch would be 80: at scroll 100, the card of row 3 starts at 3 *
// 80 + 4 - 100 = 144.
QRect NoteListView::card_rect(int row) const {
  return {0, row * row_pitch() + kMargin - verticalScrollBar()->value(), viewport()->width(),
          NoteCard::height()};
}

int NoteListView::row_at(const QPoint& pos) const {
  if (!model_ || pos.x() < 0 || pos.x() >= viewport()->width()) return -1;
  const int y = pos.y() + verticalScrollBar()->value();
  if (y < 0) return -1;
  // With a pitch of 80, a list y of 244 is row 3, 4 px in, and hits its card; 243 is 3 px in,
  // still the gap, and gives -1.
  const int row = y / row_pitch();
  const int within = y % row_pitch();
  if (row >= model_->rowCount() || within < kMargin || within >= kMargin + NoteCard::height()) return -1;
  return row;
}

int NoteListView::first_visible_row() const { return verticalScrollBar()->value() / row_pitch(); }

int NoteListView::last_visible_row() const {
  if (!model_) return -1;
  // The last pixel in sight, hence the - 1: at scroll 0, a 160 px view with a pitch of 80 ends in
  // row 1 (159 / 80), not row 2.
  const int bottom = verticalScrollBar()->value() + viewport()->height() - 1;
  return std::min(model_->rowCount() - 1, bottom / row_pitch());
}

// The 2 covers rows cut at both edges: 410 px at a pitch of 80 holds 5 whole rows and can show
// parts of two more.
int NoteListView::rows_per_page() const { return viewport()->height() / row_pitch() + 2; }

int NoteListView::Place::rows_needed() const {
  int rows = 0;
  // Anchors are not sorted by row, so all are checked; + 1 turns the highest index into a count.
  for (const Anchor& a : anchors) rows = std::max(rows, a.row + 1);
  return rows;
}

NoteListView::Place NoteListView::place() const {
  Place place;
  place.scroll = verticalScrollBar()->value();
  if (!model_ || model_->rowCount() == 0) return place;
  const int first = first_visible_row();
  const int last = last_visible_row();
  if (last < first) return place;
  int start = first;
  // A pointer in the empty space below the last card is clamped to that card.
  if (pointer_ && viewport()->rect().contains(*pointer_))
    start = std::clamp((pointer_->y() + place.scroll) / row_pitch(), first, last);
  auto add = [&](int row) {
    const Note& n = model_->note(row);
    // The stored y is relative to the viewport's top, and negative for a row cut off there.
    place.anchors.push_back({n.id, n.is_pinned, row, row * row_pitch() - place.scroll});
  };
  add(start);
  // Outwards from start, the lower neighbour first: with rows 3 to 7 in sight and start 4, the
  // order is 4, 5, 3, 6, 7.
  for (int d = 1; start + d <= last || start - d >= first; ++d) {
    if (start + d <= last) add(start + d);
    if (start - d >= first) add(start - d);
  }
  return place;
}

void NoteListView::restore(const Place& place) {
  if (!model_) return;
  for (const Place::Anchor& a : place.anchors) {
    const int row = model_->find(a.id, size_t(a.row + kAnchorSlack));
    // A note that is gone or changed its pin state is passed over, so the view does not follow it
    // elsewhere; the next nearest anchor is tried.
    if (row < 0 || model_->note(row).is_pinned != a.is_pinned) continue;
    // The bar clamps its value to its range, so the rows must be shown and the range updated
    // before the value is set.
    model_->show_at_least(size_t(row + rows_per_page()));
    update_range();
    // With a pitch of 80, row 5 at scroll 300 had y = 100; if the note is now in row 6, the scroll
    // becomes 480 - 100 = 380.
    verticalScrollBar()->setValue(row * row_pitch() - a.y);
    return;
  }
  model_->show_at_least(size_t((place.scroll + viewport()->height()) / row_pitch() + 2));
  update_range();
  verticalScrollBar()->setValue(place.scroll);
}

void NoteListView::scroll_to_top() { verticalScrollBar()->setValue(0); }

void NoteListView::update_range() {
  const int rows = model_ ? model_->rowCount() : 0;
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  // The range is 0 when everything fits; 100 rows of 80 px in a 400 px view give 7600.
  bar->setRange(0, std::max(0, rows * row_pitch() - viewport()->height()));
}

void NoteListView::on_rows_inserted(int first, int) {
  update_range();
  // Rows added below the view draw nothing now.
  if (first <= last_visible_row() + 1) viewport()->update();
}

void NoteListView::paintEvent(QPaintEvent* event) {
  paint_cards(event->rect());
  Q_EMIT painted();
}

void NoteListView::paint_cards(const QRect& area) {
  if (!model_ || !delegate_) return;
  const int first = first_visible_row();
  const int last = last_visible_row();
  if (last < first) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  option.initFrom(viewport());
  bool drew = false;
  for (int row = first; row <= last; ++row) {
    option.rect = card_rect(row);
    if (!option.rect.intersects(area)) continue;
    delegate_->paint(&painter, option, model_->index(row));
    drew = true;
  }
  painter.end();
  // Runs after the painter has ended, so the drawing is finished; the hook is tested because
  // calling an empty std::function throws.
  if (drew && card_paint_hook()) card_paint_hook()();
}

void NoteListView::press(QMouseEvent* event) {
  event->accept();
  const QPoint pos = event->position().toPoint();
  pointer_ = pos;
  const int row = row_at(pos);
  if (row < 0) return;
  const QRect rect = card_rect(row);
  const NoteCard card(model_->note(row), model_->is_selected(row), rect.width());
  // The time text takes no clicks; the rest of the card opens the note.
  if (!card.takes_click_at(pos - rect.topLeft())) return;
  // A copy: what the click does may rebuild the list.
  const Note note = model_->note(row);
  if (event->button() == Qt::LeftButton)
    Q_EMIT clicked(note);
  else if (event->button() == Qt::RightButton)
    Q_EMIT menu_requested(event->globalPosition().toPoint(), note);
}

void NoteListView::mousePressEvent(QMouseEvent* event) { press(event); }

// The second press of a double click is a press like the first, on the card
// that is still under the pointer.
void NoteListView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void NoteListView::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position().toPoint();
  QAbstractScrollArea::mouseMoveEvent(event);
}

bool NoteListView::viewportEvent(QEvent* event) {
  // With the pointer gone, place() anchors on the top card instead of a stale position.
  if (event->type() == QEvent::Leave) pointer_.reset();
  return QAbstractScrollArea::viewportEvent(event);
}

void NoteListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_range();
}

// Repainting the few cards in sight is cheap, and unlike scroll() it leaves
// the viewport's own widgets (the empty-list texts) where their layout put them.
void NoteListView::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace kwillo
