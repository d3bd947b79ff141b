// The verification page in a real browser: Debian's chromium, headless,
// driven by playwright-core (tests/cloud/browser/drive_page.cjs) while
// turnstile_verify waits on a worker thread as in the program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/platform/browser.h"
#include "build_config.h"
#include "cloud/turnstile.h"
#include "tests/cloud/raw_http.h"

namespace kwillo {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Exactly what the page must hand over: no trimming, no form decoding.
const char TOKEN[] = "0.kW-token_令牌+%20 ä/=";

class Driver {
 public:
  ~Driver() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Starts the driver; fails the test unless chromium ran or could not start.
  // Returns the reason chromium could not start, if so.
  std::optional<std::string> start(const char* scenario) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
      ADD_FAILURE() << "node is not on PATH (scripts/install-deps.sh installs it)";
      return std::nullopt;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KWILLO_TOKEN"), QString::fromUtf8(TOKEN));
    process_.setProcessEnvironment(env);
    process_.start(node, {qEnvironmentVariable("KWILLO_BROWSER_DRIVER"), QString::fromLatin1(scenario)});
    const Json first = next_line(60s);
    if (first.contains("launch_error")) return first["launch_error"].get<std::string>();
    EXPECT_TRUE(first.value("ready", false)) << first.dump() << "\n" << stderr_text();
    return std::nullopt;
  }

  void send_url(const QString& url) {
    process_.write((url + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(5000);
  }

  // The next JSON line the driver prints; an "error" member when none came.
  Json next_line(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!process_.canReadLine() && std::chrono::steady_clock::now() < deadline) {
      if (!process_.waitForReadyRead(200) && process_.state() == QProcess::NotRunning) break;
    }
    if (!process_.canReadLine()) return Json{{"error", "no answer from the driver"}};
    const Json line = Json::parse(process_.readLine().toStdString(), nullptr, false);
    return line.is_discarded() ? Json{{"error", "the driver printed no JSON"}} : line;
  }

  std::string stderr_text() { return process_.readAllStandardError().toStdString(); }

 private:
  QProcess process_;
};

class TurnstileBrowserTest : public ::testing::Test {
 protected:
  void TearDown() override { set_browser_opener({}); }

  // Runs turnstile_verify on a worker; the browser seam hands the address to
  // the driver. Returns what the driver saw, and sets result and port.
  Json run(const char* scenario, std::chrono::milliseconds timeout) {
    Driver driver;
    if (const auto reason = driver.start(scenario)) {
      skipped = "chromium cannot start, so the browser test is skipped: " + *reason;
      return {};
    }
    if (::testing::Test::HasFailure()) return {};

    std::promise<QString> address;
    std::atomic<bool> opened{false};
    set_browser_opener([&](const QString& url) {
      if (!opened.exchange(true)) address.set_value(url);
    });
    std::thread worker([&] { result = turnstile_verify(timeout); });
    std::future<QString> url = address.get_future();
    if (url.wait_for(10s) != std::future_status::ready) {
      worker.join();
      ADD_FAILURE() << "the browser was never opened";
      return {};
    }
    const QString page = url.get();
    port = QUrl(page).port();
    driver.send_url(page);
    const Json seen = driver.next_line(90s);
    worker.join();
    if (seen.contains("error")) ADD_FAILURE() << seen.dump() << "\n" << driver.stderr_text();
    return seen;
  }

  std::string skipped;
  std::optional<QString> result;
  int port = -1;
};

TEST_F(TurnstileBrowserTest, PageHandsTheTokenOverAndRefusesOtherSites) {
  const Json seen = run("verify", 30s);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  ASSERT_FALSE(seen.is_null());

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, QString::fromUtf8(TOKEN));

  EXPECT_EQ(seen["status"], 200);
  EXPECT_EQ(seen["content_type"], "text/html; charset=utf-8");
  const Json& page = seen["page"];
  EXPECT_EQ(page["doctype"], "<!DOCTYPE html>");
  EXPECT_EQ(page["charset"], "UTF-8");
  EXPECT_EQ(page["onToken"], "function");

