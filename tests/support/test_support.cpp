/*
 * Shared test helpers that redirect process-wide settings, the data folder and the clock, for the
 * lifetime of an object, plus small functions for notes, files and event handling. Two objects of
 * the same kind should not overlap, since a destructor installs a fixed default, not the previous
 * value.
 */
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <QFile>

#include "app/clock.h"
#include "app/paths.h"

namespace kwillo::test {

TempDataDir::TempDataDir() { set_data_dir(dir_.path()); }

TempDataDir::~TempDataDir() { set_data_dir(executable_dir()); }

FixedClock::FixedClock(qint64 ms) : now_(ms) {
  // The lambda reads now_ through this, so set and advance take effect at once and the object must
  // stay in place.
  set_clock([this] { return now_; });
}

FixedClock::~FixedClock() { set_clock({}); }

void FixedClock::set(qint64 ms) { now_ = ms; }

void FixedClock::advance(qint64 ms) { now_ += ms; }

qint64 local_ms(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

Note make_note(const QString& tag, qint64 created, const QString& content, int pinned,
               std::optional<QString> hash) {
  Note n;
  n.tag = tag;
  n.created_at = created;
  n.content = content;
  n.is_pinned = pinned;
  n.locked_hash = std::move(hash);
  return n;
}

QByteArray read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
  f.write(bytes);
}

bool process_until(const std::function<bool()>& cond, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!cond() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // cond is evaluated once more here, so it must tolerate repeated calls.
  return cond();
}

}  // namespace kwillo::test
