// The editor pane: saving, tags, guards, locks and the editor menu.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/constants.h"
#include "app/settings.h"
#include "store/codec.h"
#include "store/database.h"
#include "tests/ui/app_fixture.h"

namespace kwillo::test {
namespace {

// Each test scripts the answers first, because the prompts open and return inside the call that
// raises them, then drives the editor by clicks, keys or direct calls. What follows is checked in
// three places: the editor's own state, the row read back through stored(), and the prompts
// recorded since the last take(). Comparing the whole record list proves both that a question was
// asked and that no other one was. Answers must therefore be queued before the action, and records
// that do not matter taken out before the part under test.
const QString DISCARD = QStringLiteral("当前笔记有未保存的修改，确定放弃？");
const QString QUIT = QStringLiteral("当前笔记有未保存的修改，确定退出？");

// The main window's questions throw work away on yes: Enter answers no.
PromptRecord question(const QString& text) { return {PromptKind::Question, APP_NAME, text, {}, DefaultAnswer::No}; }
// The default answer is left unset, since only yes/no questions have one. The parent is not filled
// in either; tests that care about it check it separately.
PromptRecord password_prompt(const QString& prompt) {
  return {PromptKind::Password, QStringLiteral("解锁"), prompt, {}};
}
PromptRecord wrong_password() {
  return {PromptKind::Error, QStringLiteral("错误"), QStringLiteral("密码错误"), {}};
}

class EditorTest : public AppFixture {
 protected:
  void type(const QString& text) { type_text(editor_text(), text); }
  // A note opens with the cursor at its start; these tests type at its end.
  void to_end() { editor_text()->moveCursor(QTextCursor::End); }
  QString box() const { return internal().editor_content(); }
  // The first setPosition moves the anchor along with the cursor and the second leaves it behind,
  // so the range runs from `from` to `to`; equal values give an empty selection. textCursor()
  // returns a copy, so nothing changes in the box until setTextCursor.
  void select(int from, int to) {
    QTextCursor c = editor_text()->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    editor_text()->setTextCursor(c);
  }
};

TEST_F(EditorTest, NewNoteSavedAndHighlighted) {
  start();
  const qint64 pinned = add(QStringLiteral("置顶的"), QStringLiteral("工作"), true);
  // One hour (3,600,000 ms) older than the clock, so the note saved below has to sort between the
  // pinned note and this one.
  add(QStringLiteral("更早的"), QStringLiteral("工作"), false, std::nullopt, clock_.now() - 3'600'000);
  QTest::mouseClick(add_btn(), Qt::LeftButton);
  ASSERT_TRUE(editor_text());
  EXPECT_FALSE(app->editing_id());
  EXPECT_FALSE(delete_btn());
  EXPECT_EQ(tag_combo()->currentText(), QStringLiteral("随手"));
  EXPECT_EQ(lock_btn()->text(), QStringLiteral("🔒 锁定"));
  EXPECT_EQ(char_count_label()->text(), QString());

  type(QStringLiteral("  买菜 "));
  editor_text()->insertPlainText(QStringLiteral("😀 "));
  EXPECT_TRUE(app->dirty());
  // The count is taken from the stripped text, by whole characters: 买, 菜, the space between and 😀
  // make 4. Counting UTF-16 units would give 5, and counting the outer spaces 7.
  EXPECT_EQ(char_count_label()->text(), QStringLiteral("4 字"));
  QTest::mouseClick(save_btn(), Qt::LeftButton);

  // Saving is what gives a new note its id. The check is an ASSERT because the next line
  // dereferences it.
  ASSERT_TRUE(app->editing_id());
  const Note note = stored(*app->editing_id());
  EXPECT_EQ(note.content, QStringLiteral("买菜 😀"));
  EXPECT_EQ(note.tag, QStringLiteral("随手"));
  EXPECT_FALSE(note.locked());
  EXPECT_FALSE(app->dirty());
  EXPECT_EQ(box(), QStringLiteral("  买菜 😀 "));  // the box keeps what was typed
  EXPECT_FALSE(delete_btn());                     // until the note is opened again
  // The order shows that the card list was rebuilt by the save: the pinned note first although it
  // is not the newest, then the new note, then the older one.
  ASSERT_EQ(cards().size(), 3u);
  EXPECT_EQ(cards()[0].note().id, pinned);
  EXPECT_EQ(cards()[1].note().id, note.id);
  EXPECT_TRUE(cards()[1].selected());
  EXPECT_EQ(cards()[1].time_text(), QStringLiteral("刚刚"));
  EXPECT_TRUE(prompts_.records().empty());

  // The note is already the one being edited and nothing is unsaved, so it reopens without a
  // question, this time with a delete button.
  app->open_note(note);
  EXPECT_TRUE(delete_btn());
}

// Blank means any kind of white space: the bodies are an empty string, spaces, line breaks with a
// tab, and an ideographic space with a no-break space.
TEST_F(EditorTest, EmptyBodiesAreRefused) {
  start();
  for (const QString& body :
       {QString(), QStringLiteral("   "), QStringLiteral("\n \t\n"), QStringLiteral("\u3000\u00a0")}) {
    // The body refused in the previous round may still be in the box as an unsaved change, and
    // new_note() would then ask about it. The answer is queued only when that question will come.
    if (app->dirty()) prompts_.yes();
    app->new_note();
    // Drops the discard question, if there was one, so that the comparison after the save sees the
    // warning alone.
    prompts_.take();
    if (!body.isEmpty()) editor_text()->insertPlainText(body);
    const bool dirty_before = app->dirty();
    app->save_note();
    EXPECT_EQ(
        prompts_.take(),
        (std::vector<PromptRecord>{{PromptKind::Warning, APP_NAME, QStringLiteral("内容不能为空"), {}}}));
    // A refused save must leave everything as it was: the same dirty state, no id, and the typed
    // body still in the box.
    EXPECT_EQ(app->dirty(), dirty_before);
    EXPECT_FALSE(app->editing_id());
    EXPECT_EQ(box(), body);
  }
  EXPECT_TRUE(app->repo().get_all().empty());
}

TEST_F(EditorTest, BodyIsStoredStrippedButOtherwiseAsTyped) {
  start();
  const qint64 id = add(QStringLiteral("旧的"));
  app->open_note(stored(id));
  // Outer line breaks and spaces go when the note is stored, while the no-break space and the line
  // break inside stay. QPlainTextEdit::toPlainText() turns no-break spaces into ordinary ones, so
  // a body read that way would fail here.
  editor_text()->setPlainText(QStringLiteral("\n\n  新的\u00a0内容\n第二行\n"));
  app->save_note();
  EXPECT_EQ(stored(id).content, QStringLiteral("新的\u00a0内容\n第二行"));
  EXPECT_EQ(box(), QStringLiteral("\n\n  新的\u00a0内容\n第二行\n"));
  // Opening it again shows the stored text, no-break space included.
  app->open_note(stored(id));
  EXPECT_EQ(box(), QStringLiteral("新的\u00a0内容\n第二行"));
  EXPECT_FALSE(app->dirty());
}

// A note whose tag is not in the list is shown with the list's last entry: 旧标签 becomes 随手 in the
// default list, and 丙 becomes 乙 in the list 甲, 乙. An empty list has no entry to select, so the
// fallback 随手 appears as placeholder text.
TEST_F(EditorTest, TagChoice) {
  struct Case {
    const char* name;
    std::optional<QStringList> tags;  // no value: the default list
    QString note_tag;
    QString shown;
    int entries;
  };
  // The order matters: a tag list set by one case stays in the settings for those after it, so the
  // cases that need the default list come first.
  const Case cases[] = {
      {"own tag", std::nullopt, QStringLiteral("想法"), QStringLiteral("想法"), 4},
      {"tag not in the list", std::nullopt, QStringLiteral("旧标签"), QStringLiteral("随手"), 4},
      {"custom list", QStringList{QStringLiteral("甲"), QStringLiteral("乙")}, QStringLiteral("丙"),
       QStringLiteral("乙"), 2},
      {"empty list", QStringList{}, QStringLiteral("工作"), QStringLiteral("随手"), 0},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tags) set_tag_list(app->settings(), *c.tags);
    const qint64 id = add(QStringLiteral("正文"), c.note_tag);
    app->open_note(stored(id));
    EXPECT_EQ(tag_combo()->count(), c.entries);
    EXPECT_EQ(tag_combo()->count() ? tag_combo()->currentText() : tag_combo()->placeholderText(), c.shown);
    // Showing a fallback tag is not an edit by the user, so it must not raise the discard
    // question. Saving still writes the tag that is shown, as the last check of the loop confirms.
    EXPECT_FALSE(app->dirty());
    app->save_note();
    EXPECT_EQ(stored(id).tag, c.shown);
  }
}

TEST_F(EditorTest, ChangingTheTagIsAnUnsavedChange) {
  start();
  const qint64 a = add(QStringLiteral("甲"), QStringLiteral("工作"));
  const qint64 b = add(QStringLiteral("乙"));
  app->open_note(stored(a));
  tag_combo()->setCurrentText(QStringLiteral("待办"));
  EXPECT_TRUE(app->dirty());
  prompts_.no();
  app->open_note(stored(b));
  // Answering no leaves the first note open with its new tag, which the save below then stores.
  EXPECT_EQ(app->editing_id(), a);
  app->save_note();
  EXPECT_EQ(stored(a).tag, QStringLiteral("待办"));
  // One question in all: the save itself asks nothing.
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{question(DISCARD)});
}

