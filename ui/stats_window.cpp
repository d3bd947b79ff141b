/*
 * Builds the statistics dialog in one go. The constructor reads the total, the tag counts and
 * seven daily counts from the repository and passes them to add_total, add_tag_rows and
 * _draw_chart. Each of these appends to rows_, the column inside the scroll area, so rows_ has to
 * be set before they run, and the order of the calls is the order on screen.
 */
#include "ui/stats_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

#include "app/constants.h"
#include "app/window_util.h"
#include "store/note_repo.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/note_format.h"
#include "ui/stats_chart.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

// A thin bar in the tag's colour on a grey track; value count of maximum max.
QProgressBar* share_bar(qint64 count, qint64 max, const QString& color) {
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("tag_share_bar"));
  // The range decides the scale: count 2 of max 5 fills 40 percent of the track. max has to be
  // above 0, because a QProgressBar with the range 0 to 0 shows a busy indicator instead of a
  // share. Both values are narrowed to int, the type QProgressBar works with.
  bar->setRange(0, int(max));
  bar->setValue(int(count));
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; }"
                                    "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
                         .arg(css(ColorPair("gray85", "gray25")), color));
  return bar;
}

}  // namespace

// In the body, repo means the parameter, which hides the member of the same name; both refer to
// the same NoteRepo.
StatsWindow::StatsWindow(App& master, NoteRepo& repo) : QDialog(&master), repo(repo) {
  setObjectName(QStringLiteral("stats_window"));
  // Qt deletes the dialog after it closes, so it has to be created with new, never on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("数据统计"), 440, 620);

  // Everything is read once, before anything is built.
  const qint64 total = repo.get_total_count();
  const auto tag_counts = repo.get_tag_counts();
  // Seven days match the heading below and the width of the chart's guide lines, which span seven
  // steps.
  const std::vector<qint64> daily = repo.get_daily_counts(7);

  // With many tags the rows outgrow the window; they scroll then instead of
  // pushing the chart out of sight.
  QScrollArea* area = transparent_scroll_area(QStringLiteral("stats_scroll"));
  rows_ = scroll_column(area, QStringLiteral("stats_content"));
  tight(new QVBoxLayout(this))->addWidget(area);

  rows_->addLayout(
      padded(text_label(QStringLiteral("数据统计"), QStringLiteral("stats_title"), ui_font(18, true)),
             {24, 20, 24, 16}, Qt::AlignLeft));
  add_total(total);
  rows_->addLayout(
      padded(text_label(QStringLiteral("标签分布"), QStringLiteral("tags_heading"), ui_font(14, true)),
             {24, 20, 24, 10}, Qt::AlignLeft));
  add_tag_rows(tag_counts);
  rows_->addLayout(
      padded(text_label(QStringLiteral("最近 7 天"), QStringLiteral("days_heading"), ui_font(14, true)),
             {24, 20, 24, 8}, Qt::AlignLeft));
  _draw_chart(daily);
}

void StatsWindow::add_total(qint64 total) {
  auto* card = new RoundedFrame(14, PRIMARY);
  card->setObjectName(QStringLiteral("total_card"));
  auto* lines = tight(new QVBoxLayout(card));
  lines->addLayout(padded(text_label(QString::number(total), QStringLiteral("total_label"), ui_font(36, true),
                                     QStringLiteral("#FFFFFF")),
                          {0, 20, 0, 0}, Qt::AlignHCenter));
  lines->addLayout(padded(text_label(QStringLiteral("条笔记"), QStringLiteral("total_unit_label"),
                                     ui_font(12), QStringLiteral("#E0F2F1")),
                          {0, 2, 0, 20}, Qt::AlignHCenter));
  rows_->addLayout(padded(card, {24, 0, 24, 0}));
}

void StatsWindow::add_tag_rows(const std::vector<std::pair<QString, qint64>>& tag_counts) {
  // An empty list gets a placeholder line and returns here, because front() below needs at least
  // one element.
  if (tag_counts.empty()) {
    rows_->addLayout(padded(
        text_label(QStringLiteral("还没有笔记"), QStringLiteral("no_tags_label"), ui_font(12), "gray50"),
        {24, 0, 24, 0}, Qt::AlignLeft));
    return;
  }
  // Largest first; equal counts keep the store's order.
  auto ordered = tag_counts;
  // The sort works on a copy, as the parameter is const. Counts a = 2, b = 5, c = 2 come out as b,
  // a, c.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // After the sort the first entry holds the largest count. It is the common maximum of the bars,
  // so the top tag fills its whole track.
  const qint64 max = ordered.front().second;

  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("tag_rows"));
  auto* column = tight(new QVBoxLayout(frame));
  for (const auto& [tag, count] : ordered) {
    const QString color = tag_color(tag);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tag_row"));
    // The rows share one object name; the property tells which tag a row stands for.
    row->setProperty("tag", tag);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Only the name column takes spare width. The dot and the count keep their natural size, and
    // the elided name is what gives way in a narrow window.
    grid->setColumnStretch(1, 1);
    grid->addLayout(
        padded(text_label(QStringLiteral("●"), QStringLiteral("tag_dot"), ui_font(12), color), {0, 0, 8, 0}),
        0, 0);
    grid->addWidget(elided_text_label(tag, QStringLiteral("tag_name"), ui_font(12)), 0, 1);
    grid->addLayout(padded(text_label(QStringLiteral("%1 条").arg(count), QStringLiteral("tag_count"),
                                      ui_font(12), "gray50"),
                           {8, 0, 0, 0}),
                    0, 2);
    // The bar sits in the second grid line and spans all three columns, under the dot, the name
    // and the count.
    grid->addLayout(padded(share_bar(count, max, color), {0, 5, 0, 0}), 1, 0, 1, 3);
    column->addLayout(padded(row, {0, 5, 0, 5}));
  }
  rows_->addLayout(padded(frame, {24, 0, 24, 0}));
}

void StatsWindow::_draw_chart(const std::vector<qint64>& counts) {
  // StatsChart takes its vector by value, so the chart has its own copy and counts need not
  // outlive this call.
  rows_->addLayout(padded(new StatsChart(counts), {24, 0, 24, 0}));
  // The margin below the chart is the first to give way when the content is
  // a little taller than the window, so that no scroll bar comes for it.
  rows_->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Preferred));
}

}  // namespace kwillo
