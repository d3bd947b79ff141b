// The sync dialog against the test service (count line, upload, download and
// merge, logout) and the start-up sync of the main window.
#include <gtest/gtest.h>

#include <QTimer>

#include "tests/ui/cloud_fixture.h"

namespace kwillo::test {
namespace {

using Json = nlohmann::ordered_json;

class SyncDialogTest : public CloudFixture {
 protected:
  QLabel* info(QWidget* dialog) const { return part<QLabel>(dialog, "info"); }

  // Opens the dialog and waits for its first count line.
  QPointer<SyncDialog> open_sync() {
    QPointer<SyncDialog> dialog = open_dialog<SyncDialog>();
    if (dialog) {
      EXPECT_TRUE(wait_until([&] { return !info(dialog)->text().isEmpty(); }));
    }
    return dialog;
  }

  // A cloud record as another client sends it.
  static Json cloud_note(qint64 created_at, qint64 updated_at, const std::string& html,
                         const std::string& tag = "想法") {
    return Json{{"content", html}, {"tag", tag}, {"createdAt", created_at}, {"updatedAt", updated_at}};
  }

  // Counts the list's rebuilds from now on.
  std::shared_ptr<int> watch_rebuilds() const {
    auto count = std::make_shared<int>(0);
    QObject::connect(list_view()->model(), &QAbstractItemModel::modelReset, app.get(), [count] { ++*count; });
    return count;
  }
  void show_list() {
    app->refresh();
    run_all_batches();
  }
};

TEST_F(SyncDialogTest, CountLine) {
  start();
  const std::string token = sign_in();
  // Empty until the first count arrives; fields the reply lacks read 0 and 20.
  server_.stall_path("/api/sync/count");
  QPointer<SyncDialog> dialog = open_dialog<SyncDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("云同步"));
  EXPECT_EQ(dialog->size(), QSize(360, 280));
  ASSERT_TRUE(wait_until([&] { return !requests_to("/api/sync/count").empty(); }));
  EXPECT_EQ(info(dialog)->text(), QString());
  EXPECT_EQ(requests_to("/api/sync/count")[0].header("Authorization"), "Bearer " + token);
  server_.release_stalled();
  ASSERT_TRUE(wait_until([&] { return !info(dialog)->text().isEmpty(); }));
  EXPECT_EQ(info(dialog)->text(), QStringLiteral("今日已同步 0/20 次"));
  dialog->close();

  const struct {
    int status;
    const char* body;
    const char* line;
  } replies[] = {
      {200, R"({"ok": true, "count": 3, "total": 25})", "今日已同步 3/25 次"},
      {401, R"({"ok": false, "error": "登录已过期，请重新登录"})", "今日已同步 0/20 次"},
      {500, "<html></html>", "今日已同步 0/20 次"},
      {200, R"({"ok": false, "count": 7})", "今日已同步 7/20 次"},
  };
  for (const auto& r : replies) {
    server_.set_path_reply("/api/sync/count", r.status, r.body);
    dialog = open_sync();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(info(dialog)->text(), QString::fromUtf8(r.line));
    dialog->close();
  }
}

TEST_F(SyncDialogTest, UploadOfAnEmptyListSendsNothing) {
  start();
  sign_in();
  const qint64 id = add("在回收站");
  app->repo().delete_note(id);
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  const QString line = info(dialog)->text();
  press(dialog, "upload_btn");
  EXPECT_EQ(prompts_.take(), (std::vector<PromptRecord>{{PromptKind::Information, QStringLiteral("提示"),
                                                         QStringLiteral("没有需要上传的笔记")}}));
  EXPECT_EQ(info(dialog)->text(), line);
  EXPECT_TRUE(requests_to("/api/sync/upload").empty());
}

TEST_F(SyncDialogTest, UploadSendsEveryLiveNoteAndReloadsTheCount) {
  start();
  const std::string token = sign_in();
  add(QStringLiteral("第一条"));
  add(QStringLiteral("第二条"), QStringLiteral("待办"));
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  server_.stall_path("/api/sync/count");  // the reload waits, so the outcome stays in sight
  press(dialog, "upload_btn");
  EXPECT_EQ(info(dialog)->text(), QStringLiteral("上传中…"));
  ASSERT_TRUE(wait_until([&] { return info(dialog)->text() != QStringLiteral("上传中…"); }));
  EXPECT_EQ(info(dialog)->text(), QStringLiteral("上传成功"));
  ASSERT_TRUE(wait_until([&] { return requests_to("/api/sync/count").size() == 2; }));
  const auto sent = requests_to("/api/sync/upload");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(Json::parse(sent[0].body)["notes"], app->repo().to_cloud_list());
  EXPECT_EQ(server_.stored_notes("alice").size(), 2u);
  server_.release_stalled();
}

TEST_F(SyncDialogTest, FailedTransfersShowTheServiceTextOrTheirOwn) {
  const struct {
    const char* button;
    const char* path;
    int status;
    const char* body;
    const char* line;
  } cases[] = {
      {"upload_btn", "/api/sync/upload", 429, R"({"ok": false, "error": "<i>今日同步次数已用完</i>"})",
       "<i>今日同步次数已用完</i>"},
      {"upload_btn", "/api/sync/upload", 200, R"({"ok": false})", "上传失败"},
      {"upload_btn", "/api/sync/upload", 503, "down", "HTTP 503"},
      {"download_btn", "/api/sync/download", 401, R"({"ok": false, "error": "登录已过期，请重新登录"})",
       "登录已过期，请重新登录"},
      {"download_btn", "/api/sync/download", 200, R"({"ok": "", "notes": []})", "下载失败"},
  };
  start();
  sign_in();
  add(QStringLiteral("一条"));
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    server_.set_path_reply(c.path, c.status, c.body);
    press(dialog, c.button);
    ASSERT_TRUE(wait_until([&] {
      const QString text = info(dialog)->text();
      return text != QStringLiteral("上传中…") && text != QStringLiteral("下载中…");
    }));
    EXPECT_EQ(info(dialog)->text(), QString::fromUtf8(c.line));
    EXPECT_EQ(info(dialog)->textFormat(), Qt::PlainText);
  }
  // No count reload after a failure, nothing merged, the token kept.
  EXPECT_EQ(requests_to("/api/sync/count").size(), 1u);
  EXPECT_EQ(app->repo().get_all().size(), 1u);
  EXPECT_FALSE(settings_string(app->settings(), "token").isEmpty());
  EXPECT_TRUE(prompts_.records().empty());
}

