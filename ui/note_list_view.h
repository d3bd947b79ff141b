#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "store/note.h"

class QAbstractItemDelegate;

namespace kwillo {

class NoteListModel;

// The note list: the cards of a NoteListModel stacked top to bottom, each
// with 4 px above and below, as wide as the view. Every card has the same
// height, so placing, painting and hit-testing are arithmetic and only the
// cards in sight cost anything, however long the list.
class NoteListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit NoteListView(QWidget* parent = nullptr);

  void set_model(NoteListModel* model);
  NoteListModel* model() const { return model_; }
  void set_delegate(QAbstractItemDelegate* delegate);

  // Height of one row: the card and its margins.
  static int row_pitch();
  // The card of row in viewport coordinates.
  QRect card_rect(int row) const;
  // The row whose card is at pos (viewport coordinates); -1 in the gaps
  // between cards and below the last.
  int row_at(const QPoint& pos) const;
  // First and last row in sight; last < first when there are none.
  int first_visible_row() const;
  int last_visible_row() const;
  int rows_per_page() const;

  // Where the list stands: the cards in sight, the one under the pointer
  // (or the top one) first, then outwards, each with where its row began.
  struct Place {
    struct Anchor {
      qint64 id;
      int is_pinned;
      int row;
      int y;
    };
    std::vector<Anchor> anchors;
    int scroll = 0;
    // Rows the place needs shown to be restored.
    int rows_needed() const;
  };
  Place place() const;
  // After the model was reset on the same listing: puts the first anchor
  // that is still listed, with the same pin state, back at its height (the
  // card under the pointer stays under it); without one, keeps the scroll
  // position. Shows as many rows as that needs.
  void restore(const Place& place);
  void scroll_to_top();

  // Called after each paint that drew at least one card (benchmarks).
  static void set_card_paint_hook(std::function<void()> hook);

 Q_SIGNALS:
  // After every paint of the list.
  void painted();
  void clicked(const kwillo::Note& note);
  void menu_requested(const QPoint& global_pos, const kwillo::Note& note);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void update_range();
  void paint_cards(const QRect& area);
  void on_rows_inserted(int first, int last);
  void press(QMouseEvent* event);

  QPointer<NoteListModel> model_;
  QAbstractItemDelegate* delegate_ = nullptr;
  // Where the pointer was last seen over the cards, in viewport coordinates.
  std::optional<QPoint> pointer_;
};

}  // namespace kwillo
