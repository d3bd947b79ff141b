#include "app/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <type_traits>

namespace kwillo {
namespace {

class KeychainStore : public CredentialStore {
 public:
  KeychainStore(QString service, QString key, int timeout_ms)
      : service_(std::move(service)), key_(std::move(key)), timeout_ms_(timeout_ms) {}

  Status read(QString& token) override {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    QString text;
    const QKeychain::Error error = run(job, [&text](QKeychain::Job* done) {
      text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
    const Status status = to_status(error);
    if (status == Status::Ok) token = text;
    return status;
  }

  Status write(const QString& token) override {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(token);
    return to_status(run(job, nullptr));
  }

  Status remove() override {
    const Status status = to_status(run(new QKeychain::DeletePasswordJob(service_), nullptr));
    return status == Status::NotFound ? Status::Ok : status;
  }

 private:
  static Status to_status(QKeychain::Error error) {
    switch (error) {
      case QKeychain::NoError:
        return Status::Ok;
      case QKeychain::EntryNotFound:
        return Status::NotFound;
      default:
        return Status::Unavailable;
    }
  }

  // The jobs are asynchronous: wait for `finished` in a local event loop, at
  // most timeout_ms. A job that outlives the wait deletes itself when it ends;
  // its connection to the loop is gone by then.
  template <typename Collect>
  QKeychain::Error run(QKeychain::Job* job, Collect collect) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text copy
    job->setKey(key_);
    if (!QCoreApplication::instance()) {
      delete job;
      return QKeychain::OtherError;
    }
    QEventLoop loop;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
      finished = true;
      error = done->error();
      if constexpr (!std::is_same_v<Collect, std::nullptr_t>) {
        if (error == QKeychain::NoError) collect(done);
      }
      loop.quit();
    });
    QTimer::singleShot(timeout_ms_, &loop, &QEventLoop::quit);
    job->start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? error : QKeychain::OtherError;
  }

  QString service_;
  QString key_;
  int timeout_ms_;
};

struct TokenState {
  std::mutex mutex;
  std::shared_ptr<CredentialStore> store;
  // What the storage is known to hold, so that saves that do not change the
  // token do not go to the storage again.
  std::optional<QString> stored;
  // The token of this run when the storage could not take it.
  QString in_memory;
};

TokenState& state() {
  static TokenState s;
  return s;
}

std::shared_ptr<CredentialStore> current_store(TokenState& s) {
  if (!s.store) s.store = make_keychain_store();
  return s.store;
}

}  // namespace

std::unique_ptr<CredentialStore> make_keychain_store(const QString& service, const QString& key,
                                                     int timeout_ms) {
  return std::make_unique<KeychainStore>(service, key, timeout_ms);
}

CredentialStore& credential_store() {
  TokenState& s = state();
  std::lock_guard lock(s.mutex);
  return *current_store(s);
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  TokenState& s = state();
  std::lock_guard lock(s.mutex);
  s.store = std::move(store);
  s.stored.reset();
  s.in_memory.clear();
}

// The storage calls run without the lock: they spin an event loop, and the UI
// thread may come back here from inside it.
QString load_login_token() {
  TokenState& s = state();
  std::shared_ptr<CredentialStore> store;
  {
    std::lock_guard lock(s.mutex);
    store = current_store(s);
  }
  QString token;
  const CredentialStore::Status status = store->read(token);
  std::lock_guard lock(s.mutex);
  if (status == CredentialStore::Status::Unavailable) return s.in_memory;
  if (status == CredentialStore::Status::NotFound) token.clear();
  s.stored = token;
  s.in_memory.clear();
  return token;
}

void store_login_token(const QString& token) {
  TokenState& s = state();
  std::shared_ptr<CredentialStore> store;
  {
    std::lock_guard lock(s.mutex);
    if (s.stored && *s.stored == token) return;
    store = current_store(s);
  }
  const CredentialStore::Status status = token.isEmpty() ? store->remove() : store->write(token);
  std::lock_guard lock(s.mutex);
  if (status == CredentialStore::Status::Unavailable) {
    s.stored.reset();
    s.in_memory = token;
  } else {
    s.stored = token;
    s.in_memory.clear();
  }
}

CredentialStore::Status MemoryCredentialStore::read(QString& token) {
  if (!available) return Status::Unavailable;
  if (!entry) return Status::NotFound;
  token = *entry;
  return Status::Ok;
}

CredentialStore::Status MemoryCredentialStore::write(const QString& token) {
  if (!available) return Status::Unavailable;
  ++writes;
  entry = token;
  return Status::Ok;
}

CredentialStore::Status MemoryCredentialStore::remove() {
  if (!available) return Status::Unavailable;
  ++removes;
  entry.reset();
  return Status::Ok;
}

}  // namespace kwillo
