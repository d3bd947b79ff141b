#pragma once

#include "app/json_depth.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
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
inline constexpr int SETTINGS_MAX_DEPTH = JSON_MAX_DEPTH;

// The record of a settings file's bytes; nothing when they are not a JSON
// object or nest deeper than SETTINGS_MAX_DEPTH. Bytes that are not UTF-8
// read as U+FFFD.
std::optional<SettingsRecord> parse_settings(const QByteArray& bytes);

// Stores the token in the credential storage (or removes it) and writes the
// record atomically to SETTINGS_PATH() with an empty token, under the
// settings lock. A settings.json that cannot be read or parsed is first kept
// beside it (keep_broken_settings_file); the kept file's path is returned.
// Throws SettingsError when the file cannot be written.
std::optional<QString> save_settings(const SettingsRecord& settings);

// When SETTINGS_PATH() is a regular file that cannot be read or parsed as an
// object, renames it to settings.json.broken-YYYYMMDD-HHMMSS (local time) and
// returns that path, so no save replaces what the user may still want.
// Throws SettingsError when it cannot be renamed.
std::optional<QString> keep_broken_settings_file();

// settings.json as it stands, or the default record; no token rule applied.
SettingsRecord read_settings_record();

// For kwillo-cli: under the settings lock, reads settings.json afresh (the
// default record when it is missing or unusable), lets change alter it and,
// when change returns true, writes it back as it stands: a token kept in the
// file stays there unchanged and the credential storage is never touched.
// A broken file is kept aside first. Throws SettingsError.
struct SettingsFileUpdate {
  bool written = false;
  std::optional<QString> kept_broken_file;
};
SettingsFileUpdate update_settings_file(const std::function<bool(SettingsRecord&)>& change);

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
// The record's optional "sync_url": an https origin ("https://host[:port]")
// that replaces the built-in service address, for users who run their own
// kwillo-sync. Anything else is ignored with a message on standard error.
// Gives the origin without a trailing slash, or empty.
std::string sync_url_of(const SettingsRecord& settings);
// What the last load_settings found under "sync_url" (empty: none); the
// service client reads it when it chooses the base URL.
std::string configured_sync_url();

QString settings_string(const SettingsRecord& settings,
                        const char* key);  // token, username; empty when absent
void set_settings_string(SettingsRecord& settings, const char* key, const QString& value);

}  // namespace kwillo
