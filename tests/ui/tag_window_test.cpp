// The tag manager: its rows, adding a tag and removing one, with the main
// window's tag bar following.
#include "ui/tag_window.h"

#include "app/constants.h"
#include "app/settings.h"
#include "tests/ui/aux_window_fixture.h"
#include "ui/note_format.h"

namespace kwillo::test {
namespace {

// The helpers find widgets by object name and identify a row by its "tag" property, not by its
// label, since the label puts a bullet in front of the tag.
class TagWindowTest : public AppFixture {
 protected:
  // Builds the window straight from the app, so a test can set up the tag list first and then see
  // the rows drawn from it.
  TagWindow* open() {
    auto* window = new TagWindow(*app);
    window->show();
    return window;
  }

  QStringList rows(const QWidget* window) const { return label_texts(window, "tag_row_label"); }

  // The tags of the rows that carry a "删除".
  QStringList removable(const QWidget* window) const {
    QStringList out;
    // Rows without the button are skipped, so the result holds just the tags that can be removed,
    // in row order.
    for (QWidget* row : all_named(window, "tag_row"))
      if (auto* b = widget<QPushButton>(row, QStringLiteral("remove_tag_btn"))) {
        EXPECT_EQ(b->text(), QStringLiteral("删除"));
        out << row->property("tag").toString();
      }
    return out;
  }

  // Returns null when no row carries the tag, so a tag has to be in the list before its button is
  // clicked.
  QPushButton* remove_button(const QWidget* window, const QString& tag) const {
    for (QWidget* row : all_named(window, "tag_row"))
      if (row->property("tag").toString() == tag)
        return widget<QPushButton>(row, QStringLiteral("remove_tag_btn"));
    return nullptr;
  }

  // The answer is queued before the click because the click itself brings up the prompt. An empty
  // optional stands for a cancelled prompt, an empty string for one confirmed with nothing typed.
  void add_tag(const QWidget* window, std::optional<QString> typed) {
    prompts_.input(std::move(typed));
    click(widget<QPushButton>(window, QStringLiteral("add_tag_btn")));
  }

  // The tag list as saved in settings.json.
  QStringList saved_tags() const { return tag_list(load_settings()); }

  const PromptRecord input_prompt{PromptKind::Input, QStringLiteral("新增标签"), QStringLiteral("标签名：")};
  const PromptRecord exists{PromptKind::Warning, QStringLiteral("提示"), QStringLiteral("标签已存在")};
};

TEST_F(TagWindowTest, RowsInListOrderWithoutDeleteForTheBuiltIns) {
  start();
  // Built-in and own tags are mixed on purpose, and two built-ins are left out: the window has to
  // show the list as it is, neither sorted nor completed.
  set_tag_list(app->settings(), {QStringLiteral("读书"), QStringLiteral("工作"), QStringLiteral("随手"),
                                 QStringLiteral("Work")});
  TagWindow* window = open();
  EXPECT_EQ(rows(window), (QStringList{"● 读书", "● 工作", "● 随手", "● Work"}));
  EXPECT_EQ(removable(window), (QStringList{"读书", "Work"}));
  // mid(2) drops the bullet and the blank after it, which leaves the bare tag from which the
  // expected colour is worked out.
  for (QLabel* label : all_named<QLabel>(window, "tag_row_label"))
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(tag_color(label->text().mid(2))));
}

// All cases run in one window and build on each other: the tag added by the first case is the one
// refused as a duplicate later, so their order matters.
TEST_F(TagWindowTest, AddingATag) {
  struct Case {
    const char* what;
    std::optional<QString> typed;
    QString added;  // empty: nothing changes
    bool exists = false;
  };
  const std::vector<Case> cases = {
      {"blanks around go, blanks inside stay", QStringLiteral(" \t读 书\u3000\n"), QStringLiteral("读 书")},
      {"only blanks", QStringLiteral(" \u3000\u2003 "), QString()},
      {"empty", QString(), QString()},
      {"cancelled", std::nullopt, QString()},
      {"a built-in tag", QStringLiteral(" 工作 "), QString(), true},
      {"a tag added before", QStringLiteral("读 书"), QString(), true},
      {"letter case makes another tag", QStringLiteral("work"), QStringLiteral("work")},
      {"and again", QStringLiteral("Work"), QStringLiteral("Work")},
      {"a full-width form is another tag", QStringLiteral("ｗｏｒｋ"), QStringLiteral("ｗｏｒｋ")},
  };
  start();
  TagWindow* window = open();
  // The expected list starts with the built-ins and grows by each accepted tag. After every case
  // it is compared with the settings in memory, the saved file, the rows and the tag bar.
  QStringList tags = DEFAULT_TAGS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add_tag(window, c.typed);
    // The name prompt comes up in every case. The warning follows for duplicates only; blank or
    // cancelled input ends without a message.
    std::vector<PromptRecord> expected = {input_prompt};
    if (c.exists) expected.push_back(exists);
    EXPECT_EQ(prompts_.take(), expected);
    if (!c.added.isEmpty()) tags << c.added;
    EXPECT_EQ(tag_list(app->settings()), tags);
    EXPECT_EQ(saved_tags(), tags);
    QStringList shown;
    for (const QString& t : tags) shown << QStringLiteral("● ") + t;
    EXPECT_EQ(rows(window), shown);
    // The tag bar follows, "全部" first.
    EXPECT_EQ(tag_bar(internal()), QStringList{"全部*"} + tags);
  }
  EXPECT_EQ(removable(window), (QStringList{"读 书", "work", "Work", "ｗｏｒｋ"}));
}

