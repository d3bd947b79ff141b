#pragma once

#include <QPushButton>
#include <QString>

#include "app/restart.h"
#include "tests/ui/app_fixture.h"
#include "ui/settings_window.h"

namespace kwillo::test {

// Counts restarts instead of restarting while it lives; result is what the
// start of the new instance gives.
class RestartSpy {
 public:
  RestartSpy()
      : before_(set_restart_for_tests([this] {
          ++calls;
          return result;
        })) {}
  ~RestartSpy() { set_restart_for_tests(before_); }
  int calls = 0;
  bool result = true;

 private:
  RestartHook before_;
};

// The main window with its settings window, opened by the "⚙" button.
class SettingsFixture : public AppFixture {
 protected:
  SettingsWindow* open_settings() {
    QTest::mouseClick(find<QPushButton>("settings_btn"), Qt::LeftButton);
    SettingsWindow* window = open_window<SettingsWindow>(app.get());
    EXPECT_TRUE(window);
    return window;
  }

  // Presses one of the window's named buttons.
  static void press(QWidget* window, const char* name) {
    QPushButton* button = widget<QPushButton>(window, QString::fromLatin1(name));
    ASSERT_TRUE(button) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  RestartSpy restarts_;
};

}  // namespace kwillo::test
