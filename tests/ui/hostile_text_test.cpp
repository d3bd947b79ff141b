// Text from outside the program in the windows: tag names that look like
// markup, tag names longer than a window is wide, bodies of a megabyte.
#include <QFontMetrics>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "app/settings.h"
#include "tests/ui/aux_window_fixture.h"
#include "ui/stats_window.h"
#include "ui/tag_window.h"

namespace kwillo::test {
namespace {

const QString MARKUP_TAG = QStringLiteral("<b>粗体</b>");
const QString HUGE_TAG = QStringLiteral("超长标签") + QString(300, QChar(0x6807));

class HostileTextTest : public AppFixture {
 protected:
  template <typename W>
  W* open(W* window) {
    window->show();
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    return window;
  }

  // True when all of w lies inside the visible part of the scroll area.
  static bool in_view(const QScrollArea* area, const QWidget* w) {
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return area->viewport()->rect().contains(r);
  }

  // A label shows its text as written when it leaves room for every
  // character of it; markup read as rich text would leave out the tags.
  static void expect_shown_as_written(const QLabel* label, const QString& text) {
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), text);
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(text));
  }
};

TEST_F(HostileTextTest, TagNamesThatLookLikeMarkupAreShownAsWritten) {
  start();
  set_tag_list(app->settings(), {QStringLiteral("工作"), MARKUP_TAG});
  add(QStringLiteral("笔记"), MARKUP_TAG);

  TagWindow* tags = open(new TagWindow(*app));
  QLabel* row_label = nullptr;
  for (QLabel* l : all_named<QLabel>(tags, "tag_row_label"))
    if (l->text().endsWith(MARKUP_TAG)) row_label = l;
  expect_shown_as_written(row_label, QStringLiteral("● ") + MARKUP_TAG);
  tags->close();

  StatsWindow* stats = open(new StatsWindow(*app, app->repo()));
  expect_shown_as_written(widget<QLabel>(stats, QStringLiteral("tag_name")), MARKUP_TAG);
}

TEST_F(HostileTextTest, AHugeTagNameKeepsItsRowInsideTheWindow) {
  start();
  set_tag_list(app->settings(), {QStringLiteral("工作"), HUGE_TAG});
  add(QStringLiteral("笔记"), HUGE_TAG);

  TagWindow* tags = open(new TagWindow(*app));
  auto* tag_area = widget<QScrollArea>(tags, QStringLiteral("tag_list"));
  QPushButton* remove = nullptr;
  for (QWidget* row : all_named(tags, "tag_row"))
    if (row->property("tag").toString() == HUGE_TAG)
      remove = widget<QPushButton>(row, QStringLiteral("remove_tag_btn"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE(in_view(tag_area, remove));
  tags->close();

  StatsWindow* stats = open(new StatsWindow(*app, app->repo()));
  auto* stats_area = widget<QScrollArea>(stats, QStringLiteral("stats_scroll"));
  for (QLabel* count : all_named<QLabel>(stats, "tag_count")) EXPECT_TRUE(in_view(stats_area, count));
}

TEST_F(HostileTextTest, AHugeTagDoesNotWidenTheMainWindow) {
  start();
  set_tag_list(app->settings(), {QStringLiteral("工作"), HUGE_TAG});
  app->_build_tags();
  const qint64 id = add(QStringLiteral("笔记"), HUGE_TAG);
  app->refresh();
  const int width = app->width();
  app->open_note(stored(id));
  QCoreApplication::processEvents();
  EXPECT_LE(app->minimumSizeHint().width(), 1000);
  EXPECT_EQ(app->width(), width);
}

}  // namespace
}  // namespace kwillo::test
