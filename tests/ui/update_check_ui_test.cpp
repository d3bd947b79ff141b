// The update check as the user meets it: the silent check of the main window
// and the manual check that the settings window offers.
#include <gtest/gtest.h>

#include "tests/cloud/test_server.h"
#include "tests/ui/app_fixture.h"
#include "ui/update_prompts.h"

namespace kwillo::test {
namespace {

// Points the update check at a TestSyncServer. Each test gets a fixture object of its own, so a
// version file set in one test can't reach the next.
class UpdateCheckUi : public AppFixture {
 protected:
  void SetUp() override { set_update_host_for_tests(server_.base_url()); }
  TestSyncServer server_;
};

// Any difference from the running 3.17 counts as a find, not only a higher number: 3.16 is
// announced too. A blank file is answered like an absent one (nullopt), with the warning.
TEST_F(UpdateCheckUi, ManualCheckAlwaysAnswers) {
  const struct {
    std::optional<std::string> file;
    PromptRecord box;
  } cases[] = {
      {"\xEF\xBB\xBF" "3.17", {PromptKind::Information, QStringLiteral("发现新版本"), QStringLiteral("当前 v3.17，最新 v\uFEFF3.17")}},
      {" ［K］v3.17 \n", {PromptKind::Information, QStringLiteral("检查更新"), QStringLiteral("已是最新版本 v3.17")}},
      {"3.16", {PromptKind::Information, QStringLiteral("发现新版本"), QStringLiteral("当前 v3.17，最新 v3.16")}},
      {" \n", {PromptKind::Warning, QStringLiteral("检查更新"), QStringLiteral("无法访问更新服务器")}},
      {std::nullopt, {PromptKind::Warning, QStringLiteral("检查更新"), QStringLiteral("无法访问更新服务器")}},
  };
  QWidget parent;
  for (const auto& c : cases) {
    server_.set_version_file(c.file);
    check_update_manually(&parent);
    // Read straight after the call, so the prompt must have come up before it returned; exactly
    // one per round also needs take() to empty the list.
    const auto records = prompts_.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], c.box);
    EXPECT_EQ(records[0].parent, &parent);
  }
}

TEST_F(UpdateCheckUi, SilentCheckReportsOnlyAnotherVersion) {
  server_.set_version_file("[K] v3.18\n");
  start();
  // The prompt may come after start() has returned, hence the wait. The assertion also guards the
  // records()[0] below against an empty list.
  ASSERT_TRUE(wait_until([&] { return !prompts_.records().empty(); }));
  EXPECT_EQ(prompts_.records()[0], (PromptRecord{PromptKind::Information, QStringLiteral("发现新版本"),
                                                 QStringLiteral("当前 v3.17，最新 vv3.18，请到官网下载更新")}));
  EXPECT_EQ(prompts_.records()[0].parent, app.get());
}

}  // namespace
}  // namespace kwillo::test