// With no "tags" entry the window falls back on the built-ins. The first tag added must save them
// along with it, or the list would shrink to that one tag.
TEST_F(TagWindowTest, ARecordWithoutTagsGetsTheBuiltInsFirst) {
  start();
  app->settings().erase("tags");
  TagWindow* window = open();
  EXPECT_EQ(rows(window), (QStringList{"● 工作", "● 想法", "● 待办", "● 随手"}));
  add_tag(window, QStringLiteral("读书"));
  EXPECT_EQ(saved_tags(), DEFAULT_TAGS + QStringList{"读书"});
  EXPECT_EQ(removable(window), QStringList{"读书"});
  // Adding to the fallback list must work on a copy: the shared constant still has its four
  // entries.
  EXPECT_EQ(DEFAULT_TAGS, (QStringList{"工作", "想法", "待办", "随手"}));
}

TEST_F(TagWindowTest, RemovingATag) {
  start();
  const qint64 id = add(QStringLiteral("一本书"), QStringLiteral("读书"));
  set_tag_list(app->settings(), DEFAULT_TAGS + QStringList{"读书", "电影"});
  // The list was written straight into the settings, so the main window's bar is rebuilt here
  // before a tag on it is selected.
  app->_build_tags();
  // The main window filters by the tag that goes.
  internal()._select_tag(QStringLiteral("读书"));
  TagWindow* window = open();
  // The same question is expected on both clicks. Its default answer is No, and its text promises
  // that notes keep their tag, which the last checks confirm.
  const PromptRecord question{PromptKind::Question, QStringLiteral("删除标签"),
                              QStringLiteral("删除「读书」标签？已有笔记的标签不变。"), nullptr,
                              DefaultAnswer::No};

  // First the refusal: the question is asked, yet both own tags keep their rows.
  prompts_.no();
  click(remove_button(window, QStringLiteral("读书")));
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{question});
  EXPECT_EQ(removable(window), (QStringList{"读书", "电影"}));

  prompts_.yes();
  click(remove_button(window, QStringLiteral("读书")));
  EXPECT_EQ(prompts_.take(), std::vector<PromptRecord>{question});
  const QStringList left = DEFAULT_TAGS + QStringList{"电影"};
  EXPECT_EQ(tag_list(app->settings()), left);
  EXPECT_EQ(saved_tags(), left);
  EXPECT_EQ(removable(window), QStringList{"电影"});
  // The filter stays, with nothing highlighted; the note keeps its tag.
  EXPECT_EQ(tag_bar(internal()), QStringList{"全部"} + left);
  EXPECT_EQ(internal().current_tag(), QStringLiteral("读书"));
  // The note is still found under the removed tag, because the filter compares the tag stored in
  // the note and does not need it in the list.
  EXPECT_EQ(card_texts(), QStringList{QStringLiteral("一本书")});
  EXPECT_EQ(stored(id).tag, QStringLiteral("读书"));
}

}  // namespace
}  // namespace kwillo::test