TEST_F(EditorTest, SwitchingGuard) {
  start();
  const qint64 a = add(QStringLiteral("甲的正文"));
  const qint64 b = add(QStringLiteral("乙的正文"));
  app->open_note(stored(a));
  app->open_note(stored(b));  // nothing typed: no question
  EXPECT_EQ(app->editing_id(), b);
  EXPECT_TRUE(prompts_.records().empty());

  to_end();
  type(QStringLiteral("改"));
  // The answer no has to stop the switch before the box is touched; the note, the typed text and
  // the dirty state all survive.
  prompts_.no();
  app->open_note(stored(a));
  EXPECT_EQ(app->editing_id(), b);
  EXPECT_EQ(box(), QStringLiteral("乙的正文改"));
  EXPECT_TRUE(app->dirty());

  // Reopening the same note and discarding shows the stored body again.
  prompts_.yes();
  app->open_note(stored(b));
  EXPECT_EQ(box(), QStringLiteral("乙的正文"));
  EXPECT_FALSE(app->dirty());

  to_end();
  type(QStringLiteral("x"));
  prompts_.yes();
  app->new_note();
  EXPECT_FALSE(app->editing_id());
  EXPECT_EQ(prompts_.take(),
            (std::vector<PromptRecord>{question(DISCARD), question(DISCARD), question(DISCARD)}));
}

