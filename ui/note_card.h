#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "store/note.h"

namespace kwillo {

// One card of the note list, built from a copy of its note record. The card
// paints its frame, content line, tag and time itself: a list holds
// thousands of cards, and one widget per card keeps building, laying out and
// dropping them cheap. Its parts keep the click rules of separate widgets:
// the frame, the content line, the meta row and the tag open the note, the
// time takes no clicks.
class NoteCard : public QWidget {
  Q_OBJECT

 public:
  NoteCard(const Note& note, bool selected, QWidget* parent = nullptr);

  const Note& note() const { return note_; }
  bool selected() const { return selected_; }

  QString content_text() const { return content_; }
  QString tag_text() const { return note_.tag; }
  QString time_text() const { return time_; }
  QColor fill_color() const { return fill_; }
  QColor content_color() const { return content_color_; }
  QColor tag_color() const { return tag_color_; }
  QColor time_color() const { return time_color_; }

  // Where the parts sit, in card coordinates.
  QRect content_rect() const;
  QRect meta_rect() const;
  QRect tag_rect() const;
  QRect time_rect() const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void clicked(const kwillo::Note& note);
  void menu_requested(const QPoint& global_pos, const kwillo::Note& note);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Note note_;
  bool selected_;
  QString content_;
  QString time_;
  QColor fill_, content_color_, tag_color_, time_color_;
};

}  // namespace kwillo
