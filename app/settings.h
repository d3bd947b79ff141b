#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace kwillo {

// settings.json in memory: members keep the order in which they entered.
using SettingsRecord = nlohmann::ordered_json;

// tags DEFAULT_TAGS, appearance "light", token and username empty.
SettingsRecord default_settings();

// Reads SETTINGS_PATH(); the default record when it is missing or malformed.
// The login token comes from the file when it holds one, else from the
// credential storage.
SettingsRecord load_settings();

// Arrays and objects inside one another deeper than this make a settings file
// malformed: copying such a tree recurses once per level, and a file nested a
// hundred thousand levels deep would overflow the stack at start.
inline constexpr int SETTINGS_MAX_DEPTH = 64;

// The record of a settings file's bytes; nothing when they are not a JSON
// object or nest deeper than SETTINGS_MAX_DEPTH. Bytes that are not UTF-8
// read as U+FFFD.
std::optional<SettingsRecord> parse_settings(const QByteArray& bytes);

// Stores the token in the credential storage (or removes it) and writes the
// record atomically to SETTINGS_PATH() with an empty token. Throws
// SettingsError when the file cannot be written.
void save_settings(const SettingsRecord& settings);

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file form: two-space indent, ": " after keys, non-ASCII as itself, no
// line break at the end, the token always empty.
QByteArray settings_file_text(const SettingsRecord& settings);

// Readers with the defaults of the record.
// A fresh copy of DEFAULT_TAGS unless `tags` is an array of strings; a
// malformed member stays in the record untouched until set_tag_list.
QStringList tag_list(const SettingsRecord& settings);
void set_tag_list(SettingsRecord& settings, const QStringList& tags);
QString appearance(const SettingsRecord& settings);  // "dark" when set so, else "light"
QString settings_string(const SettingsRecord& settings,
                        const char* key);  // token, username; empty when absent
void set_settings_string(SettingsRecord& settings, const char* key, const QString& value);

}  // namespace kwillo