// Dirty is a comparison with what is stored, not a mark set by the first key: typing a character
// and deleting it again makes the note clean.
TEST_F(EditorTest, OnlyRealChangesCount) {
  start();
  const qint64 a = add(QStringLiteral("abc"));
  const qint64 b = add(QStringLiteral("def"));
  app->open_note(stored(a));
  // Keys that only move the cursor or act as modifiers. End comes after the arrows, so the letter
  // typed next lands behind "abc".
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_End, Qt::Key_Shift, Qt::Key_Control})
    QTest::keyClick(editor_text(), key);
  EXPECT_FALSE(app->dirty());
  // The count stays empty on a freshly opened note and appears with the first change to the text.
  // It then remains, even when the text is back to what was stored.
  EXPECT_EQ(char_count_label()->text(), QString());

  type(QStringLiteral("d"));
  EXPECT_TRUE(app->dirty());
  QTest::keyClick(editor_text(), Qt::Key_Backspace);  // back to what is stored
  EXPECT_FALSE(app->dirty());
  EXPECT_EQ(char_count_label()->text(), QStringLiteral("3 字"));

  type(QStringLiteral("d"));
  app->save_note();
  QTest::keyClick(editor_text(), Qt::Key_S, Qt::ControlModifier);  // the keys of a save change nothing
  EXPECT_FALSE(app->dirty());
  // The switch must pass without a question, which the empty prompt list two lines below confirms.
  app->open_note(stored(b));
  to_end();
  EXPECT_TRUE(prompts_.records().empty());
  EXPECT_EQ(stored(a).content, QStringLiteral("abcd"));

  // Loading a note must not be an undo step. If it were, Ctrl+Z here would take away the loaded
  // text and leave the note dirty.
  QTest::keyClick(editor_text(), Qt::Key_Z, Qt::ControlModifier);  // nothing to undo in a fresh box
  EXPECT_FALSE(app->dirty());
  // Deleting the f leaves "de", hence 2; undoing that brings back the stored text and the clean
  // state.
  QTest::keyClick(editor_text(), Qt::Key_Backspace);
  EXPECT_TRUE(app->dirty());
  EXPECT_EQ(char_count_label()->text(), QStringLiteral("2 字"));
  QTest::keyClick(editor_text(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(app->dirty());
}

TEST_F(EditorTest, ClosingGuard) {
  start();
  const qint64 a = add(QStringLiteral("甲"));
  app->open_note(stored(a));
  type(QStringLiteral("改"));
  prompts_.no();
  // The return value tells whether the window closed. On no it stays visible; on yes it is hidden
  // even though the change was never saved.
  EXPECT_FALSE(internal()._on_close());
  EXPECT_TRUE(app->isVisible());
  prompts_.yes();
  EXPECT_TRUE(internal()._on_close());
  EXPECT_FALSE(app->isVisible());
  EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{question(QUIT), question(QUIT)}));

  // The accepted close hid the window but the App object lives on, so it can be shown again. Once
  // the change is saved, closing asks nothing.
  app->show();
  app->save_note();
  EXPECT_TRUE(internal()._on_close());
  EXPECT_TRUE(prompts_.records().empty());
}

