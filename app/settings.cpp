#include "app/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>
#include <mutex>

#include "app/clock.h"
#include "app/constants.h"
#include "app/json_depth.h"
#include "app/credential_store.h"
#include "app/paths.h"
#include "app/text_util.h"

namespace kwillo {
namespace {

constexpr const char* TOKEN = "token";

std::string utf8(const QString& text) { return text.toStdString(); }

// The record of the file, or nothing when it is missing, unreadable, not JSON
// or not an object.
std::optional<SettingsRecord> read_settings_file() {
  QFile file(SETTINGS_PATH());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return parse_settings(bytes);
}

}  // namespace

std::optional<SettingsRecord> parse_settings(const QByteArray& bytes) {
  // A stray byte that is not UTF-8 must not cost the whole file: it reads as
  // U+FFFD, like any other text decoding with replacement.
  const QByteArray text = QString::fromUtf8(bytes).toUtf8();
  if (!json_nesting_within(std::string_view(text.constData(), size_t(text.size())), SETTINGS_MAX_DEPTH))
    return std::nullopt;
  SettingsRecord record =
      SettingsRecord::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return std::nullopt;  // also the discarded value of a parse error
  return record;
}

namespace {

std::mutex sync_url_mutex;
std::string loaded_sync_url;

}  // namespace

std::string sync_url_of(const SettingsRecord& settings) {
  if (!settings.is_object()) return {};
  const auto it = settings.find("sync_url");
  if (it == settings.end() || it->is_null()) return {};
  const std::string raw = it->is_string() ? it->get<std::string>() : it->dump();
  const QUrl url(QString::fromStdString(raw), QUrl::StrictMode);
  const QString path = url.path();
  if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
      url.userInfo().isEmpty() && (path.isEmpty() || path == QLatin1String("/")) && !url.hasQuery() &&
      !url.hasFragment()) {
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash).toStdString();
  }
  std::fprintf(stderr,
               "kwillo: settings.json: sync_url %s is not an https origin (https://host[:port]); "
               "the built-in sync service is used\n",
               it->dump().c_str());
  return {};
}

std::string configured_sync_url() {
  std::lock_guard lock(sync_url_mutex);
  return loaded_sync_url;
}

SettingsRecord default_settings() {
  SettingsRecord record = SettingsRecord::object();
  set_tag_list(record, DEFAULT_TAGS);
  record["appearance"] = "light";
  record[TOKEN] = "";
  record["username"] = "";
  return record;
}

SettingsRecord load_settings() {
  SettingsRecord record = read_settings_file().value_or(default_settings());
  // A token still standing in the file wins; the next save moves it into the
  // credential storage.
  QString token = settings_string(record, TOKEN);
  if (token.isEmpty()) token = load_login_token();
  set_settings_string(record, TOKEN, token);
  const std::string sync_url = sync_url_of(record);
  {
    std::lock_guard lock(sync_url_mutex);
    loaded_sync_url = sync_url;
  }
  return record;
}

