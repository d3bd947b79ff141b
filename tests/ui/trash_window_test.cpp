// The trash window: its cards, restoring one or all, deleting for good and
// emptying.
#include "ui/trash_window.h"

#include <QPointer>

#include "store/codec.h"
#include "store/database.h"
#include "tests/ui/aux_window_fixture.h"

namespace kwillo::test {
namespace {

// The helpers below read the window member, so a test assigns it from open() before using them. As
// a QPointer it turns null if the window is destroyed, which lets a test check that the window is
// still there.
class TrashWindowTest : public AppFixture {
 protected:
  // Opens the trash as a user does, with the main window's "🗑".
  TrashWindow* open() {
    click(find<QPushButton>("trash_btn"));
    TrashWindow* trash = open_window<TrashWindow>(app.get());
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(trash);
    return trash;
  }

  // Moves a note to the trash one second after the one before, so the
  // trash lists the latest first.
  void trash(qint64 id) {
    clock_.advance(1000);
    app->repo().delete_note(id);
  }

  QStringList texts() const { return label_texts(window, "trash_card_text"); }

  // The button named `name` on the card of note id.
  QPushButton* button_of(qint64 id, const char* name) const {
    // Cards are matched by their "note_id" property, as texts may be cut, hidden or equal. The
    // result is null when the note has no card.
    for (QWidget* card : all_named(window, "trash_card"))
      if (card->property("note_id").toLongLong() == id)
        return widget<QPushButton>(card, QString::fromLatin1(name));
    return nullptr;
  }

  // Needs both the label and the absence of cards, so a label left standing above a filled list
  // does not count.
  bool empty_text_shown() const {
    auto* label = widget<QLabel>(window, QStringLiteral("trash_empty"));
    return label && label->text() == QStringLiteral("回收站是空的") &&
           all_named(window, "trash_card").empty();
  }

  const PromptRecord empty_question{PromptKind::Question, QStringLiteral("清空回收站"),
                                    QStringLiteral("彻底删除所有笔记？此操作不可恢复！"), nullptr,
                                    DefaultAnswer::No};
  QPointer<TrashWindow> window;
};

TEST_F(TrashWindowTest, EmptyTrash) {
  start();
  add(QStringLiteral("还在的"));
  window = open();
  EXPECT_TRUE(empty_text_shown());
  auto* restore_all = widget<QPushButton>(window, QStringLiteral("restore_all_btn"));
  auto* empty = widget<QPushButton>(window, QStringLiteral("empty_btn"));
  // Stops here if a button is missing, since both pointers are dereferenced next.
  ASSERT_TRUE(restore_all && empty);
  EXPECT_EQ(restore_all->text(), QStringLiteral("全部恢复"));
  EXPECT_EQ(empty->text(), QStringLiteral("清空"));
  EXPECT_TRUE(restore_all->isEnabled());
  EXPECT_TRUE(empty->isEnabled());

  // Both work on an empty trash; "清空" still asks, and Enter says no.
  click(restore_all);
  EXPECT_TRUE(prompts_.records().empty());
  prompts_.no();
  click(empty);
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{empty_question});
  EXPECT_TRUE(empty_text_shown());
  // Emptying and restoring on an empty trash leave the live note alone.
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("还在的")});
}

TEST_F(TrashWindowTest, CardTexts) {
  const QString forty = QString(40, QChar(u'字'));
  const QString emoji = QStringLiteral("😀");
  struct Case {
    const char* what;
    QString body;
    bool locked;
    bool pinned;
    QString shown;
  };
  // The limit counts code points, not UTF-16 units. The emoji takes two units, so 45 of them are
  // 90 units and the 40 that remain are 80; a cut at 40 units would leave only 20. Each line feed
  // turns into one blank, so two in a row give two blanks.
  const std::vector<Case> cases = {
      {"line feeds become blanks", QStringLiteral("买牛奶\n买面包\n\n取快递"), false, false,
       QStringLiteral("买牛奶 买面包  取快递")},
      {"forty code points stay whole", forty, false, false, forty},
      {"the forty-first goes", forty + QStringLiteral("多"), false, false, forty},
      {"an emoji counts once", emoji.repeated(45), false, false, emoji.repeated(40)},
      {"empty body", QString(), false, false, QString()},
      {"no pin on a trash card", QStringLiteral("置顶的"), false, true, QStringLiteral("置顶的")},
      {"a lock hides the body", QStringLiteral("秘密\n内容"), true, true, QStringLiteral("🔒 内容已锁定")},
  };
  start();
  for (const Case& c : cases)
    trash(add(c.body, QStringLiteral("工作"), c.pinned,
              c.locked ? std::optional<QString>(sha256(QStringLiteral("pw"))) : std::nullopt));
  window = open();
  // Latest deletion first.
  const QStringList shown = texts();
  // Must hold before the loop indexes into the list.
  ASSERT_EQ(shown.size(), qsizetype(cases.size()));
  // The cases were deleted in table order and the list runs the other way: with seven cases, case
  // 0 is found at index 6 and case 6 at index 0.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(shown[qsizetype(cases.size() - 1 - i)], cases[i].shown) << cases[i].what;
  EXPECT_FALSE(widget<QLabel>(window, QStringLiteral("trash_empty")));
}

