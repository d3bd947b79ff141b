#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QWidget>

namespace kwillo {
namespace {

constexpr char SHOW_REQUEST[] = "show\n";

// The folder as the file system knows it, so "dir" and "dir/." and a link to
// it name the same guard.
QString folder_key(const QString& data_dir) {
  const QFileInfo info(data_dir);
  QString path = info.canonicalFilePath();
  if (path.isEmpty()) path = info.absoluteFilePath();
#ifdef Q_OS_WIN
  path = path.toLower();
#endif
  return QString::fromLatin1(
      QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

}  // namespace

SingleInstance::SingleInstance(const QString& data_dir, QObject* parent) : QObject(parent) {
  const QString key = folder_key(data_dir);
  // The lock lives in the temporary folder, not beside notes.db: the data
  // folder stays as the user sees it, and the name is per folder anyway.
  lock_path_ = QDir(QDir::tempPath()).filePath(QStringLiteral("kwillo-%1.lock").arg(key));
  server_name_ = QStringLiteral("kwillo-%1").arg(key);
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire() {
  if (lock_ && lock_->isLocked()) return true;
  lock_ = std::make_unique<QLockFile>(lock_path_);
  // Only a lock whose process is gone counts as stale, never one by age:
  // a window may stay open for weeks.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    lock_.reset();
    ask_running_to_show();
    return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a crashed owner would block listen().
  QLocalServer::removeServer(server_name_);
  if (server_->listen(server_name_)) {
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
  }
  // Without the socket the lock still keeps a second window out; it just
  // cannot be called to the front.
  return true;
}

void SingleInstance::release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

void SingleInstance::on_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      const QByteArray request = socket->readAll();
      if (!request.startsWith(QByteArray(SHOW_REQUEST).trimmed())) return;
      if (window_) bring_to_front(window_);
      Q_EMIT activation_requested();
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::ask_running_to_show() const {
  // The owner may still be starting and not listen yet: try for a moment.
  QDeadlineTimer deadline(3000);
  do {
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (socket.waitForConnected(500)) {
      socket.write(SHOW_REQUEST);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(50);
  } while (!deadline.hasExpired());
  return false;
}

void bring_to_front(QWidget* window) {
  if (!window) return;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kwillo
