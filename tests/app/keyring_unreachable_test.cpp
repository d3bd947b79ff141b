// The credential storage when no storage can be reached: this executable runs
// with a session bus address that leads nowhere.
#include <gtest/gtest.h>

#include "app/credential_store.h"
#include "app/paths.h"
#include "app/settings.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

TEST(UnreachableKeyring, CallsFailWithoutHanging) {
  const auto store = make_keychain_store();
  QString token;
  EXPECT_EQ(store->read(token), CredentialStore::Status::Unavailable);
  EXPECT_EQ(store->write(QStringLiteral("t")), CredentialStore::Status::Unavailable);
  EXPECT_EQ(store->remove(), CredentialStore::Status::Unavailable);
}

TEST(UnreachableKeyring, TokenLivesInMemoryForThisRunAndNeverInTheFile) {
  test::TempDataDir dir;
  set_credential_store(nullptr);
  SettingsRecord record = load_settings();
  set_settings_string(record, "token", QStringLiteral("bearer-xyz"));
  save_settings(record);
  const QByteArray file = test::read_file(SETTINGS_PATH());
  EXPECT_TRUE(file.contains("\"token\": \"\"")) << file.constData();
  EXPECT_FALSE(file.contains("bearer-xyz"));
  EXPECT_EQ(settings_string(load_settings(), "token"), QStringLiteral("bearer-xyz"));
}

}  // namespace
}  // namespace kwillo
