/*
 * Paints a bar chart of daily counts with plain QPainter calls. The constructor fixes all that
 * depends on the data or the clock: the largest count, one date label per count and the resolved
 * background colour. paintEvent only reads these and asks bar_height for each bar, so a later
 * repaint keeps the same dates and background.
 */
#include "ui/stats_chart.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>

#include "app/clock.h"
#include "app/constants.h"
#include "ui/theme.h"

namespace kwillo {
namespace {

constexpr int kLeft = 12;        // the axis and the guide start here
constexpr int kFirstBar = 16;    // left edge of the first bar
constexpr int kFullHeight = 85;  // the tallest bar reaches the guide
constexpr qint64 kDaySeconds = 86'400;

const QColor kLine(QStringLiteral("#E5E7EB"));
const QColor kCountText(QStringLiteral("#6B7280"));
const QColor kDateText(QStringLiteral("#9CA3AF"));

QFont chart_font(bool bold) {
  QFont f = ui_font(12, bold);
  f.setPointSize(9);
  // The point size replaces the pixel size set by ui_font; a QFont keeps only one of the two.
  return f;
}

// Text centred on (x, y), as a canvas places it.
void centered_text(QPainter& p, qreal x, qreal y, const QString& text) {
  // The box is never drawn. It only has to be larger than the text, which is centred in it.
  constexpr qreal kBox = 200;
  p.drawText(QRectF(x - kBox / 2, y - kBox / 2, kBox, kBox), Qt::AlignCenter, text);
}

}  // namespace

StatsChart::StatsChart(std::vector<qint64> counts, QWidget* parent)
    : QWidget(parent),
      counts_(std::move(counts)),
      // Zero when every day counts 0: zero days never divide by it.
      max_(counts_.empty() ? 1 : *std::max_element(counts_.begin(), counts_.end())),
      background_(resolve(theme::window_bg())) {
  setObjectName(QStringLiteral("stats_chart"));
  setFixedHeight(HEIGHT);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const qint64 now_s = now_ms() / 1000;
  const qint64 n = qint64(counts_.size());
  // With n = 7, index 0 lies six days before now and index 6 is now, so the last label is the
  // current day.
  for (qint64 i = 0; i < n; ++i)
    dates_
        << QDateTime::fromSecsSinceEpoch(now_s - (n - 1 - i) * kDaySeconds).toString(QStringLiteral("MM/dd"));
}

int StatsChart::bar_height(size_t i) const {
  const qint64 c = counts_[i];
  if (c == 0) return 4;
  // With a largest count of 4, a count of 3 gives 85 * 3 / 4 = 63.75, cut to 63.
  return int(double(kFullHeight) * double(c) / double(max_));
}

void StatsChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);

  const int right = kLeft + STEP * 7;
  p.setPen(QPen(kLine, 1));
  p.drawLine(kLeft, BASELINE, right, BASELINE);
  QPen dashed(kLine, 1);
  // Dash lengths count in pen widths: at width 1, 2 px drawn and 3 px left out.
  dashed.setDashPattern({2, 3});
  p.setPen(dashed);
  p.drawLine(kLeft, BASELINE - kFullHeight, right, BASELINE - kFullHeight);

  const QFont count_font = chart_font(true);
  const QFont date_font = chart_font(false);
  for (size_t i = 0; i < counts_.size(); ++i) {
    const qint64 c = counts_[i];
    const int x0 = kFirstBar + STEP * int(i);
    const int h = bar_height(i);
    // Bars grow upwards from the baseline: a full bar starts at y = 130 - 85 = 45, on the dashed
    // guide.
    p.fillRect(QRect(x0, BASELINE - h, BAR_WIDTH, h), c > 0 ? QColor(PRIMARY) : kLine);
    p.setFont(count_font);
    p.setPen(kCountText);
    centered_text(p, x0 + BAR_WIDTH / 2.0, BASELINE - h - 10, QString::number(c));
    p.setFont(date_font);
    p.setPen(kDateText);
    centered_text(p, x0 + BAR_WIDTH / 2.0, 144, dates_[qsizetype(i)]);
  }
}

}  // namespace kwillo
