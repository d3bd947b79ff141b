#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <optional>

#include "store/note.h"

namespace kwillo::test {

// A throw-away data folder that DATA_DIR() points to while it lives.
class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// Fixes now_ms() while it lives.
class FixedClock {
 public:
  explicit FixedClock(qint64 ms);
  ~FixedClock();
  void set(qint64 ms);
  void advance(qint64 ms);
  qint64 now() const { return now_; }

 private:
  qint64 now_;
};

// Milliseconds of a local date and time, e.g. local_ms(2024, 5, 1, 23, 59).
qint64 local_ms(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A note record as the formats see it (no id, not in the trash).
Note make_note(const QString& tag, qint64 created, const QString& content, int pinned = 0,
               std::optional<QString> hash = std::nullopt);

// Runs the event loop until cond holds or the bound passes; cond's last value.
bool process_until(const std::function<bool()>& cond,
                   std::chrono::milliseconds bound = std::chrono::milliseconds(10'000));

// Reads a whole file; empty when it is missing.
QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

}  // namespace kwillo::test