  const std::string key = build_config::TURNSTILE_SITE_KEY;
  const Json expected = Json::array({
      {{"tag", "html"}, {"parent", nullptr}, {"attributes", Json::object()}},
      {{"tag", "head"}, {"parent", "html"}, {"attributes", Json::object()}},
      {{"tag", "meta"}, {"parent", "head"}, {"attributes", {{"charset", "utf-8"}}}},
      {{"tag", "meta"},
       {"parent", "head"},
       {"attributes", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}}}},
      {{"tag", "script"},
       {"parent", "head"},
       {"attributes",
        {{"src", "https://challenges.cloudflare.com/turnstile/v0/api.js"}, {"async", ""}, {"defer", ""}}}},
      {{"tag", "body"},
       {"parent", "html"},
       {"attributes",
        {{"style",
          "margin:0;display:flex;align-items:center;justify-content:center;min-height:100vh;"
          "background:#f4f7f6;font-family:sans-serif;"}}}},
      {{"tag", "div"}, {"parent", "body"}, {"attributes", {{"style", "text-align:center;"}}}},
      {{"tag", "h3"}, {"parent", "div"}, {"attributes", {{"style", "color:#333;"}}}},
      {{"tag", "div"},
       {"parent", "div"},
       {"attributes", {{"class", "cf-turnstile"}, {"data-sitekey", key}, {"data-callback", "onToken"}}}},
      {{"tag", "script"}, {"parent", "body"}, {"attributes", Json::object()}},
  });
  const Json& elements = page["elements"];
  ASSERT_EQ(elements.size(), expected.size()) << elements.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(elements[i]["tag"], expected[i]["tag"]);
    EXPECT_EQ(elements[i]["parent"], expected[i]["parent"]);
    EXPECT_EQ(elements[i]["attributes"], expected[i]["attributes"]);
  }
  EXPECT_EQ(elements[7]["text"], "人机验证通过后完成注册");
  EXPECT_EQ(elements[8]["text"], "");
  // The page asked for Turnstile's script (which the driver keeps offline).
  EXPECT_EQ(seen["turnstile_script"], "https://challenges.cloudflare.com/turnstile/v0/api.js");

  EXPECT_EQ(seen["reload_status"], 200);
  EXPECT_EQ(seen["reload_heading"], "人机验证通过后完成注册");
  EXPECT_EQ(seen["icon"]["status"], 404);
  EXPECT_EQ(seen["icon"]["body"], "");

  // Another site on this machine posted first; it was refused and handed
  // nothing over (the result is the page's token).
  EXPECT_EQ(seen["foreign_status"], 403);
  ASSERT_TRUE(seen["foreign_origin"].is_string());
  EXPECT_NE(seen["foreign_origin"], "http://127.0.0.1:" + std::to_string(port));

  EXPECT_EQ(seen["post"]["outcome"], "finished");
  EXPECT_EQ(seen["post"]["status"], 200);
  EXPECT_EQ(seen["success"]["children"], 1);
  EXPECT_EQ(seen["success"]["tag"], "div");
  EXPECT_EQ(seen["success"]["style"], "text-align:center;color:#0D9488;font-size:18px;margin-top:40vh;");
  EXPECT_EQ(seen["success"]["text"], "验证成功，可关闭此页面");

  // A second token either reached a server that ignores it or found the
  // server gone; the result above is the first token either way.
  EXPECT_NE(seen["second_post"]["outcome"], "none") << seen["second_post"].dump();
  EXPECT_FALSE(test::port_open(port));
}

TEST_F(TurnstileBrowserTest, TimeOutGivesNoValueAndTheServerIsGone) {
  const Json seen = run("timeout", 3s);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  ASSERT_FALSE(seen.is_null());

  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(seen["status"], 200);
  EXPECT_TRUE(seen["gone"].is_string()) << "the page was still served after the time-out";
  EXPECT_FALSE(test::port_open(port));
  // A late token fails in the browser; the page shows only its success text.
  EXPECT_EQ(seen["late_post"]["outcome"], "failed") << seen["late_post"].dump();
  EXPECT_EQ(seen["late_text"], "验证成功，可关闭此页面");
}

}  // namespace
}  // namespace kwillo
