#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace kwillo {

// The user's protected credential storage, holding one entry: the login token.
class CredentialStore {
 public:
  enum class Status {
    Ok,
    NotFound,     // the storage works but holds no entry
    Unavailable,  // the storage cannot be reached, read or written
  };

  virtual ~CredentialStore() = default;
  virtual Status read(QString& token) = 0;
  virtual Status write(const QString& token) = 0;
  // Removing an entry that is not there is Ok.
  virtual Status remove() = 0;
};

inline const QString CREDENTIAL_SERVICE = QStringLiteral("Kwillo");
inline const QString CREDENTIAL_KEY = QStringLiteral("login-token");

// The platform's storage through QtKeychain (Credential Manager, Secret
// Service, Keychain). Each call waits at most timeout_ms for the storage: long
// enough for an unlock prompt that the user answers, short enough not to hang.
std::unique_ptr<CredentialStore> make_keychain_store(const QString& service = CREDENTIAL_SERVICE,
                                                     const QString& key = CREDENTIAL_KEY,
                                                     int timeout_ms = 30000);

// The store the settings use; the keychain store unless replaced.
CredentialStore& credential_store();

// Tests: replace the store; null restores the keychain store. Also forgets
// what was known about the stored token and the token kept in memory.
void set_credential_store(std::shared_ptr<CredentialStore> store);

// The login token between runs. Loading reads the storage; when it cannot be
// reached, it yields the token kept in memory by an earlier store in this run
// (empty otherwise). Storing writes the entry, or removes it for an empty
// token; when the storage cannot be reached the token is kept in memory for
// this run only. Neither call fails or shows anything.
QString load_login_token();
void store_login_token(const QString& token);

// An in-memory store for tests; `available` false makes every call fail the
// way an unreachable storage does.
class MemoryCredentialStore : public CredentialStore {
 public:
  Status read(QString& token) override;
  Status write(const QString& token) override;
  Status remove() override;

  std::optional<QString> entry;
  bool available = true;
  int writes = 0;
  int removes = 0;
};

}  // namespace kwillo
