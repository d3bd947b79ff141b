#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace kwillo {

// Reads the version file on the update host: its text without surrounding
// white space and leading decoration ("［K］[K]vV"), or no value on any
// failure and for an empty file. Blocking (6 s time-outs); any thread.
std::optional<QString> fetch_latest_version();

// Turns a fetched version text into its version (same rules as above).
std::optional<QString> parse_version_file(const QByteArray& body);

struct UpdateNotice {
  QString title;
  QString text;
};

// The silent start-up check: a notice only for a version other than ours.
std::optional<UpdateNotice> auto_check_notice(const std::optional<QString>& latest);

enum class UpdateBoxKind { information, warning };

struct UpdateBox {
  UpdateBoxKind kind;
  QString title;
  QString text;
};

// The manual check always answers: new version, up to date, or unreachable.
UpdateBox manual_check_box(const std::optional<QString>& latest);

// The update host in use (scheme and host): build_config::UPDATE_HOST unless
// a test replaced it; empty restores it.
std::string update_host();
void set_update_host_for_tests(std::string host);

}  // namespace kwillo