TEST_F(EditorTest, LockANewNote) {
  start();
  app->new_note();
  type(QStringLiteral("秘密"));
  // Queued before the click, because the password prompt runs inside it.
  prompts_.password(QStringLiteral("pw"));
  QTest::mouseClick(lock_btn(), Qt::LeftButton);
  EXPECT_EQ(lock_btn()->text(), QStringLiteral("🔓 解锁"));
  app->save_note();
  const Note note = stored(*app->editing_id());
  // What is stored is the hash of the password, not the password, and the card shows a notice in
  // place of the content.
  EXPECT_EQ(note.locked_hash, sha256(QStringLiteral("pw")));
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("🔒 内容已锁定")});
  EXPECT_EQ(prompts_.take(),
            std::vector<PromptRecord>{password_prompt(QStringLiteral("设置锁定密码（留空取消）"))});

  // Opening asks first; wrong, empty and cancelled answers keep it closed.
  internal()._show_editor_placeholder();
  // PW differs from pw in case only, and an empty answer counts as a wrong password, so both bring
  // the error box. A cancelled prompt (no value) ends silently, which makes three prompts but two
  // errors.
  for (const std::optional<QString>& answer : {std::optional<QString>(QStringLiteral("PW")),
                                               std::optional<QString>(QString()), std::optional<QString>()}) {
    prompts_.password(answer);
    app->open_note(note);
    EXPECT_FALSE(editor_text());
  }
  EXPECT_EQ(prompts_.take(),
            (std::vector<PromptRecord>{password_prompt(QStringLiteral("请输入密码解锁")), wrong_password(),
                                       password_prompt(QStringLiteral("请输入密码解锁")), wrong_password(),
                                       password_prompt(QStringLiteral("请输入密码解锁"))}));
  prompts_.password(QStringLiteral("pw"));
  app->open_note(note);
  ASSERT_TRUE(editor_text());
  EXPECT_EQ(box(), QStringLiteral("秘密"));
  EXPECT_EQ(lock_btn()->text(), QStringLiteral("🔓 解锁"));
  // The earlier records were taken out above, so the front one is the prompt of the successful
  // opening.
  EXPECT_TRUE(prompts_.records().front().parent == app.get());
}