QByteArray settings_file_text(const SettingsRecord& settings) {
  SettingsRecord file_form = settings.is_object() ? settings : default_settings();
  file_form[TOKEN] = "";
  // Replacing, not throwing: a string that is not UTF-8 must not stop the save.
  const std::string text = file_form.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

namespace {

// Held across every read-change-write of settings.json, so that two programs
// saving at once (the window and companions, or several companions) never
// write over each other's change with what they read before it. A lock left
// by a killed process is taken over once QLockFile sees its owner is gone.
class SettingsLock {
 public:
  SettingsLock() : lock_(SETTINGS_PATH() + QStringLiteral(".lock")) {
    if (!lock_.tryLock(10000)) {
      throw SettingsError("cannot lock " + utf8(SETTINGS_PATH()) + ".lock: " +
                          (lock_.error() == QLockFile::LockFailedError
                               ? std::string("held by another program")
                               : std::string("cannot create it")));
    }
  }

 private:
  QLockFile lock_;
};

void write_settings_text(const QByteArray& text) {
  QSaveFile file(SETTINGS_PATH());
  if (!file.open(QIODevice::WriteOnly)) {
    throw SettingsError("cannot write " + utf8(SETTINGS_PATH()) + ": " + utf8(file.errorString()));
  }
  if (file.write(text) != text.size() || !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw SettingsError("cannot write " + utf8(SETTINGS_PATH()) + ": " + utf8(reason));
  }
}

}  // namespace

std::optional<QString> keep_broken_settings_file() {
  const QString path = SETTINGS_PATH();
  // Only a regular file is moved; anything else there makes the save fail.
  if (!QFileInfo(path).isFile() || read_settings_file()) return std::nullopt;
  const QString stamp = QDateTime::fromMSecsSinceEpoch(now_ms()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept = path + QStringLiteral(".broken-") + stamp;
  for (int n = 2; QFileInfo::exists(kept); ++n)
    kept = path + QStringLiteral(".broken-") + stamp + QLatin1Char('-') + QString::number(n);
  QFile file(path);
  if (!file.rename(kept)) {
    throw SettingsError("cannot keep the unreadable " + utf8(path) + " as " + utf8(kept) + ": " +
                        utf8(file.errorString()));
  }
  return kept;
}

std::optional<QString> save_settings(const SettingsRecord& settings) {
  QDir().mkpath(DATA_DIR());  // a failure shows up when the file is opened
  store_login_token(settings_string(settings, TOKEN));

  const QByteArray text = settings_file_text(settings);
  SettingsLock lock;
  std::optional<QString> kept = keep_broken_settings_file();
  write_settings_text(text);
  return kept;
}

SettingsRecord read_settings_record() { return read_settings_file().value_or(default_settings()); }

SettingsFileUpdate update_settings_file(const std::function<bool(SettingsRecord&)>& change) {
  QDir().mkpath(DATA_DIR());
  SettingsLock lock;
  SettingsRecord record = read_settings_record();
  SettingsFileUpdate update;
  if (!change(record)) return update;
  // Written as the record stands: a token kept in the file stays as it is.
  const std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  update.kept_broken_file = keep_broken_settings_file();
  write_settings_text(QByteArray(text.data(), qsizetype(text.size())));
  update.written = true;
  return update;
}

QStringList tag_list(const SettingsRecord& settings) {
  const auto it = settings.is_object() ? settings.find("tags") : settings.end();
  if (it == settings.end() || !it->is_array()) return DEFAULT_TAGS;
  // An entry of another type is skipped, not the whole list: the list that
  // comes back is what the next tag change saves, and the user's own tags
  // must survive that. A list with no text in it at all reads as absent.
  QStringList tags;
  tags.reserve(qsizetype(it->size()));
  for (const auto& tag : *it) {
    if (tag.is_string()) tags.append(utf8_to_qstring(tag.get_ref<const std::string&>()));
  }
  if (tags.isEmpty() && !it->empty()) return DEFAULT_TAGS;
  return tags;
}

void set_tag_list(SettingsRecord& settings, const QStringList& tags) {
  SettingsRecord list = SettingsRecord::array();
  for (const QString& tag : tags) list.push_back(utf8(tag));
  settings["tags"] = std::move(list);
}

QString appearance(const SettingsRecord& settings) {
  return settings_string(settings, "appearance") == QLatin1String("dark") ? QStringLiteral("dark")
                                                                          : QStringLiteral("light");
}

QString settings_string(const SettingsRecord& settings, const char* key) {
  if (!settings.is_object()) return {};
  const auto it = settings.find(key);
  if (it == settings.end() || !it->is_string()) return {};
  return utf8_to_qstring(it->get_ref<const std::string&>());
}

void set_settings_string(SettingsRecord& settings, const char* key, const QString& value) {
  settings[key] = utf8(value);
}

}  // namespace kwillo
