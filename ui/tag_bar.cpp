/*
 * Turns wheel events over a scroll area into horizontal scrolling, through an event filter on the
 * area's viewport that moves the horizontal scroll bar and consumes the event.
 */
#include "ui/tag_bar.h"

#include <QApplication>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace kwillo {
namespace {

class SidewaysWheel : public QObject {
 public:
  // The area is also the QObject parent, so it deletes the filter and area_ stays valid for the
  // filter's lifetime.
  SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = area_->horizontalScrollBar();
    // Turning the wheel away from the user moves the bar towards its start,
    // as it moves a vertical list up.
    int step = 0;
    // Devices that report pixels are followed directly; the larger of the two axes wins.
    if (!wheel->pixelDelta().isNull()) {
      const QPoint d = wheel->pixelDelta();
      step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    } else {
      const QPoint d = wheel->angleDelta();
      const int angle = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
      // One wheel notch is 120 units. With 3 lines and a single step of 20, an angle of 15 gives
      // 7.5: the bar moves 7 and the remaining 0.5 is kept for the next event, so slow turns are
      // not lost.
      rest_ += angle * QApplication::wheelScrollLines() * bar->singleStep() / 120.0;
      step = int(rest_);
      rest_ -= step;
    }
    // setValue clamps to the bar's range, so no check is needed at either end.
    bar->setValue(bar->value() - step);
    wheel->accept();
    return true;
  }

 private:
  QScrollArea* area_;
  double rest_ = 0;
};

}  // namespace

void scroll_sideways_on_wheel(QScrollArea* area) {
  area->viewport()->installEventFilter(new SidewaysWheel(area));
}

}  // namespace kwillo
