#include "app/worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace kwillo::worker_detail {
namespace {

struct Target {
  std::mutex mutex;
  QCoreApplication* application = nullptr;
};

Target& target() {
  static Target t;
  return t;
}

// Run by the application object's destructor, before it is torn down: from
// then on results are dropped rather than posted to a dying object.
void forget_application() {
  std::lock_guard lock(target().mutex);
  target().application = nullptr;
}

}  // namespace

void note_application() {
  QCoreApplication* application = QCoreApplication::instance();
  std::lock_guard lock(target().mutex);
  if (application && application != target().application) {
    target().application = application;
    qAddPostRoutine(forget_application);
  }
}

void post_to_application(std::function<void()> job) {
  std::lock_guard lock(target().mutex);
  if (target().application)
    QMetaObject::invokeMethod(target().application, std::move(job), Qt::QueuedConnection);
}

}  // namespace kwillo::worker_detail
