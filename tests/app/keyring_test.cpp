// The credential storage against a real Secret Service. It runs only inside
// the throw-away D-Bus session of scripts/run-tests.sh, never against the
// keyring of the person running the tests.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/credential_store.h"
#include "app/paths.h"
#include "app/settings.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using Status = CredentialStore::Status;

// The program's service under a key of this process alone, so that other
// tests running at the same time against the same keyring do not interfere.
std::unique_ptr<CredentialStore> test_store() {
  return make_keychain_store(CREDENTIAL_SERVICE,
                             QStringLiteral("test-token-%1").arg(QCoreApplication::applicationPid()));
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("KWILLO_TEST_KEYRING")) GTEST_SKIP() << "KWILLO_TEST_KEYRING is not set";
    test_store()->remove();
    set_credential_store(test_store());
  }
  void TearDown() override {
    test_store()->remove();
    set_credential_store(nullptr);
  }
};

TEST_F(KeyringTest, EntryIsWrittenReadAndRemoved) {
  const auto store = test_store();
  QString token = QStringLiteral("untouched");
  EXPECT_EQ(store->read(token), Status::NotFound);
  EXPECT_EQ(token, QStringLiteral("untouched"));

  EXPECT_EQ(store->write(QStringLiteral("tok-1")), Status::Ok);
  EXPECT_EQ(store->write(QStringLiteral("tok-2")), Status::Ok);  // replaces
  ASSERT_EQ(store->read(token), Status::Ok);
  EXPECT_EQ(token, QStringLiteral("tok-2"));

  EXPECT_EQ(store->remove(), Status::Ok);
  EXPECT_EQ(store->read(token), Status::NotFound);
  EXPECT_EQ(store->remove(), Status::Ok);  // nothing left to remove
}

TEST_F(KeyringTest, SettingsKeepTheTokenInTheStorageAcrossRuns) {
  test::TempDataDir dir;
  SettingsRecord record = load_settings();
  set_settings_string(record, "token", QStringLiteral("bearer-abc"));
  set_settings_string(record, "username", QStringLiteral("alice"));
  save_settings(record);
  EXPECT_FALSE(test::read_file(SETTINGS_PATH()).contains("bearer-abc"));
  QString token;
  ASSERT_EQ(test_store()->read(token), Status::Ok);
  EXPECT_EQ(token, QStringLiteral("bearer-abc"));

  set_credential_store(test_store());  // as a new run would start
  record = load_settings();
  EXPECT_EQ(settings_string(record, "token"), QStringLiteral("bearer-abc"));
  EXPECT_EQ(settings_string(record, "username"), QStringLiteral("alice"));

  set_settings_string(record, "token", QString());
  save_settings(record);
  EXPECT_EQ(test_store()->read(token), Status::NotFound);
}

}  // namespace
}  // namespace kwillo
