#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

namespace kwillo {

// A widget inside the outer margins that a grid cell gives it, as one item
// of a box layout; alignment empty means stretched across the cell.
inline QBoxLayout* padded(QWidget* widget, const QMargins& margins, Qt::Alignment alignment = {}) {
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(margins);
  cell->setSpacing(0);
  cell->addWidget(widget, 0, alignment);
  return cell;
}

// A box layout without margins or spacing: every gap is an explicit margin.
inline QBoxLayout* tight(QBoxLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// Takes every item out of the layout; its widgets are hidden now and deleted
// later, since the click handler of one of them may be what runs this.
inline void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clear_layout(inner);
    }
    delete item;
  }
}

}  // namespace kwillo
