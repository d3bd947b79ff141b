// The statistics window: the total, the tag rows and the seven-day chart,
// the chart checked on the pixels it draws.
#include "ui/stats_window.h"

#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include "app/constants.h"
#include "tests/ui/aux_window_fixture.h"
#include "ui/note_format.h"
#include "ui/stats_chart.h"
#include "ui/theme.h"

namespace kwillo::test {
namespace {

constexpr qint64 kDay = 86'400'000;

class StatsWindowTest : public AppFixture {
 protected:
  StatsWindow* open() {
    auto* window = new StatsWindow(*app, app->repo());
    window->show();
    // Laid out, scroll bars included.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    return window;
  }

  // A note created `days` days before now (the fixture's 2024-05-17 15:30).
  qint64 note_on(int days, const QString& tag = QStringLiteral("工作")) {
    return add(QStringLiteral("笔记"), tag, false, std::nullopt, clock_.now() - days * kDay);
  }

  struct TagRow {
    QString tag;
    QString dot;
    QColor dot_color;
    QString name;
    QString count;
    int value;
    int maximum;
  };
  std::vector<TagRow> tag_rows(const QWidget* window) const {
    std::vector<TagRow> out;
    for (QWidget* row : all_named(window, "tag_row")) {
      auto* dot = widget<QLabel>(row, QStringLiteral("tag_dot"));
      auto* bar = widget<QProgressBar>(row, QStringLiteral("tag_share_bar"));
      out.push_back({row->property("tag").toString(), dot->text(), dot->palette().color(QPalette::WindowText),
                     widget<QLabel>(row, QStringLiteral("tag_name"))->text(),
                     widget<QLabel>(row, QStringLiteral("tag_count"))->text(), bar->value(), bar->maximum()});
    }
    return out;
  }
};

// ---- the chart's pixels

const QColor kPrimary(PRIMARY);
const QColor kLine(QStringLiteral("#E5E7EB"));

QImage render(StatsChart& chart) {
  chart.resize(392, StatsChart::HEIGHT);
  QImage image = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(image.size(), QSize(392, StatsChart::HEIGHT));
  return image;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

int bar_left(int i) { return 16 + 42 * i; }

// The vertical middle of the text drawn in columns [x0, x0 + 26) above row
// `below`: anything clearly darker than the background and not a bar.
double ink_middle(const QImage& image, int x0, int top, int below, const QColor& background) {
  int first = -1, last = -1;
  for (int y = top; y < below; ++y)
    for (int x = x0; x < x0 + 26; ++x) {
      const QColor c = at(image, x, y);
      if (c != kPrimary && distance(c, background) > 60) {
        if (first < 0) first = y;
        last = y;
      }
    }
  return first < 0 ? -1 : (first + last) / 2.0;
}

QFont chart_font(bool bold) {
  QFont f = ui_font(12, bold);
  f.setPointSize(9);
  return f;
}

TEST_F(StatsWindowTest, ChartGeometry) {
  start();
  const QColor background = resolve(theme::window_bg());
  struct Day {
    qint64 count;
    int height;
    const char* what;
  };
  // Six days ago first; today last.
  const std::vector<Day> days = {
      {0, 4, "a zero day is a grey bar 4 high"},
      {1, 0, "1 against 100 has no visible bar"},
      {100, 85, "the largest day reaches the guide"},
      {50, 42, "half of it"},
      {0, 4, "another zero day"},
      {3, 2, "85 × 3 / 100 = 2.55"},
      {7, 5, "85 × 7 / 100 = 5.95"},
  };
  std::vector<qint64> counts;
  for (const Day& d : days) counts.push_back(d.count);
  StatsChart chart(counts);
  const QImage image = render(chart);

  EXPECT_EQ(at(image, 380, 10), background);
  // The axis at the baseline and the dashed guide 85 above it.
  EXPECT_EQ(at(image, 12, 130), kLine);
  EXPECT_EQ(at(image, 305, 130), kLine);
  EXPECT_EQ(at(image, 11, 130), background);
  EXPECT_EQ(at(image, 320, 130), background);
  QString dashes;
  for (int x = 12; x < 16; ++x) dashes += at(image, x, 45) == kLine ? '-' : ' ';
  for (int x = 306 - 10; x < 306; ++x) dashes += at(image, x, 45) == kLine ? '-' : ' ';
  EXPECT_EQ(dashes.count('-'), 2 + 4) << dashes.toStdString();

  for (size_t i = 0; i < days.size(); ++i) {
    const Day& d = days[i];
    SCOPED_TRACE(d.what);
    EXPECT_EQ(chart.bar_height(i), d.height);
    const int x0 = bar_left(int(i));
    const QColor fill = d.count > 0 ? kPrimary : kLine;
    // The bar fills [x0, x0 + 26) × [130 − h, 130) and nothing beside it.
    for (int y = 130 - d.height; y < 130; ++y) {
      EXPECT_EQ(at(image, x0, y), fill) << "y " << y;
      EXPECT_EQ(at(image, x0 + 25, y), fill) << "y " << y;
    }
    EXPECT_NE(at(image, x0, 130 - d.height - 1), fill);
    EXPECT_EQ(at(image, x0 - 1, 128), background);
    EXPECT_EQ(at(image, x0 + 26, 128), background);
    if (d.height == 0) {
      for (int y = 0; y < 130; ++y)
        for (int x = x0; x < x0 + 26; ++x) ASSERT_NE(at(image, x, y), kPrimary) << x << "," << y;
    }
    // The count 10 above the bar's top: at y 35 for the largest day, 116
    // for a zero day, 120 for the invisible bar.
    EXPECT_NEAR(ink_middle(image, x0, 0, 130 - d.height, background), 130 - d.height - 10, 1.5);
    // The date centred under the bar.
    EXPECT_NEAR(ink_middle(image, x0 - 8, 132, StatsChart::HEIGHT, background), 144, 1.5);
  }

  // The seven dates up to today (2024-05-17), exactly where a centred text
  // at (x0 + 13, 144) in the date font and colour is.
  EXPECT_EQ(chart.dates(), (QStringList{"05/11", "05/12", "05/13", "05/14", "05/15", "05/16", "05/17"}));
  QImage expected(image.size(), QImage::Format_RGB32);
  expected.fill(background);
  {
    QPainter p(&expected);
    p.setFont(chart_font(false));
    p.setPen(QColor(QStringLiteral("#9CA3AF")));
    for (int i = 0; i < 7; ++i)
      p.drawText(QRectF(bar_left(i) + 13 - 100, 144 - 100, 200, 200), Qt::AlignCenter,
                 QStringLiteral("05/%1").arg(11 + i));
  }
  EXPECT_EQ(image.copy(0, 134, image.width(), StatsChart::HEIGHT - 134),
            expected.copy(0, 134, image.width(), StatsChart::HEIGHT - 134));
}

TEST_F(StatsWindowTest, EmptyStore) {
  start();
  app->repo().delete_note(note_on(0));
  StatsWindow* window = open();
  EXPECT_EQ(widget<QLabel>(window, QStringLiteral("total_label"))->text(), QStringLiteral("0"));
  EXPECT_EQ(widget<QLabel>(window, QStringLiteral("total_unit_label"))->text(), QStringLiteral("条笔记"));
  auto* none = widget<QLabel>(window, QStringLiteral("no_tags_label"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text(), QStringLiteral("还没有笔记"));
  EXPECT_TRUE(tag_rows(window).empty());

  // Seven grey bars 4 high, each with its "0".
  auto* chart = widget<StatsChart>(window, QStringLiteral("stats_chart"));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->counts(), std::vector<qint64>(7, 0));
  EXPECT_EQ(chart->width(), 440 - 24 - 24);
  const QImage image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor background = resolve(theme::window_bg());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(at(image, bar_left(i) + 3, 126), kLine);
    EXPECT_EQ(at(image, bar_left(i) + 3, 125), background);
    EXPECT_NEAR(ink_middle(image, bar_left(i), 0, 126, background), 116, 1.5);
  }
}

TEST_F(StatsWindowTest, TotalTagsAndDays) {
  start();
  // Counts: 想法 3, then 工作 and 待办 with 2 each in the store's order
  // (byte order: 工作 before 待办, though 待办 came first), then a tag that
  // left the tag list. Trashed notes count nowhere.
  note_on(0, QStringLiteral("待办"));
  note_on(2, QStringLiteral("待办"));
  note_on(0, QStringLiteral("想法"));
  note_on(0, QStringLiteral("想法"));
  note_on(9, QStringLiteral("想法"));
  note_on(6, QStringLiteral("工作"));
  note_on(30, QStringLiteral("工作"));
  note_on(1, QStringLiteral("旧标签"));
  app->repo().delete_note(note_on(0, QStringLiteral("旧标签")));
  app->repo().delete_note(note_on(0, QStringLiteral("旧标签")));
  app->repo().delete_note(note_on(3, QStringLiteral("随手")));

  StatsWindow* window = open();
  EXPECT_EQ(widget<QLabel>(window, QStringLiteral("total_label"))->text(), QStringLiteral("8"));
  EXPECT_FALSE(widget<QLabel>(window, QStringLiteral("no_tags_label")));

  const std::vector<TagRow> rows = tag_rows(window);
  const QStringList order = {"想法", "工作", "待办", "旧标签"};
  const std::vector<int> counts = {3, 2, 2, 1};
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(order[qsizetype(i)].toStdString());
    EXPECT_EQ(rows[i].tag, order[qsizetype(i)]);
    EXPECT_EQ(rows[i].name, order[qsizetype(i)]);
    EXPECT_EQ(rows[i].dot, QStringLiteral("●"));
    EXPECT_EQ(rows[i].dot_color, QColor(tag_color(order[qsizetype(i)])));
    EXPECT_EQ(rows[i].count, QStringLiteral("%1 条").arg(counts[i]));
    EXPECT_EQ(rows[i].value, counts[i]);
    EXPECT_EQ(rows[i].maximum, 3);
  }

