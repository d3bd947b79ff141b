#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

namespace kwillo {

// settings.json in memory: members keep the order in which they entered.
using SettingsRecord = nlohmann::ordered_json;

// Reads SETTINGS_PATH(); the default record when it is missing or malformed.
// The login token comes from the file when it holds one, else from the
// credential storage.
SettingsRecord load_settings();

// Stores the token in the credential storage (or removes it) and writes the
// record atomically to SETTINGS_PATH() with an empty token. Throws
// SettingsError when the file cannot be written.
void save_settings(const SettingsRecord& settings);

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file form: two-space indent, ": " after keys, non-ASCII as itself, no
// line break at the end.
QByteArray settings_file_text(const SettingsRecord& settings);

// Readers with the defaults of the record.
QStringList tag_list(const SettingsRecord& settings);  // a fresh copy of DEFAULT_TAGS when absent or malformed
void set_tag_list(SettingsRecord& settings, const QStringList& tags);
QString appearance(const SettingsRecord& settings);  // "light" or "dark"
QString settings_string(const SettingsRecord& settings, const char* key);  // token, username; empty when absent
void set_settings_string(SettingsRecord& settings, const char* key, const QString& value);

}  // namespace kwillo