TEST_F(EditorTest, RemoveALock) {
  start();
  const qint64 id = add(QStringLiteral("秘密"), QStringLiteral("工作"), false, sha256(QStringLiteral("pw")));
  prompts_.password(QStringLiteral("pw"));
  app->open_note(stored(id));
  // Removes the prompt that opening the locked note caused; the list compared below holds the
  // toggle_lock() prompts only.
  prompts_.take();

  // The same three refusals as when opening a note: wrong, empty and cancelled. None of them may
  // change the lock or make the note dirty.
  for (const std::optional<QString>& answer : {std::optional<QString>(QStringLiteral("nope")),
                                               std::optional<QString>(QString()), std::optional<QString>()}) {
    prompts_.password(answer);
    internal().toggle_lock();
    EXPECT_EQ(lock_btn()->text(), QStringLiteral("🔓 解锁"));
    EXPECT_FALSE(app->dirty());
  }
  const PromptRecord current = password_prompt(QStringLiteral("输入当前密码解锁"));
  EXPECT_EQ(prompts_.take(),
            (std::vector<PromptRecord>{current, wrong_password(), current, wrong_password(), current}));

  prompts_.password(QStringLiteral("pw"));
  internal().toggle_lock();
  EXPECT_EQ(lock_btn()->text(), QStringLiteral("🔒 锁定"));
  // The lock is gone from the editor but still in the store until save_note() writes the note.
  EXPECT_FALSE(internal().editing_locked_hash());
  EXPECT_TRUE(app->dirty());  // a removed lock is a change to save
  app->save_note();
  EXPECT_FALSE(stored(id).locked());
}

TEST_F(EditorTest, ALockIsGuardedLikeAnEdit) {
  start();
  const qint64 a = add(QStringLiteral("甲"));
  const qint64 b = add(QStringLiteral("乙"));
  app->open_note(stored(a));
  // An empty answer means cancel when a lock is being set, unlike when one is being opened or
  // removed, where it is a wrong password.
  prompts_.password(QString());  // an empty password sets no lock
  internal().toggle_lock();
  EXPECT_FALSE(app->dirty());
  prompts_.password(QStringLiteral("pw"));
  internal().toggle_lock();
  EXPECT_TRUE(app->dirty());
  // Drops both password prompts so that the last comparison covers the two discard questions
  // alone.
  prompts_.take();

  prompts_.no();
  app->open_note(stored(b));
  EXPECT_EQ(app->editing_id(), a);
  prompts_.yes();
  app->open_note(stored(b));
  EXPECT_EQ(app->editing_id(), b);
  EXPECT_FALSE(stored(a).locked());  // dropped on purpose: the user said so
  EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{question(DISCARD), question(DISCARD)}));
}

TEST_F(EditorTest, DeleteCurrent) {
  start();
  const qint64 id = add(QStringLiteral("要删的"));
  app->open_note(stored(id));
  prompts_.no();
  QTest::mouseClick(delete_btn(), Qt::LeftButton);
  EXPECT_EQ(app->editing_id(), id);
  prompts_.yes();
  QTest::mouseClick(delete_btn(), Qt::LeftButton);
  EXPECT_FALSE(editor_text());
  EXPECT_FALSE(app->repo().get_by_id(id));
  EXPECT_TRUE(cards().empty());
  // This question has its own title and text, and mentions the trash, so the shared helper above
  // does not fit. The answer no is still the default.
  const PromptRecord ask{PromptKind::Question,
                         QStringLiteral("删除笔记"),
                         QStringLiteral("确定删除这条笔记？删除后可到回收站恢复。"),
                         {},
                         DefaultAnswer::No};
  EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{ask, ask}));
}

