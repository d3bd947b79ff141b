#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLocalServer;
class QLockFile;


namespace kwillo {

// One window per data folder. The first start takes a lock file and listens
// on a local socket, both named after the data folder; a later start on the
// same folder finds the lock held, asks the running window through the socket
// to come to the front, and ends. A lock left behind by a crashed process is
// stale (its process is gone) and is taken over.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process now owns the data folder. False when another
  // process does; that one has been asked to show its window.
  bool acquire();
  // Gives the folder up, so that a new instance (the restart after an
  // appearance change) can take it while this process is still ending.
  void release();
  // The window brought to the front when a later start asks for it.
  void set_window(QWidget* window) { window_ = window; }

  // Names derived from the data folder; shared by every start on it.
  QString lock_path() const { return lock_path_; }
  QString server_name() const { return server_name_; }

 Q_SIGNALS:
  void activation_requested();

 private:
  void on_connection();
  bool ask_running_to_show() const;

  QString lock_path_;
  QString server_name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
};

// Brings a window to the front: restored when minimised, raised, activated.
void bring_to_front(QWidget* window);

}  // namespace kwillo
