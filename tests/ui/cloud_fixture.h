#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/api_client.h"
#include "tests/cloud/test_server.h"
#include "tests/ui/app_fixture.h"
#include "ui/login_dialog.h"
#include "ui/sync_dialog.h"

namespace kwillo::test {

// What the browser verification answers in a test, and when: the test holds
// one reference, the installed verifier another, and every running login or
// registration worker one more (the worker gets its own copy).
struct VerifierScript {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<QString> answer = QStringLiteral("turnstile-ok");
  bool hold = false;
  int calls = 0;
};

// The main window against the in-process test service, with the browser
// verification answered by the script.
class CloudFixture : public AppFixture {
 protected:
  CloudFixture() {
    set_base_url_for_tests(server_.base_url());
    set_turnstile_verifier_for_tests([script = script_] {
      std::unique_lock lock(script->mutex);
      ++script->calls;
      // Bounded, so that a test that forgets to release cannot hang.
      script->cv.wait_for(lock, std::chrono::seconds(20), [&] { return !script->hold; });
      return script->answer;
    });
  }

  ~CloudFixture() override {
    release_verifier();
    server_.release_stalled();
    set_turnstile_verifier_for_tests(nullptr);
    set_base_url_for_tests("");
  }

  void release_verifier() {
    {
      std::lock_guard lock(script_->mutex);
      script_->hold = false;
    }
    script_->cv.notify_all();
  }

  // Every login or registration worker has ended and what it posted has been
  // delivered (or dropped).
  bool login_workers_done() {
    const bool done = wait_until([&] { return script_.use_count() == 2; }, 20000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return done;
  }

  // The main window; its start-up sync (300 ms after it is built) then runs
  // while no token is stored, unless the test stored one before.
  App& start() {
    App& started = AppFixture::start();
    startup_passed_ = std::make_shared<bool>(false);
    // Timers fire in the order they are due: once this one has, so has that.
    QTimer::singleShot(350, app.get(), [flag = startup_passed_] { *flag = true; });
    return started;
  }

  // The same without a pass of the event loop: posted results stay queued and
  // pending deletions wait.
  bool login_workers_done_without_events() {
    for (QDeadlineTimer deadline(20000); script_.use_count() != 2;) {
      if (deadline.hasExpired()) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Signs in as a service account without the dialog, once the start-up
  // sync has passed, so that it cannot answer for a test's own request.
  std::string sign_in(const std::string& username = "alice") {
    EXPECT_TRUE(wait_until([&] { return startup_passed_ && *startup_passed_; }));
    const std::string token = server_.add_account(username, "pw");
    app->on_login(QString::fromStdString(token), QString::fromStdString(username));
    return token;
  }

  template <typename T>
  T* open_dialog() {
    QTest::mouseClick(sync_btn(), Qt::LeftButton);
    T* dialog = open_window<T>(app.get());
    EXPECT_TRUE(dialog);
    return dialog;
  }

  template <typename T>
  static T* part(QWidget* dialog, const char* name) {
    T* w = widget<T>(dialog, QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }

  static void press(QWidget* dialog, const char* name) {
    QPushButton* button = part<QPushButton>(dialog, name);
    if (button) QTest::mouseClick(button, Qt::LeftButton);
  }

  // The requests made to one path, in order.
  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  static nlohmann::json body_of(const RecordedRequest& request) {
    return nlohmann::json::parse(request.body, nullptr, false);
  }

  std::shared_ptr<bool> startup_passed_;
  TestSyncServer server_;
  std::shared_ptr<VerifierScript> script_ = std::make_shared<VerifierScript>();
};

}  // namespace kwillo::test