// A download reply without notes merges nothing and leaves the list alone;
// null or empty notes merge nothing but refresh the list; notes are merged
// with the cloud record winning.
TEST_F(SyncDialogTest, DownloadMergesWhatTheReplyCarries) {
  const qint64 created = local_ms(2024, 5, 1, 9, 0);
  const struct {
    const char* label;
    std::string body;
    bool refreshed;
    QStringList texts;
  } cases[] = {
      {"no notes key", R"({"ok": true})", false, {QStringLiteral("本地")}},
      {"null notes", R"({"ok": true, "notes": null})", true, {QStringLiteral("本地")}},
      {"empty notes", R"({"ok": true, "notes": []})", true, {QStringLiteral("本地")}},
      {"notes",
       Json{{"ok", true},
            {"notes", Json::array({cloud_note(created, created, "<p>云端 &amp; 本地</p>"),
                                   cloud_note(created - 60'000, 0, "新的一条")})}}
           .dump(),
       true,
       {QStringLiteral("云端 & 本地"), QStringLiteral("新的一条")}},
  };
  start();
  sign_in();
  const qint64 id = add(QStringLiteral("本地"), QStringLiteral("工作"), false, std::nullopt, created);
  show_list();
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  server_.stall_path("/api/sync/count");
  size_t counts = requests_to("/api/sync/count").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.set_path_reply("/api/sync/download", 200, c.body);
    const auto rebuilds = watch_rebuilds();
    press(dialog, "download_btn");
    EXPECT_EQ(info(dialog)->text(), QStringLiteral("下载中…"));
    ASSERT_TRUE(wait_until([&] { return info(dialog)->text() != QStringLiteral("下载中…"); }));
    EXPECT_EQ(info(dialog)->text(), QStringLiteral("下载成功"));
    run_all_batches();
    EXPECT_EQ(*rebuilds != 0, c.refreshed);
    EXPECT_EQ(card_texts(), c.texts);
    // Every success reloads the count.
    ASSERT_TRUE(wait_until([&] { return requests_to("/api/sync/count").size() == counts + 1; }));
    ++counts;
  }
  EXPECT_EQ(stored(id).content, QStringLiteral("云端 & 本地"));
  EXPECT_EQ(stored(id).tag, QStringLiteral("想法"));
  server_.release_stalled();
}

TEST_F(SyncDialogTest, DownloadIsMergedAfterTheDialogClosed) {
  start();
  sign_in();
  show_list();
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  server_.set_path_reply(
      "/api/sync/download", 200,
      Json{{"ok", true}, {"notes", Json::array({cloud_note(local_ms(2024, 5, 2, 8, 0), 0, "晚到的笔记")})}}
          .dump(),
      true);
  press(dialog, "download_btn");
  ASSERT_TRUE(wait_until([&] { return !requests_to("/api/sync/download").empty(); }));
  dialog->close();
  ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));
  server_.release_stalled();
  ASSERT_TRUE(wait_until([&] {
    run_all_batches();
    return card_texts() == QStringList{QStringLiteral("晚到的笔记")};
  }));
  EXPECT_EQ(app->repo().get_all().size(), 1u);
  EXPECT_TRUE(prompts_.records().empty());
}

TEST_F(SyncDialogTest, LogoutClosesAndForgetsTheLogin) {
  start();
  sign_in();
  QPointer<SyncDialog> dialog = open_sync();
  ASSERT_TRUE(dialog);
  server_.clear_requests();
  press(dialog, "logout_btn");
  ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(settings_string(app->settings(), "token").isEmpty());
  EXPECT_TRUE(settings_string(app->settings(), "username").isEmpty());
  EXPECT_EQ(status_label()->text(), QString());
  EXPECT_EQ(sync_btn()->text(), QStringLiteral("登录同步"));
  EXPECT_TRUE(server_.requests().empty());
  // The next press opens the login dialog.
  EXPECT_TRUE(open_dialog<LoginDialog>());
}

using StartupSyncTest = SyncDialogTest;

TEST_F(StartupSyncTest, RunsOnTheTimerOnlyWithAToken) {
  // Without a token: nothing is asked, at start or later (sign_in waits for
  // the start-up task to have run).
  start();
  const std::string token = sign_in("bob");
  app->on_logout();
  internal()._auto_sync_from_cloud();
  app->on_login(QString::fromStdString(token), QStringLiteral("bob"));
  internal()._auto_sync_from_cloud();
  ASSERT_TRUE(wait_until([&] { return !server_.requests().empty(); }));
  const auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/api/sync/download");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  app.reset();

  // With a token stored between runs, the download goes out by itself.
  auto store = std::make_shared<MemoryCredentialStore>();
  store->entry = QString::fromStdString(token);
  set_credential_store(store);
  server_.clear_requests();
  start();
  ASSERT_TRUE(wait_until([&] { return !requests_to("/api/sync/download").empty(); }));
  EXPECT_EQ(requests_to("/api/sync/download")[0].header("Authorization"), "Bearer " + token);
}

// Only notes newer in the cloud replace local ones; the list is rebuilt only
// when something was written; nothing is ever reported.
TEST_F(StartupSyncTest, MergesNewerCloudNotesQuietly) {
  const qint64 created = local_ms(2024, 5, 1, 9, 0);
  // Times relative to the local note's own (its updated_at, or created_at
  // while that is 0); no value: the reply given as it is.
  const struct {
    const char* label;
    std::optional<qint64> offset;
    qint64 local_updated;  // 0: the note was never edited here
    int status;
    std::string reply;
    bool rebuilt;
  } cases[] = {
      {"newer in the cloud", 1, -1, 200, "", true},
      {"newer than an unedited note", 1, 0, 200, "", true},
      {"as old as the local one", 0, -1, 200, "", false},
      {"older", -3'600'000, -1, 200, "", false},
      {"null notes", std::nullopt, -1, 200, R"({"ok": true, "notes": null})", false},
      {"no notes", std::nullopt, -1, 200, R"({"ok": true})", false},
      {"refused token", std::nullopt, -1, 401, R"({"ok": false, "error": "登录已过期，请重新登录"})", false},
      {"failure with notes", std::nullopt, -1, 200,
       Json{{"ok", false},
            {"notes", Json::array({cloud_note(created, created + 86'400'000'000, "不该写入")})}}
           .dump(),
       false},
  };
  start();
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    qint64 id = 0;
    if (c.local_updated == 0) {
      // Taken from the cloud once and not edited since.
      app->repo().upsert_from_cloud(Json::array({cloud_note(created, created, "本地", "工作")}));
      id = app->repo().get_all().at(0).id;
    } else {
      id = add(QStringLiteral("本地"), QStringLiteral("工作"), false, std::nullopt, created);
    }
    const Note local = stored(id);
    const qint64 local_time = local.updated_at != 0 ? local.updated_at : local.created_at;
    std::string reply = c.reply;
    if (c.offset)
      reply =
          Json{{"ok", true}, {"notes", Json::array({cloud_note(created, local_time + *c.offset, "云端")})}}
              .dump();
    show_list();
    const auto rebuilds = watch_rebuilds();
    server_.set_path_reply("/api/sync/download", c.status, reply);
    server_.clear_requests();
    internal()._auto_sync_from_cloud();
    ASSERT_TRUE(wait_until([&] { return !server_.requests().empty(); }));
    if (c.rebuilt) {
      ASSERT_TRUE(wait_until([&] {
        run_all_batches();
        return *rebuilds != 0;
      }));
    }
    // A second start-up sync as a sentinel: its request comes in after the
    // first result was posted, and waiting for it gives that result its turn
    // on the UI thread. What did not happen by then does not happen.
    internal()._auto_sync_from_cloud();
    ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 2; }));
    QTest::qWait(0);
    run_all_batches();
    EXPECT_EQ(stored(id).content, c.rebuilt ? QStringLiteral("云端") : QStringLiteral("本地"));
    EXPECT_EQ(*rebuilds, c.rebuilt ? 1 : 0);
    if (c.rebuilt) {
      EXPECT_EQ(card_texts(), QStringList{QStringLiteral("云端")});
    }
    EXPECT_TRUE(prompts_.records().empty());
    app->repo().permanent_delete(id);
  }
}

}  // namespace
}  // namespace kwillo::test
