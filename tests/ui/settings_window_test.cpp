// The settings window: its items, the version line, the appearance switch
// with the restart behind it, and the windows it opens.
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/constants.h"
#include "app/settings.h"
#include "tests/ui/settings_fixture.h"
#include "ui/stats_window.h"
#include "ui/tag_window.h"
#include "ui/theme.h"

namespace kwillo::test {
namespace {

class SettingsWindowTest : public SettingsFixture {
 protected:
  // Parses the file anew on each call, so a test can compare what reached the disk with the values
  // app->settings() holds in memory.
  SettingsRecord settings_file() const {
    return SettingsRecord::parse(read_file(data_.file(QStringLiteral("settings.json"))).toStdString());
  }
};

// The parent stays null here because PromptRecord's equality leaves it out, so a test that cares
// which window owned the box has to compare records[i].parent itself. The default answer is not
// compared either, as this is not a question.
const PromptRecord SWITCHED{
    PromptKind::Information, QStringLiteral("提示"), QStringLiteral("已切换，程序将重启生效"), {}};

TEST_F(SettingsWindowTest, SixItemsAndTheVersionLine) {
  start();
  SettingsWindow* window = open_settings();
  ASSERT_TRUE(window);
  const struct {
    const char* name;
    const char* text;
  } items[] = {
      {"tags_item", "🏷 标签管理"},  {"stats_item", "📊 数据统计"},
      {"appearance_item", "🌓 深浅色切换"}, {"update_item", "🔄 检查更新"},
      {"export_item", "📤 导出全部笔记"},   {"import_item", "📥 导入笔记"},
  };
  QLabel* title = widget<QLabel>(window, QStringLiteral("settings_title"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), QStringLiteral("设置"));
  EXPECT_EQ(title->font().pixelSize(), 17);
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->geometry().topLeft(), QPoint(24, 20));
  // Holds the last pixel row taken so far, spacing included. QRect::bottom() is top + height - 1,
  // which is why the expected top of the next widget adds 1.
  int previous_bottom = title->geometry().bottom() + 12;
  for (const auto& item : items) {
    SCOPED_TRACE(item.name);
    QPushButton* b = widget<QPushButton>(window, QString::fromLatin1(item.name));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), QString::fromUtf8(item.text));
    // Stretched between margins of 24, 44 high, 4 above and below.
    EXPECT_EQ(b->geometry(), QRect(24, previous_bottom + 1 + 4, 380 - 48, 44));
    EXPECT_EQ(b->font().pixelSize(), 13);
    // The 4 here and the 4 in the expected rectangle make a gap of 8, so items repeat every 52
    // pixels: a button at y 60 ends on row 103, this becomes 107, and the next one is expected at
    // 107 + 1 + 4 = 112.
    previous_bottom = b->geometry().bottom() + 4;
  }
  QLabel* version = widget<QLabel>(window, QStringLiteral("version_label"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text(), QStringLiteral("Kwillo v3.17"));
  // The literal above pins the visible text, so a new version number means editing that line; this
  // one ties the label to the constants.
  EXPECT_EQ(version->text(), APP_NAME + QStringLiteral(" v") + APP_VERSION);
  EXPECT_EQ(version->font().pixelSize(), 10);
  EXPECT_EQ(version->palette().color(QPalette::WindowText), named_color("gray50"));
  EXPECT_EQ(version->geometry().top(), previous_bottom + 1 + 20);
  EXPECT_NEAR(version->geometry().center().x(), 380 / 2, 1);  // centred
}

