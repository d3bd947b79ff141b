// The two seams' desktop side: the browser opener and run_in_worker with a
// real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "app/platform/browser.h"
#include "app/platform/browser_desktop.h"
#include "app/worker.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using namespace std::chrono_literals;
using test::process_until;

// Stands in for the system browser: QDesktopServices hands "http" addresses here.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QUrl url;
  QThread* thread = nullptr;
 public Q_SLOTS:
  // Called by its name, given as the string "open" to setUrlHandler, so a rename must change both.
  void open(const QUrl& u) {
    url = u;
    thread = QThread::currentThread();
  }
};

TEST(DesktopBrowser, OpensTheAddressOnTheUiThreadWhateverThreadAsks) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
  install_desktop_browser_opener();
  std::thread worker([] { open_browser(QStringLiteral("http://127.0.0.1:4321/")); });
  // The UI thread is blocked here, so open_browser must return without waiting for it. The address
  // can reach the catcher only afterwards, while process_until runs.
  worker.join();
  EXPECT_TRUE(process_until([&] { return !catcher.url.isEmpty(); }));
  set_browser_opener({});
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  EXPECT_EQ(catcher.url, QUrl(QStringLiteral("http://127.0.0.1:4321/")));
  EXPECT_EQ(catcher.thread, QApplication::instance()->thread());
}

TEST(RunInWorkerWindow, ResultForAClosedWindowIsDropped) {
  auto* dialog = new QDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* label = new QLabel(dialog);
  dialog->show();
  // Holds the work back until the dialog is gone, which fixes the order of events. The future is
  // shared because a lambda holding a plain one could not be copied.
  std::promise<void> release;
  auto released = release.get_future().share();
  auto callbacks = std::make_shared<std::atomic<int>>(0);
  run_in_worker(
      [released] {
        released.wait();
        return QStringLiteral("late");
      },
      dialog,
      [label, callbacks](const QString& text) {
        label->setText(text);  // a use after free unless dropped
        ++*callbacks;
      });
  QPointer<QDialog> watch(dialog);
  dialog->close();
  // Closing only schedules the deletion; this carries it out now, taking the label with the
  // dialog.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(watch.isNull());
  release.set_value();
  // The callback holds the second reference. A count of 1 means it has been destroyed, so the zero
  // checked next is final and not merely early.
  EXPECT_TRUE(process_until([&] { return callbacks.use_count() == 1; }));
  EXPECT_EQ(*callbacks, 0);
}

}  // namespace
}  // namespace kwillo

#include "gui_seams_test.moc"
