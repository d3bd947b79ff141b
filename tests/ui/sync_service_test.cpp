// One pass of the login and sync dialogs against kwillo-sync itself, over
// HTTPS: registration with the loopback verification (the service checks the
// token with a stand-in for Turnstile's siteverify), upload, download and
// merge, logout and a new login.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <mutex>

#include "app/platform/browser.h"
#include "cloud/http_client.h"
#include "tests/cloud/raw_http.h"
#include "tests/server/server_fixture.h"
#include "tests/ui/cloud_fixture.h"

namespace kwillo::test {
namespace {

class SyncServiceTest : public CloudFixture {
 protected:
  void SetUp() override {
    cert_ = sync::test::make_certificate(dir_);
    std::string why;
    ASSERT_TRUE(sync::test::storage_config(sync::Engine::sqlite, dir_, config_, &why)) << why;
    config_.tls_cert = cert_.cert_file;
    config_.tls_key = cert_.key_file;
    config_.hash_limits = sync::test::quick_hash_limits();
    config_.registration = sync::Registration::turnstile;
    config_.turnstile_secret = "e2e-secret";
    // The fake siteverify: the in-process test server answers it.
    config_.turnstile_verify_url = server_.base_url() + "/siteverify";
    server_.set_path_reply("/siteverify", 200, R"({"success": true})");
    service_ = std::make_unique<sync::test::RunningService>(config_);
    set_base_url_for_tests(service_->base_url());
    set_ca_bundle_for_tests(cert_.cert_file);
    // The program's own verification, with a "browser" that posts the token
    // as the page does.
    set_turnstile_verifier_for_tests(nullptr);
    set_browser_opener([](const QString& url) { post_token(url, "page-token"); });
  }

  void TearDown() override {
    set_browser_opener(nullptr);
    set_ca_bundle_for_tests({});
    set_base_url_for_tests({});
    service_.reset();
  }

  // Fills the login dialog and submits it; true once it closed.
  bool submit_login(bool registering, const QString& user, const QString& password) {
    QPointer<LoginDialog> dialog = open_dialog<LoginDialog>();
    if (!dialog) return false;
    part<QLineEdit>(dialog, "user_entry")->setText(user);
    part<QLineEdit>(dialog, "pwd_entry")->setText(password);
    if (registering) press(dialog, "switch_btn");
    press(dialog, "action_btn");
    return wait_until([&] { return dialog.isNull() || !prompts_.records().empty(); }, 20000) &&
           dialog.isNull();
  }

  // Presses a sync dialog button and waits for the count line that follows
  // the outcome.
  static ::testing::AssertionResult transfer(SyncDialog* dialog, const char* button,
                                             const QString& count_line) {
    press(dialog, button);
    QLabel* info = part<QLabel>(dialog, "info");
    if (wait_until([&] { return info->text() == count_line; }, 20000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status line: " << info->text().toStdString();
  }

  QTemporaryDir dir_;
  sync::test::TestCertificate cert_;
  sync::Config config_;
  std::unique_ptr<sync::test::RunningService> service_;
};

TEST_F(SyncServiceTest, RegisterUploadDownloadLogoutLogin) {
  start();
  ASSERT_TRUE(submit_login(true, QStringLiteral(" 小明 "), QStringLiteral("pass word")))
      << (prompts_.records().empty() ? std::string() : prompts_.records()[0].text.toStdString());
  EXPECT_EQ(status_label()->text(), QStringLiteral("已登录 · 小明"));
  const auto checks = requests_to("/siteverify");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_NE(checks[0].body.find("response=page-token"), std::string::npos);

  const qint64 kept = add(QStringLiteral("第一条"));
  const qint64 lost = add(QStringLiteral("第二条 🚀"), QStringLiteral("待办"), true);
  QPointer<SyncDialog> dialog = open_dialog<SyncDialog>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(wait_until(
      [&] { return part<QLabel>(dialog, "info")->text() == QStringLiteral("今日已同步 0/20 次"); }));
  ASSERT_TRUE(transfer(dialog, "upload_btn", QStringLiteral("今日已同步 1/20 次")));

  // Lost here, kept by the service: the download brings it back, pinned.
  app->repo().permanent_delete(lost);
  app->refresh();
  // The service counts uploads only: the line reads as before once the
  // download is merged.
  press(dialog, "download_btn");
  ASSERT_TRUE(wait_until(
      [&] {
        run_all_batches();
        return card_texts() == QStringList{QStringLiteral("📌 第二条 🚀"), QStringLiteral("第一条")};
      },
      20000))
      << card_texts().join(QStringLiteral(" | ")).toStdString() << " / "
      << part<QLabel>(dialog, "info")->text().toStdString();
  ASSERT_TRUE(wait_until(
      [&] { return part<QLabel>(dialog, "info")->text() == QStringLiteral("今日已同步 1/20 次"); }));
  EXPECT_EQ(requests_to("/siteverify").size(), 1u);
  EXPECT_EQ(stored(kept).content, QStringLiteral("第一条"));
  EXPECT_EQ(app->repo().get_all().size(), 2u);

  press(dialog, "logout_btn");
  ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));
  EXPECT_EQ(sync_btn()->text(), QStringLiteral("登录同步"));

  ASSERT_TRUE(submit_login(false, QStringLiteral("小明"), QStringLiteral("pass word")));
  EXPECT_EQ(status_label()->text(), QStringLiteral("已登录 · 小明"));
  EXPECT_TRUE(prompts_.records().empty());
}

}  // namespace
}  // namespace kwillo::test