// "light" or absent switches to "dark", anything else to "light"; the box
// comes first, the restart 250 ms later, and this process keeps its look.
TEST_F(SettingsWindowTest, AppearanceSwitchThenRestart) {
  const struct {
    const char* name;
    std::optional<SettingsRecord> value;  // no value: the key is absent
    const char* expected;
  } cases[] = {
      {"absent", std::nullopt, "dark"},           {"light", SettingsRecord("light"), "dark"},
      {"dark", SettingsRecord("dark"), "light"},  {"Light", SettingsRecord("Light"), "light"},
      {"empty", SettingsRecord(""), "light"},     {"number", SettingsRecord(1), "light"},
      {"null", SettingsRecord(nullptr), "light"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stored null and a missing key are different cases, with "light" expected for the first and
    // "dark" for the second, so absence has to be made by erasing the key.
    if (c.value)
      app->settings()["appearance"] = *c.value;
    else
      app->settings().erase("appearance");
    // The spy's counter runs on through all cases of this one program instance, so each case
    // measures from its own starting value.
    const int restarts_before = restarts_.calls;
    QPointer<SettingsWindow> window = open_settings();
    press(window, "appearance_item");
    EXPECT_EQ(app->settings()["appearance"], c.expected);
    EXPECT_EQ(settings_file()["appearance"], c.expected);
    // Taking the records empties the list, so the emptiness check after the restart sees only
    // prompts that came later, such as a report of a failed restart.
    const auto records = prompts_.take();
    ASSERT_EQ(records, std::vector<PromptRecord>{SWITCHED});
    EXPECT_EQ(records[0].parent, window.data());
    EXPECT_EQ(restarts_.calls, restarts_before);  // not before 250 ms
    EXPECT_TRUE(wait_until([&] { return restarts_.calls == restarts_before + 1; }));
    // Holds even in the cases that have just stored "dark", since the new value is not applied to
    // the running program.
    EXPECT_FALSE(is_dark());
    EXPECT_TRUE(prompts_.records().empty());
    window->close();
  }
}

TEST_F(SettingsWindowTest, AFailedRestartIsReportedAndTheProgramGoesOn) {
  start();
  // The spy still counts a call that it answers with false, which is why the total at the end is
  // 2.
  restarts_.result = false;
  const PromptRecord failed{
      PromptKind::Error, QStringLiteral("重启失败"), QStringLiteral("无法自动重启，请手动重新打开程序"), {}};

  QPointer<SettingsWindow> window = open_settings();
  press(window, "appearance_item");
  // The first record comes from the click itself and the second only once the delayed restart has
  // failed, so the test has to wait for the pair.
  ASSERT_TRUE(wait_until([&] { return prompts_.records().size() == 2; }));
  auto records = prompts_.take();
  EXPECT_EQ(records, (std::vector<PromptRecord>{SWITCHED, failed}));
  // Checked apart from the list comparison, which would pass with any parent.
  EXPECT_EQ(records[1].parent, window.data());
  EXPECT_TRUE(window);
  EXPECT_TRUE(app->isVisible());

  // Closed before the restart was due: the main window hears of it.
  press(window, "appearance_item");
  // Closing right after the click leaves the restart pending, so its failure has to be reported
  // with the main window as parent.
  window->close();
  ASSERT_TRUE(wait_until([&] { return prompts_.records().size() == 2; }));
  records = prompts_.take();
  EXPECT_EQ(records, (std::vector<PromptRecord>{SWITCHED, failed}));
  EXPECT_EQ(records[1].parent, app.get());
  EXPECT_EQ(restarts_.calls, 2);
}

TEST_F(SettingsWindowTest, ASettingsSaveThatFailsStopsTheSwitch) {
  start();
  // A folder where the file should be: the save cannot replace it.
  QFile::remove(data_.file(QStringLiteral("settings.json")));
  // mkdir also fails if the old file is still there, so this assertion covers the removal above as
  // well; without the folder the save would succeed and the test would prove nothing.
  ASSERT_TRUE(QDir(data_.path()).mkdir(QStringLiteral("settings.json")));
  SettingsWindow* window = open_settings();
  press(window, "appearance_item");
  // No box, so no restart either: it is scheduled only after the box.
  EXPECT_TRUE(prompts_.records().empty());
  // The change stays in memory although the save failed; it is not rolled back.
  EXPECT_EQ(app->settings()["appearance"], "dark");  // the next save writes it
  EXPECT_TRUE(open_window<SettingsWindow>(app.get()));
}

TEST_F(SettingsWindowTest, TagsAndStatisticsOpenOverTheMainWindow) {
  start();
  QPointer<SettingsWindow> window = open_settings();
  press(window, "tags_item");
  TagWindow* tags = open_window<TagWindow>(app.get());
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->parentWidget(), app.get());
  QTest::keyClick(tags, Qt::Key_Escape);
  EXPECT_FALSE(open_window<TagWindow>(app.get()));
  // Compares the instance, not just the type: closing the tag window must leave the same settings
  // window open, and the next press goes through it.
  EXPECT_EQ(open_window<SettingsWindow>(app.get()), window.data());

  press(window, "stats_item");
  StatsWindow* stats = open_window<StatsWindow>(app.get());
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->parentWidget(), app.get());
  stats->close();
  EXPECT_FALSE(open_window<StatsWindow>(app.get()));
  EXPECT_EQ(open_window<SettingsWindow>(app.get()), window.data());
}

TEST_F(SettingsWindowTest, UpdateCheckAnswersInTheSettingsWindow) {
  start();  // the fixture's update host refuses at once
  SettingsWindow* window = open_settings();
  press(window, "update_item");
  // Taken without waiting, so the warning must already be recorded when the click returns. An
  // update check that answered later would need a wait_until here.
  const auto records = prompts_.take();
  ASSERT_EQ(
      records,
      (std::vector<PromptRecord>{
          {PromptKind::Warning, QStringLiteral("检查更新"), QStringLiteral("无法访问更新服务器"), {}}}));
  EXPECT_EQ(records[0].parent, window);
}

}  // namespace
}  // namespace kwillo::test
