/*
 * Checks the path from a published version file to what the user is told. The parsing and message
 * tests are tables over plain functions. The fixture tests run fetch_latest_version against a test
 * server and look at both the request it sends and the result. The parts are joined by one
 * convention: std::nullopt stands for "no version", whether the body was unusable or the request
 * failed.
 */
#include "cloud/update_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/constants.h"
#include "cloud/http_client.h"
#include "tests/cloud/test_server.h"

namespace kwillo {
namespace {

using test::Canned;
using test::TestSyncServer;

TEST(VersionFile, TrimsAndStripsTheDecoration) {
  struct Case {
    QByteArray body;
    std::optional<QString> version;
  };
  // The results show blanks being cut both before and after the stripping. " v 3.18" is trimmed to
  // "v 3.18", loses the v, and the blank this uncovers goes as well, giving "3.18". The stripping
  // takes single characters in whatever order they come, not a fixed "[K]v", so "Kilo 1" loses its
  // K too.
  const std::vector<Case> cases = {
      {"3.17", QStringLiteral("3.17")},
      {"  3.17\r\n", QStringLiteral("3.17")},
      {"\xE3\x80\x80"
       "3.18\xE3\x80\x80\n",
       QStringLiteral("3.18")},  // ideographic spaces
      {"［K］3.18", QStringLiteral("3.18")},
      {"[K]v3.18", QStringLiteral("3.18")},
      {"VvK]][3.18 \n", QStringLiteral("3.18")},
      // A blank after the decoration stops the stripping; the rest stays.
      {"[K] v3.18", QStringLiteral("v3.18")},
      {" v 3.18", QStringLiteral("3.18")},
      {"Kilo 1", QStringLiteral("ilo 1")},
      // A byte-order mark is not white space: it stays part of the text.
      {"\xEF\xBB\xBF"
       "3.17",
       QStringLiteral("\uFEFF"
                      "3.17")},
      {"", std::nullopt},
      {" \t\r\n\xE3\x80\x80", std::nullopt},
      {"［K］[K]vV", std::nullopt},
      {"3.1\xFF", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version_file(c.body), c.version) << c.body.toStdString();
}

TEST(UpdateMessages, SilentAndManualChecks) {
  struct Case {
    std::optional<QString> latest;
    std::optional<QString> notice;  // the start-up message text, or none
    UpdateBoxKind kind;
    QString title;
    QString text;
  };
  // The expected texts spell out 3.17, so they have to be edited together with APP_VERSION. The
  // "%1 %2" row demands that the version is shown literally; filling the message with one
  // QString::arg call after another could replace markers that came in with the version.
  const std::vector<Case> cases = {
      {APP_VERSION, std::nullopt, UpdateBoxKind::information, QStringLiteral("检查更新"),
       QStringLiteral("已是最新版本 v3.17")},
      {QStringLiteral("3.18"), QStringLiteral("当前 v3.17，最新 v3.18，请到官网下载更新"),
       UpdateBoxKind::information, QStringLiteral("发现新版本"), QStringLiteral("当前 v3.17，最新 v3.18")},
      // Only inequality counts: an older version is "new" as well.
      {QStringLiteral("3.16"), QStringLiteral("当前 v3.17，最新 v3.16，请到官网下载更新"),
       UpdateBoxKind::information, QStringLiteral("发现新版本"), QStringLiteral("当前 v3.17，最新 v3.16")},
      {QStringLiteral("%1 %2"), QStringLiteral("当前 v3.17，最新 v%1 %2，请到官网下载更新"),
       UpdateBoxKind::information, QStringLiteral("发现新版本"), QStringLiteral("当前 v3.17，最新 v%1 %2")},
      {std::nullopt, std::nullopt, UpdateBoxKind::warning, QStringLiteral("检查更新"),
       QStringLiteral("无法访问更新服务器")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest.value_or(QStringLiteral("(none)")).toStdString());
    const auto notice = auto_check_notice(c.latest);
    EXPECT_EQ(notice.has_value(), c.notice.has_value());
    // Both sides must hold a value before they are dereferenced. A mismatch has already been
    // reported by the has_value comparison above.
    if (notice && c.notice) {
      EXPECT_EQ(notice->title, QStringLiteral("发现新版本"));
      EXPECT_EQ(notice->text, *c.notice);
    }
    const UpdateBox box = manual_check_box(c.latest);
    EXPECT_EQ(box.kind, c.kind);
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, c.text);
  }
}

class FetchVersionTest : public ::testing::Test {
 protected:
  // The host and timeout overrides live outside the fixture and would carry over into later tests,
  // so TearDown takes both back. It runs while the server member still exists.
  void SetUp() override { set_update_host_for_tests(server.base_url()); }
  void TearDown() override {
    set_update_host_for_tests({});
    set_timeouts_for_tests(std::nullopt);
  }
  TestSyncServer server;
};

TEST_F(FetchVersionTest, ReadsTheVersionFile) {
  server.set_version_file("  [K]v3.18\n");
  EXPECT_EQ(fetch_latest_version(), QStringLiteral("3.18"));
  const auto requests = server.requests();
  // An assertion that stops the test, because the next lines index requests[0]. The count also
  // proves that a successful fetch asks just once.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/update/check.txt");
  EXPECT_EQ(requests[0].header("User-Agent"), "Kwillo-Win");
}

TEST_F(FetchVersionTest, EveryFailureIsNoVersion) {
  // The steps run in this order against one server, and each starts from the state the previous
  // one left, so reordering them changes what they test.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"missing file", [&] { server.set_version_file(std::nullopt); }},
      {"server error",
       [&] {
         // A good version file is in place here, so the error reply alone has to cause the missing
         // version.
         server.set_version_file("3.18");
         server.set_canned(Canned::server_error_html);
       }},
      {"empty file",
       [&] {
         // Without this the error reply of the previous step would still be served, and the empty
         // file would not be tested.
         server.set_canned(Canned::none);
         server.set_version_file("");
       }},
      {"stalled",
       [&] {
         // The short limits keep the stalled request from holding up the run. They stay in force
         // for the last step too, until TearDown lifts them.
         set_timeouts_for_tests(HttpTimeoutCap{std::chrono::milliseconds(1000), std::chrono::seconds(1)});
         server.set_canned(Canned::stall);
       }},
      {"no server",
       [&] {
         // The request held back by the previous step is let go before the server stops.
         server.release_stalled();
         server.stop();
       }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    arrange();
    EXPECT_EQ(fetch_latest_version(), std::nullopt);
  }
}

}  // namespace
}  // namespace kwillo
