// The main window's left pane: list batches, cards, card menu, tag bar,
// search and account area.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/constants.h"
#include "app/settings.h"
#include "store/codec.h"
#include "store/database.h"
#include "tests/ui/app_fixture.h"
#include "ui/note_format.h"
#include "ui/theme.h"

namespace kwillo::test {
namespace {

// Works the main window's left pane with clicks, keys, menus and timer ticks, and compares what
// the cards, tag bar and account area then show. Notes go into the database first and reach the
// list through a refresh or a change of filter. Cards are rows of one list view and not widgets,
// so tests read them as NoteCard values and click at points of the viewport. Note times are set
// relative to the test clock, which fixes the order of the cards. Two free tests at the end cover
// the time texts and the tag colours.
class NoteListTest : public AppFixture {
 protected:
  // Bodies "note 00" .. "note NN", newest last.
  void add_numbered(int n) {
    // One sync per insert is what makes a thousand inserts slow; this
    // throw-away database needs none.
    app->repo().database().exec("PRAGMA synchronous = OFF");
    // Times lie one minute apart: with n = 65, "note 00" is 65 minutes old and "note 64" one
    // minute, so "note 64" comes first in the list. Numbers are padded to two digits; from 100 on
    // they have three.
    for (int i = 0; i < n; ++i)
      add(QStringLiteral("note %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("工作"), false,
          std::nullopt, clock_.now() - (n - i) * 60'000);
  }

  // Hidden labels are left out, so an empty result means that no such text is in sight, whether or
  // not the label exists.
  QStringList visible_label_texts(const QString& name) const {
    QStringList out;
    for (QWidget* item : internal().list_items())
      if (auto* label = qobject_cast<QLabel*>(item);
          label && label->objectName() == name && label->isVisible())
        out << label->text();
    return out;
  }

  // Separators become "---", so one comparison covers the entries, their order and their grouping.
  QStringList menu_entries(QMenu* menu) const {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
  }

  // The match is exact, emoji included, and the result is null when no entry has that text.
  QAction* menu_action(QMenu* menu, const QString& text) const {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

// The first batch within refresh, then one larger batch per timer tick
// (rows cost no widgets).
TEST_F(NoteListTest, NotesAppearInBatches) {
  start();
  // Five notes more than two batches, so the list needs exactly two further ticks and the last
  // batch is a partial one.
  const int n = int(FIRST_BATCH + LATER_BATCH + 5);
  add_numbered(n);
  // Must come before the refresh, which starts the batches; from here on they run only when the
  // test calls step().
  hold_batches();
  app->refresh();
  EXPECT_EQ(cards().size(), FIRST_BATCH);
  ASSERT_TRUE(step());
  EXPECT_EQ(cards().size(), FIRST_BATCH + LATER_BATCH);
  ASSERT_TRUE(step());
  EXPECT_EQ(cards().size(), size_t(n));
  // False means that nothing is pending: a finished list schedules no further batch.
  EXPECT_FALSE(step());
  const QStringList texts = card_texts();
  EXPECT_EQ(texts.first(), QStringLiteral("note %1").arg(n - 1, 2, 10, QLatin1Char('0')));
  EXPECT_EQ(texts.last(), QStringLiteral("note 00"));
}

TEST_F(NoteListTest, TimerDrawsTheRestOfTheList) {
  start();
  add_numbered(65);
  app->refresh();
  // No events run between the refresh and this check, so the timer cannot have added any of the
  // other 35 cards yet.
  EXPECT_EQ(cards().size(), 30u);
  EXPECT_TRUE(wait_until([&] { return cards().size() == 65u; }));
}

// At start the list reads only its first cards; the rest follows its first
// paint.
TEST_F(NoteListTest, AtStartTheFirstCardsThenTheRest) {
  {
    // This repository lives in its own block, so it is gone before the window opens the same
    // database. The notes have to exist before the window is built, as its constructor reads the
    // first batch.
    NoteRepo repo;
    repo.database().exec("PRAGMA synchronous = OFF");
    for (int i = 0; i < 65; ++i)
      repo.insert(QStringLiteral("note %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("工作"),
                  std::nullopt, clock_.now() - (65 - i) * 60'000);
  }
  app = std::make_unique<App>();
  EXPECT_EQ(cards().size(), FIRST_BATCH);
  // The rest is tied to the first paint, so the count stays at one batch until show() and the
  // event loop have run.
  EXPECT_FALSE(internal().list_painted());
  app->show();
  EXPECT_TRUE(wait_until([&] { return cards().size() == 65u; }));
  EXPECT_EQ(card_texts().first(), QStringLiteral("note 64"));
  EXPECT_EQ(card_texts().last(), QStringLiteral("note 00"));
}

// A refresh leaves a batch pending, then six typed characters rebuild the list six times. Run
// afterwards, the outdated batches must not add cards to the filtered list.
TEST_F(NoteListTest, TypingInTheSearchBoxStopsTheOlderDrawing) {
  start();
  add_numbered(65);
  hold_batches();
  app->refresh();
  ASSERT_EQ(pending_batches(), 1u);
  // Every change of the text rebuilds the list; each rebuild leaves its own batch.
  QTest::keyClicks(search_entry(), QStringLiteral("note 6"));
  EXPECT_EQ(internal().search_text(), QStringLiteral("note 6"));
  run_all_batches();
  // Of the 65 notes, 60 to 64 contain "note 6"; "note 06" does not, because of its zero.
  EXPECT_EQ(card_texts(), (QStringList{"note 64", "note 63", "note 62", "note 61", "note 60"}));
}

TEST_F(NoteListTest, EmptyListTexts) {
  // An empty database, a tag without notes and a search without hits lead to the same two texts.
  auto expect_empty_texts = [&] {
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(visible_label_texts(QStringLiteral("empty_title")), QStringList{QStringLiteral("还没有笔记")});
    EXPECT_EQ(visible_label_texts(QStringLiteral("empty_hint")),
              QStringList{QStringLiteral("点右下角 ＋ 开始记录")});
  };
  start();
  {
    SCOPED_TRACE("empty database");
    expect_empty_texts();
  }
  add(QStringLiteral("工作笔记"), QStringLiteral("工作"));
  app->refresh();
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_TRUE(visible_label_texts(QStringLiteral("empty_title")).isEmpty());
  {
    SCOPED_TRACE("empty tag");
    internal()._select_tag(QStringLiteral("待办"));
    expect_empty_texts();
  }
  {
    SCOPED_TRACE("search without hits");
    internal()._select_tag(ALL_TAGS);
    search_entry()->setText(QStringLiteral("没有"));
    QTest::keyRelease(search_entry(), Qt::Key_End);
    expect_empty_texts();
  }
}

TEST_F(NoteListTest, CardTexts) {
  start();
  const QString hundred = QString(100, QChar(u'字'));
  // Replaces 70 null characters with an emoji of two UTF-16 units each, giving 140 units for 70
  // visible characters.
  const QString emoji = QString(70, QChar()).replace(QChar(), QStringLiteral("😀"));
  add(QStringLiteral("第一行\n第二行\n第三行"), QStringLiteral("想法"), false, std::nullopt,
      clock_.now() - 3000);
  add(hundred, QStringLiteral("想法"), false, std::nullopt, clock_.now() - 2000);
  add(emoji, QStringLiteral("想法"), false, std::nullopt, clock_.now() - 1000);
  // Older than the other three notes, so it can come first only because it is pinned.
  add(QStringLiteral("秘密"), QStringLiteral("随手"), true, sha256(QStringLiteral("pw")),
      clock_.now() - 120'000);
  app->refresh();
  // Cards cut after 60 characters, not 60 UTF-16 units: 60 emoji are 120 units, hence left(120),
  // while the Chinese text gives left(60). Line breaks become spaces, and a locked note shows a
  // fixed text in place of its content.
  EXPECT_EQ(card_texts(), (QStringList{QStringLiteral("📌 🔒 内容已锁定"), emoji.left(120), hundred.left(60),
                                       QStringLiteral("第一行 第二行 第三行")}));
  const NoteCard locked = cards().front();
  EXPECT_EQ(locked.tag_text(), QStringLiteral("随手"));
  EXPECT_EQ(locked.time_text(), QStringLiteral("2分钟前"));
  EXPECT_EQ(locked.content_color(), named_color("gray30"));
  EXPECT_EQ(locked.tag_color(), named_color(tag_color(QStringLiteral("随手"))));
  EXPECT_EQ(locked.time_color(), named_color("gray50"));
  EXPECT_EQ(cards()[1].content_color(), named_color("gray10"));
  EXPECT_FALSE(locked.selected());
  EXPECT_EQ(locked.fill_color(), named_color("white"));
}

TEST_F(NoteListTest, CardMenuEntries) {
  start();
  const qint64 both = add(QStringLiteral("秘密"), QStringLiteral("随手"), true, sha256(QStringLiteral("pw")));
  const qint64 plain = add(QStringLiteral("普通"), QStringLiteral("工作"));
  app->refresh();
  // The caller owns the menu that build_card_menu() returns, hence the unique_ptr.
  std::unique_ptr<QMenu> locked(internal().build_card_menu(stored(both)));
  // A locked note offers neither copying nor export, which would give out its content without the
  // password. The pin entry names the change it makes, so a pinned note reads "取消置顶".
  EXPECT_EQ(menu_entries(locked.get()), (QStringList{"🔒 解锁查看", "取消置顶", "---", "删除"}));
  std::unique_ptr<QMenu> open(internal().build_card_menu(stored(plain)));
  EXPECT_EQ(menu_entries(open.get()), (QStringList{"打开", "复制内容", "导出", "置顶", "---", "删除"}));
  EXPECT_FALSE(open->isTearOffEnabled());
  EXPECT_EQ(open->font().pointSize(), 10);
}

TEST_F(NoteListTest, CardMenuActions) {
  start();
  const qint64 older =
      add(QStringLiteral("旧的\n第二行"), QStringLiteral("工作"), false, std::nullopt, clock_.now() - 5000);
  const qint64 newer = add(QStringLiteral("新的"));
  app->refresh();
  ASSERT_EQ(card_texts().first(), QStringLiteral("新的"));

  // A menu is built from the note as stored at that moment, so the test builds a new one for each
  // action.
  std::unique_ptr<QMenu> menu(internal().build_card_menu(stored(older)));
  menu_action(menu.get(), QStringLiteral("置顶"))->trigger();
  // The older note moves to the top without a refresh by the test; the menu action redraws the
  // list itself.
  EXPECT_EQ(card_texts().first(), QStringLiteral("📌 旧的 第二行"));
  EXPECT_TRUE(stored(older).pinned());

  menu.reset(internal().build_card_menu(stored(older)));
  menu_action(menu.get(), QStringLiteral("复制内容"))->trigger();
  // The clipboard gets the stored content with its line break, not the joined text of the card.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("旧的\n第二行"));

  menu.reset(internal().build_card_menu(stored(newer)));
  menu_action(menu.get(), QStringLiteral("打开"))->trigger();
  EXPECT_EQ(app->editing_id(), newer);
  EXPECT_TRUE(prompts_.records().empty());
}

TEST_F(NoteListTest, DeleteFromTheMenu) {
  start();
  const qint64 open = add(QStringLiteral("打开的"));
  const qint64 other = add(QStringLiteral("另一条"));
  app->open_note(stored(open));
  type_text(editor_text(), QStringLiteral("未保存"));
  ASSERT_TRUE(app->dirty());

  // "No" is the default answer, so confirming the box without a choice deletes nothing.
  const PromptRecord question{PromptKind::Question,
                              QStringLiteral("删除笔记"),
                              QStringLiteral("确定删除这条笔记？删除后可到回收站恢复。"),
                              {},
                              DefaultAnswer::No};
  std::unique_ptr<QMenu> menu(internal().build_card_menu(stored(other)));
  // The answer has to be queued before the trigger, since the question is asked while the action
  // runs.
  prompts_.no();
  menu_action(menu.get(), QStringLiteral("删除"))->trigger();
  EXPECT_TRUE(app->repo().get_by_id(other).has_value());

  // Deleting the open note drops its unsaved edits without a second question.
  menu.reset(internal().build_card_menu(stored(open)));
  prompts_.yes();
  menu_action(menu.get(), QStringLiteral("删除"))->trigger();
  // Exactly two questions, one per delete action: a further one about unsaved edits would show up
  // here as a third record.
  EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{question, question}));
  // A deleted note is no longer found by its id but is listed among the deleted ones, from where
  // it can be restored.
  EXPECT_FALSE(app->repo().get_by_id(open).has_value());
  EXPECT_EQ(app->repo().get_deleted().size(), 1u);
  EXPECT_FALSE(editor_text());
  EXPECT_FALSE(app->editing_id());
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("另一条")});
}

// Left clicks open the note, right clicks show its menu at once (no nested
// wait); the time text takes neither.
TEST_F(NoteListTest, ClickTargetsOfACard) {
  start();
  const qint64 id = add(QStringLiteral("点我"));
  app->refresh();
  struct Case {
    const char* name;
    // Computes the point from the card's own rectangles, so the cases hold when fonts or sizes
    // change.
    QPoint (*at)(const NoteCard&);
    bool opens;
  };
  const Case cases[] = {
      {"frame", [](const NoteCard&) { return QPoint(6, 3); }, true},
      {"content", [](const NoteCard& c) { return c.content_rect().center(); }, true},
      {"meta row",
       [](const NoteCard& c) {
         // Halfway between the end of the tag and the start of the time, which is the empty part
         // of that row.
         return QPoint((c.tag_rect().right() + c.time_rect().left()) / 2, c.meta_rect().center().y());
       },
       true},
      {"tag", [](const NoteCard& c) { return c.tag_rect().center(); }, true},
      {"time", [](const NoteCard& c) { return c.time_rect().center(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the editor, so an id found after the click comes from this click and not from an
    // earlier case.
    internal()._show_editor_placeholder();
    click_card(id, Qt::LeftButton, c.at(*card_of(id)));
    EXPECT_EQ(app->editing_id().has_value(), c.opens);
    internal()._show_editor_placeholder();
    click_card(id, Qt::RightButton, c.at(*card_of(id)));
    bool menu_shown = false;
    // Menus of earlier cases may still exist as hidden children of the window, so only a visible
    // one counts.
    for (QMenu* m : app->findChildren<QMenu*>(QStringLiteral("card_menu")))
      if (m->isVisible()) {
        menu_shown = true;
        m->close();
      }
    EXPECT_EQ(menu_shown, c.opens);
  }
}

TEST_F(NoteListTest, HighlightFollowsTheEditor) {
  start();
  const qint64 a =
      add(QStringLiteral("甲"), QStringLiteral("工作"), false, std::nullopt, clock_.now() - 1000);
  const qint64 b = add(QStringLiteral("乙"));
  app->refresh();
  click_card(a, Qt::LeftButton, card_of(a)->content_rect().center());
  EXPECT_TRUE(card_of(a)->selected());
  EXPECT_FALSE(card_of(b)->selected());
  // A selected card swaps all its colours: the fill becomes the primary colour, and the tag turns
  // white instead of keeping its palette colour.
  EXPECT_EQ(card_of(a)->fill_color(), named_color(PRIMARY));
  EXPECT_EQ(card_of(a)->content_color(), named_color("white"));
  EXPECT_EQ(card_of(a)->tag_color(), named_color("#FFFFFF"));
  EXPECT_EQ(card_of(a)->time_color(), named_color("gray70"));
  click_card(b, Qt::LeftButton, card_of(b)->content_rect().center());
  // Opening another note takes the highlight off the first one, so the two are never marked
  // together.
  EXPECT_FALSE(card_of(a)->selected());
  EXPECT_TRUE(card_of(b)->selected());
}

TEST_F(NoteListTest, TagBar) {
  start();
  add(QStringLiteral("工作的"), QStringLiteral("工作"));
  add(QStringLiteral("想法的"), QStringLiteral("想法"));
  app->refresh();
  // A star marks a selected button, so one list comparison checks both the names and the
  // highlight.
  auto texts = [&] {
    QStringList out;
    for (QPushButton* b : tag_buttons()) out << b->text() + (b->property("selected").toBool() ? "*" : "");
    return out;
  };
  EXPECT_EQ(texts(), (QStringList{"全部*", "工作", "想法", "待办", "随手"}));
  // Both notes contain this character, so the narrowing that follows comes from the tag alone,
  // while the search text stays in force.
  search_entry()->setText(QStringLiteral("的"));
  QTest::keyRelease(search_entry(), Qt::Key_Shift);
  // Index 0 is the button for all notes, so index 2 is the second tag of the list, "想法".
  QTest::mouseClick(tag_buttons()[2], Qt::LeftButton);
  EXPECT_EQ(internal().current_tag(), QStringLiteral("想法"));
  EXPECT_EQ(texts(), (QStringList{"全部", "工作", "想法*", "待办", "随手"}));
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("想法的")});
  EXPECT_EQ(internal().search_text(), QStringLiteral("的"));

  // A tag that left the list keeps filtering, with nothing highlighted.
  set_tag_list(app->settings(), {QStringLiteral("工作"), QStringLiteral("全部")});
  app->_build_tags();
  EXPECT_EQ(texts(), (QStringList{"全部", "工作", "全部"}));
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("想法的")});
  QTest::mouseClick(tag_buttons()[2], Qt::LeftButton);
  // The user's own tag has the same name as the entry for all notes. Choosing it sets the same
  // filter, so both buttons are highlighted and both notes appear.
  EXPECT_EQ(texts(), (QStringList{"全部*", "工作", "全部*"}));
  EXPECT_EQ(card_texts().size(), 2);
}

// The list keeps its place through a refresh under the same filter; a new
// search text or tag starts at the top.
TEST_F(NoteListTest, KeepsItsPlace) {
  start();
  add_numbered(200);
  app->refresh();
  // The scroll range grows with the rows, so the bottom is taken only after every batch has been
  // drawn.
  ASSERT_TRUE(wait_until([&] { return cards().size() == 200u; }));
  QScrollBar* bar = list_view()->verticalScrollBar();
  bar->setValue(bar->maximum());
  const int bottom = bar->value();
  ASSERT_GT(bottom, 0);
  // Gives the id of the note under a viewport point, or -1 where there is no row.
  auto note_at = [&](const QPoint& at) -> qint64 {
    const int row = list_view()->row_at(at);
    return row < 0 ? -1 : list_view()->model()->note(row).id;
  };
  // A card far down, fully in sight.
  const int far_row = list_view()->last_visible_row() - 1;
  const qint64 far = list_view()->model()->note(far_row).id;
  // A fixed point of the viewport that the later blocks reuse. They build on each other in order:
  // each starts from the scroll position, open note and card order the previous one left.
  const QPoint at = card_point(far, QPoint(40, 15));
  {
    SCOPED_TRACE("open by a click");
    QTest::mouseClick(list_view()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(app->editing_id(), far);
    EXPECT_EQ(bar->value(), bottom);
    EXPECT_EQ(note_at(at), far);
    EXPECT_TRUE(card_of(far)->selected());
  }
  {
    SCOPED_TRACE("a double click opens the card it is made on");
    const qint64 other = list_view()->model()->note(far_row - 3).id;
    const QPoint other_at = card_point(other, QPoint(40, 15));
    QTest::mouseDClick(list_view()->viewport(), Qt::LeftButton, {}, other_at);
    EXPECT_EQ(app->editing_id(), other);
    EXPECT_EQ(bar->value(), bottom);
    EXPECT_EQ(note_at(other_at), other);
    // Reopens the first note, since the following blocks edit, pin and lock it.
    QTest::mouseClick(list_view()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(app->editing_id(), far);
  }
  {
    SCOPED_TRACE("save");
    // A note opens with the cursor at its start; moving it puts the new character after the old
    // text.
    editor_text()->moveCursor(QTextCursor::End);
    type_text(editor_text(), QStringLiteral("改"));
    app->save_note();
    EXPECT_EQ(bar->value(), bottom);
    EXPECT_EQ(note_at(at), far);
  }
  {
    SCOPED_TRACE("a new note above moves every card a row down; the one under the pointer stays");
    add(QStringLiteral("新的"));
    app->refresh();
    // The new note takes the first row and pushes the others down by one row pitch. The bar moves
    // by the same amount, so the pointer stays over the same card.
    EXPECT_EQ(bar->value(), bottom + NoteListView::row_pitch());
    EXPECT_EQ(note_at(at), far);
  }
  {
    SCOPED_TRACE("pin and lock the card under the pointer");
    // Pinning sends the card to the top of the list. The view does not follow it, so another card
    // comes to lie under the pointer, and that one must stay there through locking and saving.
    const int before = bar->value();
    std::unique_ptr<QMenu> menu(internal().build_card_menu(stored(far)));
    menu_action(menu.get(), QStringLiteral("置顶"))->trigger();
    EXPECT_EQ(card_texts().first(), QStringLiteral("📌 ") + stored(far).content);
    EXPECT_EQ(bar->value(), before);
    const qint64 under = note_at(at);
    ASSERT_NE(under, -1);
    // The answer is queued first; toggle_lock() then acts on the open note, which is the one just
    // pinned.
    prompts_.password(QStringLiteral("pw"));
    internal().toggle_lock();
    app->save_note();
    EXPECT_EQ(bar->value(), before);
    EXPECT_EQ(note_at(at), under);
  }
  {
    SCOPED_TRACE("delete the card under the pointer");
    const int before = bar->value();
    const qint64 under = note_at(at);
    std::unique_ptr<QMenu> menu(internal().build_card_menu(stored(under)));
    prompts_.yes();
    menu_action(menu.get(), QStringLiteral("删除"))->trigger();
    ASSERT_FALSE(app->repo().get_by_id(under));
    EXPECT_NE(note_at(at), under);
    // The list is one row shorter and the view is near its end, so the bar may have to give way by
    // up to one row pitch.
    EXPECT_GE(bar->value(), before - NoteListView::row_pitch());
  }
  {
    SCOPED_TRACE("a new search text starts at the top");
    // Matches notes 10 to 19 and 100 to 199, so the filtered list is still long enough to scroll
    // for the second half of this block.
    search_entry()->setText(QStringLiteral("note 1"));
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    search_entry()->clear();
    EXPECT_EQ(bar->value(), 0);
  }
  {
    SCOPED_TRACE("a new tag starts at the top");
    bar->setValue(bar->maximum());
    // The numbered notes carry this tag, so the list stays long; the bar returns to 0 because the
    // filter changed, not for want of rows.
    internal()._select_tag(QStringLiteral("工作"));
    EXPECT_EQ(bar->value(), 0);
  }
}

// The search follows every change of the box's text, not key releases: an
// input method's commit, paste, cut, undo and clearing send none.
TEST_F(NoteListTest, SearchFollowsEveryChangeOfTheText) {
  start();
  add(QStringLiteral("今天的会议"), QStringLiteral("工作"), false, std::nullopt, clock_.now() - 1000);
  add(QStringLiteral("买菜"));
  app->refresh();
  QLineEdit* box = search_entry();
  // The box has the focus, as it would while a user edits it.
  box->setFocus();
  struct Case {
    const char* name;
    std::function<void()> change;
    QString text;
    QStringList cards;
  };
  const QStringList both = {QStringLiteral("买菜"), QStringLiteral("今天的会议")};
  // The cases run as a chain on one box: undo brings back what the cut before it removed, and
  // clearing then removes it again. Changing their order changes the expected texts.
  const Case cases[] = {
      {"input method commit",
       [&] {
         // Carries the finished text in one event, without any key press or release.
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("会议"));
         QCoreApplication::sendEvent(box, &commit);
       },
       QStringLiteral("会议"), QStringList{QStringLiteral("今天的会议")}},
      {"cut", [&] { box->selectAll(), box->cut(); }, QString(), both},
      {"undo", [&] { box->undo(); }, QStringLiteral("会议"), QStringList{QStringLiteral("今天的会议")}},
      {"clearing", [&] { box->clear(); }, QString(), both},
      {"paste",
       [&] {
         QApplication::clipboard()->setText(QStringLiteral("买"));
         box->paste();
       },
       QStringLiteral("买"), QStringList{QStringLiteral("买菜")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(box->text(), c.text);
    EXPECT_EQ(internal().search_text(), c.text);
    // No events are processed after the change, so the list must already be filtered when the
    // box's text has changed.
    EXPECT_EQ(card_texts(), c.cards);
  }
}

// A "&" in a tag is shown as is, on the tag bar and the cards, and makes no
// keyboard shortcut; tags that mix Chinese and Latin letters are not cut
// where the card has room.
TEST_F(NoteListTest, TagsShownAsWritten) {
  start();
  const QStringList tags = {QStringLiteral("R&D"), QStringLiteral("项目A"), QStringLiteral("A项目"),
                            QStringLiteral("Qt开发"), QStringLiteral("随手")};
  set_tag_list(app->settings(), tags);
  app->_build_tags();
  for (const QString& tag : tags) add(tag + QStringLiteral("的笔记"), tag);
  app->refresh();
  for (QPushButton* b : tag_buttons()) {
    const QString tag = b->property("tag").toString();
    SCOPED_TRACE(tag.toStdString());
    // Qt reads a single "&" in a button text as a shortcut mark and "&&" as a plain "&". The
    // button therefore holds "R&&D", and the doubling is undone for the comparison.
    EXPECT_EQ(QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), tag);
    EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty());
  }
  // Had "R&D" been used unescaped, Alt+D would press that button and change the current tag.
  QTest::keyClick(app.get(), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(internal().current_tag(), ALL_TAGS);
  ASSERT_EQ(cards().size(), size_t(tags.size()));
  for (const NoteCard& card : cards()) {
    SCOPED_TRACE(card.tag_text().toStdString());
    // The shown text equals the full one only when nothing was cut off.
    EXPECT_EQ(card.shown_tag(), card.tag_text());
    EXPECT_EQ(card.shown_content(), card.content_text());
  }
}

// Emoji on the cards are drawn from a colour emoji font.
TEST_F(NoteListTest, EmojiOnCardsInColour) {
  start();
  const qint64 id = add(QStringLiteral("😀😀😀😀 ok"));
  app->refresh();
  const QImage image = list_view()->viewport()->grab().toImage();
  // The content rectangle is relative to its card, so it is moved by the card's position to match
  // the grabbed image.
  const QRect content = card_of(id)->content_rect().translated(list_view()->card_rect(row_of(id)).topLeft());
  int coloured = 0;
  for (int y = content.top(); y <= content.bottom(); ++y)
    for (int x = content.left(); x <= content.right(); ++x) {
      // The loop counts in logical pixels, while the image may be larger on a scaled display: at a
      // ratio of 2, point (10, 5) is pixel (20, 10).
      const QColor c = image.pixelColor(QPoint(x, y) * image.devicePixelRatio());
      // Grey and black text has little or no saturation and does not count; the value limit leaves
      // out near-black pixels, whose saturation says little.
      if (c.hsvSaturation() > 80 && c.value() > 60) ++coloured;
    }
  EXPECT_GT(coloured, 50);
}

// The tag bar keeps the chosen tag in view, and the wheel scrolls it sideways.
TEST_F(NoteListTest, TagBarScrolling) {
  start();
  QStringList tags;
  // Enough tags to make the bar wider than its viewport, which the assertion on the scroll maximum
  // confirms.
  for (int i = 0; i < 16; ++i) tags << QStringLiteral("标签名字%1").arg(i);
  set_tag_list(app->settings(), tags);
  app->_build_tags();
  auto* bar = find<QScrollArea>("tag_frame");
  ASSERT_TRUE(bar);
  QScrollBar* sideways = bar->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  // True only when the whole button lies in the visible part; a button cut at the edge does not
  // count.
  auto in_view = [&](QPushButton* b) {
    const QRect r(b->mapTo(bar->viewport(), QPoint(0, 0)), b->size());
    return bar->viewport()->rect().contains(r);
  };
  {
    SCOPED_TRACE("wheel");
    // One wheel notch downwards, given as a purely vertical turn; the bar has to translate it into
    // sideways movement.
    QWheelEvent turn(QPointF(20, 10), bar->viewport()->mapToGlobal(QPointF(20, 10)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar->viewport(), &turn);
    EXPECT_GT(sideways->value(), 0);
  }
  {
    SCOPED_TRACE("the chosen tag far right");
    sideways->setValue(sideways->maximum());
    QTest::mouseClick(tag_buttons().back(), Qt::LeftButton);
    EXPECT_EQ(internal().current_tag(), tags.back());
    // Removes widgets that are waiting for deletion, and the buttons are looked up anew after it.
    // The position is checked again after the event loop, since pending layout work could still
    // move the bar.
    drop_deleted_widgets();
    EXPECT_TRUE(in_view(tag_buttons().back()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(in_view(tag_buttons().back()));
  }
  {
    SCOPED_TRACE("chosen while out of view");
    sideways->setValue(0);
    internal()._select_tag(tags[tags.size() - 2]);
    // The button for all notes comes first, so tag i is button i + 1: with 16 tags, tags[14] is
    // button 15.
    EXPECT_TRUE(in_view(tag_buttons()[size_t(tags.size()) - 1]));
  }
}

TEST_F(NoteListTest, AccountArea) {
  start();
  EXPECT_EQ(status_label()->text(), QString());
  EXPECT_EQ(sync_btn()->text(), QStringLiteral("登录同步"));
  app->on_login(QStringLiteral("tok-123"), QStringLiteral("alice"));
  EXPECT_EQ(status_label()->text(), QStringLiteral("已登录 · alice"));
  EXPECT_EQ(sync_btn()->text(), QStringLiteral("同步"));
  // Reads the file itself, because the settings in memory do hold the token: the file keeps the
  // user name but leaves the token field empty.
  const SettingsRecord file =
      SettingsRecord::parse(read_file(data_.file(QStringLiteral("settings.json"))).toStdString());
  EXPECT_EQ(file["token"], "");
  EXPECT_EQ(file["username"], "alice");
  EXPECT_EQ(settings_string(app->settings(), "token"), QStringLiteral("tok-123"));
  app->on_logout();
  EXPECT_EQ(status_label()->text(), QString());
  EXPECT_EQ(sync_btn()->text(), QStringLiteral("登录同步"));
  EXPECT_EQ(settings_string(app->settings(), "username"), QString());
}

TEST_F(NoteListTest, ShortcutsAndLayout) {
  start();
  app->activateWindow();
  // Qt delivers shortcuts to the active window, so the key checks have to wait for the activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  EXPECT_EQ(app->windowTitle(), APP_NAME);
  EXPECT_EQ(app->size(), QSize(920, 680));
  EXPECT_EQ(app->minimumSize(), QSize(760, 520));
  EXPECT_EQ(app->findChild<QWidget*>(QStringLiteral("left_pane"))->width(), 340);
  EXPECT_EQ(search_entry()->placeholderText(), QStringLiteral("搜索笔记…"));

  QTest::keyClick(app.get(), Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(editor_text());
  editor_text()->setFocus();
  // Sent to the editor and not to the window, which shows that the shortcut also works while a
  // note is being edited.
  QTest::keyClick(editor_text(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(search_entry()->hasFocus());
  // The search shortcut took the focus; it goes back so that typing and saving again happen in the
  // editor.
  editor_text()->setFocus();
  QTest::keyClicks(editor_text(), QStringLiteral("abc"));
  QTest::keyClick(editor_text(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(app->repo().get_all().size(), 1u);
  EXPECT_EQ(app->repo().get_all().front().content, QStringLiteral("abc"));
}

TEST(FormatTime, Texts) {
  struct Case {
    qint64 now;
    qint64 ts;
    const char* expected;
  };
  // Built from local calendar fields, so the expected texts do not depend on the time zone of the
  // machine.
  const qint64 afternoon = local_ms(2024, 5, 17, 15, 30);
  // The rows sit on the borders: 59,999 ms is still "just now" and 60,000 ms one minute, 3,599,999
  // ms rounds down to 59 minutes, and a full hour switches to the time of day. "Today" goes by the
  // calendar day, so 23:00 seen at 00:30 shows a date although only 90 minutes have passed. An
  // earlier year is not written out.
  const Case cases[] = {
      {afternoon, afternoon - 59'999, "刚刚"},
      {afternoon, afternoon + 3'600'000, "刚刚"},  // a clock running ahead
      {afternoon, afternoon - 60'000, "1分钟前"},
      {afternoon, afternoon - 3'599'999, "59分钟前"},
      {afternoon, afternoon - 3'600'000, "今天 14:30"},
      {afternoon, local_ms(2024, 5, 17, 0, 5), "今天 00:05"},
      {afternoon, local_ms(2024, 5, 16, 15, 31), "05-16 15:31"},
      {local_ms(2024, 5, 18, 0, 30), local_ms(2024, 5, 17, 23, 0), "05-17 23:00"},
      {afternoon, local_ms(2023, 12, 1, 9, 7), "12-01 09:07"},
  };
  for (const Case& c : cases) {
    // format_time() takes only the note's time; the present comes from the clock in force, which
    // this object replaces for one pass of the loop.
    FixedClock clock(c.now);
    EXPECT_EQ(format_time(c.ts), QString::fromUtf8(c.expected)) << c.expected;
  }
}

TEST(TagColor, FromThePaletteAndStable) {
  QStringList palette;
  for (const char* c : TAG_PALETTE) palette << QString::fromLatin1(c);
  // Includes the empty tag, which also has to get a palette colour.
  for (const char* tag : {"工作", "想法", "", "x", "很长很长的标签名字"}) {
    const QString color = tag_color(QString::fromUtf8(tag));
    EXPECT_TRUE(palette.contains(color)) << tag;
    // A second call must give the same colour, or a tag would change its look between redraws.
    EXPECT_EQ(tag_color(QString::fromUtf8(tag)), color);
  }
}

}  // namespace
}  // namespace kwillo::test
