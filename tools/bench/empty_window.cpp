// The floor for the start benchmark: a Qt program that shows one empty
// window of the main window's size and reports its first paint like
// kwillo_probe (KWILLO_PROBE_FD).
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    static bool seen = false;
    if (seen) return;
    seen = true;
    if (const char* fd = std::getenv("KWILLO_PROBE_FD")) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const std::string line =
          "first_card " + std::to_string(ts.tv_sec * 1'000'000'000LL + ts.tv_nsec) + "\n";
      if (write(std::atoi(fd), line.data(), line.size()) < 0) std::_Exit(3);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window w;
  w.resize(920, 680);
  w.show();
  return app.exec();
}
