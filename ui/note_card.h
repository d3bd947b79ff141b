#pragma once

#include <QAbstractItemDelegate>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include "store/note.h"

class QPainter;

namespace kwillo {

// One card of the note list: its texts, colours and where its parts sit, for
// a note at a given width. The list paints cards from this and hit-tests
// clicks against it, so what is drawn and what takes a click always agree.
// Coordinates are the card's own, its top-left corner at (0, 0).
//
// Parts: the frame, the content line, the meta row and the tag open the
// note; the time text takes no clicks.
class NoteCard {
 public:
  NoteCard(const Note& note, bool selected, int width);

  const Note& note() const { return note_; }
  bool selected() const { return selected_; }

  // The content line as text: marks ("📌 ", "🔒 ") and the cut body.
  QString content_text() const { return content_; }
  QString tag_text() const { return note_.tag; }
  QString time_text() const { return time_; }
  // What the painter draws: the body after the marks and the tag, each
  // elided only where the card has no room for it.
  QString shown_content() const;
  QString shown_tag() const;

  QColor fill_color() const { return fill_; }
  QColor content_color() const { return content_color_; }
  QColor tag_color() const { return tag_color_; }
  QColor time_color() const { return time_color_; }

  QRect rect() const { return {0, 0, width_, height()}; }
  QRect content_rect() const;
  QRect meta_rect() const;
  QRect tag_rect() const;
  QRect time_rect() const;
  // True where a press opens the note or shows its menu.
  bool takes_click_at(const QPoint& pos) const;

  void paint(QPainter& painter, const QPoint& origin, qreal device_pixel_ratio) const;

  // Every card has this height: one content line and the meta row.
  static int height();

 private:
  Note note_;
  bool selected_;
  int width_;
  QString content_;
  QString time_;
  QColor fill_, content_color_, tag_color_, time_color_;
};

// Paints the cards of a NoteListModel (ui/note_list_model.h) for the list view.
class NoteCardDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  using QAbstractItemDelegate::QAbstractItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kwillo
