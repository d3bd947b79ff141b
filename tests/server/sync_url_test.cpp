// The client side of a self-hosted service: settings.json's sync_url.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "build_config.h"
#include "cloud/api_client.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

// Each row pairs a raw JSON value with the origin expected back, where an empty origin means the
// value is refused. A lone trailing slash is dropped, while a path, query, fragment, user info,
// plain http or a non-string value gives an empty result.
TEST(SyncUrl, OnlyAnHttpsOriginIsTaken) {
  struct Case {
    const char* json;  // the member's value
    const char* origin;
  };
  const std::vector<Case> cases = {
      {R"("https://sync.example.org")", "https://sync.example.org"},
      {R"("https://sync.example.org/")", "https://sync.example.org"},
      {R"("https://127.0.0.1:8443")", "https://127.0.0.1:8443"},
      {R"("http://sync.example.org")", ""},
      {R"("https://sync.example.org/api")", ""},
      {R"("https://sync.example.org?x=1")", ""},
      {R"("https://sync.example.org#top")", ""},
      {R"("https://me:pw@sync.example.org")", ""},
      {R"("https://")", ""},
      {R"("sync.example.org")", ""},
      {R"("")", ""},
      {R"(443)", ""},
      {R"(["https://sync.example.org"])", ""},
  };
  for (const Case& c : cases) {
    SettingsRecord record = default_settings();
    record["sync_url"] = SettingsRecord::parse(c.json);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sync_url_of(record), c.origin) << c.json;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), std::string(c.origin) != "") << c.json << ": " << err;
    if (!err.empty()) {
      EXPECT_NE(err.find("sync_url"), std::string::npos);
    }
  }
  // The defaults and an explicit null both count as not set and stay silent, unlike the empty
  // string in the table above, which does print a message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(sync_url_of(default_settings()), "");
  EXPECT_EQ(sync_url_of(SettingsRecord::parse(R"({"sync_url": null})")), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no member, no message";
}

TEST(SyncUrl, LoadedSettingsChooseTheServiceAndSurviveASave) {
  test::TempDataDir dir;
  // A token in the file: loading reads no credential storage.
  test::write_file(
      dir.file("settings.json"),
      R"({"tags": ["工作"], "token": "t", "username": "u", "sync_url": "https://notes.example.net/"})");
  // Loading also sets the address that base_url() returns, so the call matters beyond its returned
  // record.
  const SettingsRecord record = load_settings();
  EXPECT_EQ(base_url(), "https://notes.example.net");
  EXPECT_EQ(record["sync_url"], "https://notes.example.net/") << "the member itself stays as written";
  EXPECT_NE(settings_file_text(record).indexOf("\"sync_url\": \"https://notes.example.net/\""), -1);
  set_base_url_for_tests("http://127.0.0.1:1");
  EXPECT_EQ(base_url(), "http://127.0.0.1:1") << "a test's own service still wins";
  set_base_url_for_tests({});

  test::write_file(dir.file("settings.json"), R"({"token": "t", "sync_url": "http://plain.example.net"})");
  testing::internal::CaptureStderr();
  // A refused address must not leave the one from the first load in force: base_url() has to go
  // back to the built-in value.
  load_settings();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("sync_url"), std::string::npos);
  EXPECT_EQ(base_url(), build_config::BASE_URL);
}

}  // namespace
}  // namespace kwillo