TEST_F(TrashWindowTest, RestoreOneAndAllRefreshTheMainList) {
  start();
  // Created one day back (86,400,000 ms), so a restore that stamped the note with the current time
  // would show up in the created_at check.
  const qint64 locked = add(QStringLiteral("锁着的"), QStringLiteral("想法"), true,
                            sha256(QStringLiteral("pw")), clock_.now() - 86'400'000);
  const qint64 work = add(QStringLiteral("工作的"), QStringLiteral("工作"));
  const qint64 idea = add(QStringLiteral("想法的"), QStringLiteral("想法"));
  // Taken before the deletion, as the reference for what a restore has to bring back unchanged.
  const Note before = stored(locked);
  trash(locked);
  trash(work);
  trash(idea);
  // The notes were deleted through the store, behind the main window's back, so its list is
  // redrawn by hand. From here on the trash window has to do that itself.
  app->refresh();
  ASSERT_TRUE(cards().empty());

  window = open();
  click(button_of(locked, "restore_btn"));
  // The remaining two stay in order of deletion, the latest first.
  EXPECT_EQ(texts(), (QStringList{QStringLiteral("想法的"), QStringLiteral("工作的")}));
  // Back in the main list at once, with its lock, pin, tag and time.
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("📌 🔒 内容已锁定")});
  const Note after = stored(locked);
  EXPECT_EQ(after.is_deleted, 0);
  EXPECT_EQ(after.locked_hash, before.locked_hash);
  EXPECT_EQ(after.is_pinned, before.is_pinned);
  EXPECT_EQ(after.tag, before.tag);
  EXPECT_EQ(after.created_at, before.created_at);
  EXPECT_EQ(after.content, before.content);

  // The main list is rebuilt under its current filter: only the 工作 note
  // shows there, while both leave the trash.
  internal()._select_tag(QStringLiteral("工作"));
  click(widget<QPushButton>(window, QStringLiteral("restore_all_btn")));
  EXPECT_TRUE(empty_text_shown());
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("工作的")});
  EXPECT_TRUE(app->repo().get_deleted().empty());
  // The store returns all three notes whatever the filter, which shows that the hidden one was
  // restored too.
  EXPECT_EQ(app->repo().get_all().size(), 3u);
  EXPECT_TRUE(prompts_.records().empty());
}

// Deleting a single note asks nothing, unlike emptying the whole trash. Each click must remove
// exactly its own note, and the last one brings up the empty text.
TEST_F(TrashWindowTest, DeleteForGood) {
  start();
  const qint64 live = add(QStringLiteral("还在的"));
  const qint64 gone = add(QStringLiteral("要删的"));
  const qint64 kept = add(QStringLiteral("留着的"));
  trash(gone);
  trash(kept);
  app->refresh();
  window = open();
  click(button_of(gone, "permanent_delete_btn"));
  EXPECT_TRUE(prompts_.records().empty());
  EXPECT_EQ(texts(), QStringList{QStringLiteral("留着的")});
  // Looked up by id, since the note must be gone from the store and not merely from the list.
  EXPECT_FALSE(app->repo().get_by_id(gone));
  EXPECT_TRUE(app->repo().get_by_id(live));

  click(button_of(kept, "permanent_delete_btn"));
  EXPECT_TRUE(empty_text_shown());
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("还在的")});
}

TEST_F(TrashWindowTest, EmptyAsksAndDefaultsToNo) {
  start();
  const qint64 live = add(QStringLiteral("还在的"));
  trash(add(QStringLiteral("一")));
  trash(add(QStringLiteral("二")));
  window = open();
  auto* empty = widget<QPushButton>(window, QStringLiteral("empty_btn"));

  // Refusing first: the question is asked once, and both the cards and the stored notes stay.
  prompts_.no();
  click(empty);
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{empty_question});
  EXPECT_EQ(texts(), (QStringList{QStringLiteral("二"), QStringLiteral("一")}));
  EXPECT_EQ(app->repo().get_deleted().size(), 2u);

  prompts_.yes();
  click(empty);
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{empty_question});
  EXPECT_TRUE(empty_text_shown());
  EXPECT_TRUE(app->repo().get_deleted().empty());
  const std::vector<Note> left = app->repo().get_all();
  // Guards the access to left[0]. Emptying removes the notes in the trash and no others, so the
  // live one is all that remains.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, live);
}

// A failing store leaves the list as last drawn and the window open.
TEST_F(TrashWindowTest, StoreFailureKeepsTheList) {
  start();
  const qint64 id = add(QStringLiteral("一"));
  trash(id);
  window = open();
  // The window is already drawn when the table goes, so its card and buttons exist while every
  // later access to the notes fails.
  app->repo().database().exec("DROP TABLE notes");
  // Both clicks run into the failing store. Neither may let an error escape or clear the card,
  // which is the only trace of the note still on screen.
  click(button_of(id, "restore_btn"));
  click(button_of(id, "permanent_delete_btn"));
  EXPECT_EQ(texts(), QStringList{QStringLiteral("一")});
  EXPECT_TRUE(window && window->isVisible());
  // The failure brings up no message box either.
  EXPECT_TRUE(prompts_.records().empty());
}

}  // namespace
}  // namespace kwillo::test