TEST_F(EditorTest, EditorMenu) {
  start();
  app->new_note();
  // The caller owns the built menu. It is declared after start(), so it goes before the window
  // does.
  std::unique_ptr<QMenu> menu(internal().build_editor_menu());
  QStringList entries;
  for (QAction* a : menu->actions()) entries << (a->isSeparator() ? QStringLiteral("---") : a->text());
  EXPECT_EQ(entries, (QStringList{"剪切", "复制", "粘贴", "---", "全选"}));
  EXPECT_EQ(menu->font().pointSize(), 10);
  QClipboard* clipboard = QApplication::clipboard();

  editor_text()->setPlainText(QStringLiteral("第一行\n第二行"));
  app->save_note();
  // Copy: the selection, or everything without one; never dirty.
  clipboard->setText(QStringLiteral("old"));
  internal()._editor_copy();
  EXPECT_EQ(clipboard->text(), QStringLiteral("第一行\n第二行"));
  // Positions count from 0 with the line break as one: 第 0, 一 1, 行 2, break 3, 第 4. The range 2 to
  // 5 therefore spans the break. QTextCursor::selectedText() gives U+2029 for it, so the copied
  // text must have been turned back to \n.
  select(2, 5);
  internal()._editor_copy();
  EXPECT_EQ(clipboard->text(), QStringLiteral("行\n第"));
  EXPECT_FALSE(app->dirty());

  // Cut: nothing without a selection.
  select(1, 1);
  // Copy falls back to the whole text without a selection, but cut must not, or a stray shortcut
  // would empty the note. Both the box and the clipboard keep their contents.
  internal()._editor_cut();
  EXPECT_EQ(box(), QStringLiteral("第一行\n第二行"));
  EXPECT_EQ(clipboard->text(), QStringLiteral("行\n第"));
  select(0, 3);
  internal()._editor_cut();
  EXPECT_EQ(clipboard->text(), QStringLiteral("第一行"));
  EXPECT_EQ(box(), QStringLiteral("\n第二行"));
  EXPECT_TRUE(app->dirty());
  // The text is now a line break and three characters; the outer break is stripped before
  // counting.
  EXPECT_EQ(char_count_label()->text(), QStringLiteral("3 字"));

  // Paste replaces the selection; an empty clipboard does nothing.
  select(1, 2);
  clipboard->setText(QStringLiteral("甲乙"));
  internal()._editor_paste();
  EXPECT_EQ(box(), QStringLiteral("\n甲乙二行"));
  clipboard->clear();
  internal()._editor_paste();
  EXPECT_EQ(box(), QStringLiteral("\n甲乙二行"));

  internal()._select_all();
  const QTextCursor all = editor_text()->textCursor();
  EXPECT_EQ(all.selectionStart(), 0);
  // Cursor positions and QString sizes both count UTF-16 units, so they can be compared directly:
  // a break and four characters make 5.
  EXPECT_EQ(all.selectionEnd(), box().size());
  EXPECT_EQ(all.position(), box().size());
  EXPECT_TRUE(editor_text()->hasFocus());

  // The menu's entries run the same actions.
  clipboard->clear();
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("复制")) a->trigger();
  EXPECT_EQ(clipboard->text(), QStringLiteral("\n甲乙二行"));
}

// A failing store ends the action where it fails: no message, nothing lost
// from the screen, and the window goes on.
TEST_F(EditorTest, StoreFailureEndsTheActionQuietly) {
  start();
  const qint64 id = add(QStringLiteral("旧的"));
  app->open_note(stored(id));
  to_end();
  type(QStringLiteral("改"));
  // From here on each statement on the notes table fails. The save, the search and the tag filter
  // below each need it.
  app->repo().database().exec("DROP TABLE notes");
  QTest::mouseClick(save_btn(), Qt::LeftButton);
  QTest::keyClick(search_entry(), Qt::Key_A);
  QTest::mouseClick(tag_buttons()[1], Qt::LeftButton);
  EXPECT_TRUE(app->dirty());
  EXPECT_EQ(box(), QStringLiteral("旧的改"));
  // The card still shows the stored text from before the failure: a list that cannot be read again
  // must not be emptied first.
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("旧的")});
  EXPECT_TRUE(prompts_.records().empty());
  EXPECT_TRUE(app->isVisible());
}

TEST_F(EditorTest, PlaceholderAndSaveWithoutEditor) {
  start();
  ASSERT_FALSE(editor_text());
  QLabel* placeholder = app->findChild<QLabel*>(QStringLiteral("editor_placeholder"));
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->text(), QStringLiteral("选择左侧笔记查看\n或点 ＋ 新建"));
  // With no note open, saving, deleting and locking do nothing: no warning about an empty body, no
  // question, no password prompt and no new row.
  app->save_note();
  internal().delete_current();
  internal().toggle_lock();
  EXPECT_TRUE(prompts_.records().empty());
  EXPECT_TRUE(app->repo().get_all().empty());
}

}  // namespace
}  // namespace kwillo::test
