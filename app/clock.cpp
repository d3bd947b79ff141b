/*
 * Serves the time from a replaceable function, or from the system clock when none is set.
 */
#include "app/clock.h"

#include <mutex>

#include <QDateTime>

namespace kwillo {
namespace {
std::mutex clock_mutex;
std::function<qint64()>& clock_fn() {
  static std::function<qint64()> fn;
  return fn;
}
}  // namespace

qint64 now_ms() {
  {
    std::lock_guard lock(clock_mutex);
    // Runs with the lock held, so the function must not call now_ms or set_clock.
    if (clock_fn()) return clock_fn()();
  }
  return QDateTime::currentMSecsSinceEpoch();
}

void set_clock(std::function<qint64()> clock) {
  std::lock_guard lock(clock_mutex);
  clock_fn() = std::move(clock);
}

}  // namespace kwillo