  // The largest tag's bar is full in its colour; a third of it leaves the
  // track showing at the right end.
  auto bars = all_named<QProgressBar>(window, "tag_share_bar");
  const QImage full = bars[0]->grab().toImage();
  const QImage part = bars[3]->grab().toImage();
  EXPECT_EQ(full.pixelColor(full.width() - 4, 3), QColor(tag_color(order[0])));
  EXPECT_EQ(full.pixelColor(3, 3), QColor(tag_color(order[0])));
  EXPECT_EQ(part.pixelColor(3, 3), QColor(tag_color(order[3])));
  EXPECT_EQ(part.pixelColor(part.width() - 4, 3), resolve(ColorPair("gray85", "gray25")));

  auto* chart = widget<StatsChart>(window, QStringLiteral("stats_chart"));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->counts(), (std::vector<qint64>{1, 0, 0, 0, 1, 1, 3}));
  // The window fits its content without scrolling.
  EXPECT_FALSE(widget<QScrollArea>(window, QStringLiteral("stats_scroll"))->verticalScrollBar()->isVisible());
}

// More tags than the window has room for scroll instead of pushing the
// chart out of reach.
TEST_F(StatsWindowTest, ManyTagsScroll) {
  start();
  for (int i = 0; i < 12; ++i) note_on(0, QStringLiteral("标签%1").arg(i));
  StatsWindow* window = open();
  EXPECT_EQ(tag_rows(window).size(), 12u);
  auto* area = widget<QScrollArea>(window, QStringLiteral("stats_scroll"));
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  auto* chart = widget<StatsChart>(window, QStringLiteral("stats_chart"));
  const QRect in_view(chart->mapTo(area->viewport(), QPoint(0, 0)), chart->size());
  EXPECT_TRUE(area->viewport()->rect().contains(in_view));
}

}  // namespace
}  // namespace kwillo::test
