#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace kwillo {

// The bar chart of the statistics window: one bar per day, oldest first,
// drawn in canvas pixels from the top-left corner with 9-point texts. The
// dates are taken when the chart is made, so it shows the days it was made for.
class StatsChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int BASELINE = 130;
  static constexpr int BAR_WIDTH = 26;
  static constexpr int STEP = 42;
  static constexpr int HEIGHT = 170;

  explicit StatsChart(std::vector<qint64> counts, QWidget* parent = nullptr);

  const std::vector<qint64>& counts() const { return counts_; }
  // "MM/dd" of each day, oldest first.
  const QStringList& dates() const { return dates_; }
  // The bar height of the day at index i: 4 for a zero day, else the integer
  // part of 85 × count / largest count.
  int bar_height(size_t i) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<qint64> counts_;
  QStringList dates_;
  qint64 max_;
  QColor background_;
};

}  // namespace kwillo
