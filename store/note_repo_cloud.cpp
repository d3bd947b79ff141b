// The cloud note exchange of the note store: the upload list and the two
// merges of downloaded notes. Lives in kwillo_cloud beside the HTML
// conversion, so the store library itself needs neither.
#include <QDateTime>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/constants.h"
#include "cloud/html_text.h"
#include "cloud/true_like.h"
#include "app/text_util.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

namespace kwillo {
namespace {

using Json = nlohmann::ordered_json;

// The camel-case key when present, whatever its value; else the snake-case
// one; else nothing.
const Json* pick(const Json& record, const char* camel, const char* snake) {
  auto it = record.find(camel);
  if (it != record.end()) return &*it;
  it = record.find(snake);
  return it != record.end() ? &*it : nullptr;
}

// A time counts as set when it is a non-zero whole number of milliseconds;
// strings, fractions and values beyond 64 bits do not.
std::optional<qint64> set_time(const Json* value) {
  if (!value) return std::nullopt;
  qint64 ms = 0;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    ms = qint64(u);
  } else if (value->is_number_integer()) {
    ms = value->get<std::int64_t>();
  } else if (value->is_number_float()) {
    const double d = value->get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    ms = qint64(d);
  } else {
    return std::nullopt;
  }
  if (ms == 0) return std::nullopt;
  return ms;
}

// A creation time the exports can write: local year 1 to 9999. Far from both
// ends no offset can cross them, so only times near an end are converted.
bool has_writable_local_year(qint64 ms) {
  constexpr qint64 DAY = 86'400'000;
  constexpr qint64 YEAR_1 = -62'135'596'800'000;    // 0001-01-01 00:00 UTC
  constexpr qint64 YEAR_10000 = 253'402'300'800'000;  // 10000-01-01 00:00 UTC
  if (ms > YEAR_1 + 2 * DAY && ms < YEAR_10000 - 2 * DAY) return true;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  return local.isValid() && local.date().year() >= 1 && local.date().year() <= 9999;
}

// What a cloud record writes into a row.
struct CloudFields {
  qint64 created = 0;
  std::optional<qint64> updated;
  QByteArray content;  // stored form: "ENC:…" or empty
  QString tag;
  std::optional<QString> locked_hash;
  int is_pinned = 0;
};

// No value for a record the store cannot take: no creation time, or a body
// or lock of the wrong type (skipped, so nothing stored is harmed).
std::optional<CloudFields> read_record(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  CloudFields f;
  const std::optional<qint64> created = set_time(pick(record, "createdAt", "created_at"));
  // Out of range it would make every later export fail: skipped like a
  // record of the wrong type.
  if (!created || !has_writable_local_year(*created)) return std::nullopt;
  f.created = *created;
  f.updated = set_time(pick(record, "updatedAt", "updated_at"));

  const auto content = record.find("content");
  std::string_view html;
  if (content != record.end() && content->is_string()) {
    html = content->get_ref<const std::string&>();
  } else if (content != record.end() && !content->is_null()) {
    return std::nullopt;
  }
  if (!html.empty()) {
    // "ENC:" values that decode become their text; anything else is HTML.
    const QByteArray decoded = decrypt_content_utf8(QByteArrayView(html.data(), qsizetype(html.size())));
    const QString text =
        html_to_text(utf8_to_qstring(std::string_view(decoded.constData(), std::size_t(decoded.size()))));
    f.content = encrypt_content_utf8(text.toUtf8());
  }

  const auto tag = record.find("tag");
  f.tag = tag != record.end() && tag->is_string() ? utf8_to_qstring(tag->get_ref<const std::string&>())
                                                  : FALLBACK_TAG;

  if (const Json* lock = pick(record, "lockedHash", "locked_hash")) {
    if (lock->is_string()) {
      f.locked_hash = utf8_to_qstring(lock->get_ref<const std::string&>());
    } else if (!lock->is_null()) {
      return std::nullopt;
    }
  }

  const Json* pin = pick(record, "isPinned", "is_pinned");
  f.is_pinned = pin && is_true_like(*pin) ? 1 : 0;
  return f;
}

const Json& as_list(const Json& notes) {
  static const Json empty = Json::array();
  return notes.is_array() ? notes : empty;
}

qint64 insert_cloud_row(Database& db, const CloudFields& f, qint64 updated_at) {
  db.cached(
        "INSERT INTO notes (content, tag, created_at, locked_hash, is_pinned, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      ->bind_utf8(1, f.content)
      .bind(2, f.tag)
      .bind(3, f.created)
      .bind(4, f.locked_hash)
      .bind(5, f.is_pinned)
      .bind(6, updated_at)
      .run();
  return db.last_insert_rowid();
}

}  // namespace

nlohmann::ordered_json NoteRepo::to_cloud_list() const {
  Json list = Json::array();
  auto rows = db_->cached(
      "SELECT id, content, tag, created_at, locked_hash, is_pinned, updated_at"
      " FROM notes WHERE is_deleted = 0 ORDER BY id");
  while (rows->step()) {
    const QByteArray body = decrypt_content_utf8(rows->utf8(1));
    const QByteArray content = encrypt_content_utf8(
        text_to_html(utf8_to_qstring(std::string_view(body.constData(), std::size_t(body.size())))).toUtf8());
    const std::optional<QString> lock = rows->optional_text(4);
    const qint64 created = rows->int64(3);
    const qint64 updated = rows->int64(6);

    Json note = Json::object();
    note["id"] = rows->int64(0);
    note["content"] = content.toStdString();
    note["tag"] = rows->text(2).toStdString();
    note["createdAt"] = created;
    note["lockedHash"] = lock && !lock->isEmpty() ? Json(lock->toStdString()) : Json(nullptr);
    note["updatedAt"] = updated != 0 ? updated : created;
    note["isDeleted"] = false;
    note["deletedAt"] = 0;
    note["isPinned"] = rows->int64(5) != 0;
    list.push_back(std::move(note));
  }
  return list;
}

void NoteRepo::upsert_from_cloud(const nlohmann::ordered_json& notes) {
  Transaction tx(*db_);
  // Creation time -> lowest id among all rows, trashed ones included; one
  // scan instead of one per record.
  std::unordered_map<qint64, qint64> rows_by_created;
  {
    auto rows = db_->cached("SELECT id, created_at FROM notes ORDER BY id");
    while (rows->step()) rows_by_created.try_emplace(rows->int64(1), rows->int64(0));
  }
  for (const Json& record : as_list(notes)) {
    const std::optional<CloudFields> f = read_record(record);
    if (!f) continue;
    const auto found = rows_by_created.find(f->created);
    if (found != rows_by_created.end()) {
      db_->cached(
             "UPDATE notes SET content = ?1, tag = ?2, locked_hash = ?3, is_pinned = ?4,"
             " is_deleted = 0, deleted_at = 0 WHERE id = ?5")
          ->bind_utf8(1, f->content)
          .bind(2, f->tag)
          .bind(3, f->locked_hash)
          .bind(4, f->is_pinned)
          .bind(5, found->second)
          .run();
    } else {
      // updated_at stays 0: the note has not been edited here.
      rows_by_created.emplace(f->created, insert_cloud_row(*db_, *f, 0));
    }
  }
  tx.commit();
}

bool NoteRepo::sync_from_cloud(const nlohmann::ordered_json& notes) {
  struct Live {
    qint64 id;
    qint64 time;  // updated_at, or created_at while it is 0
  };
  // Creation time -> the live row with the lowest id.
  std::unordered_map<qint64, Live> live_by_created;
  {
    auto rows = db_->cached("SELECT id, created_at, updated_at FROM notes WHERE is_deleted = 0 ORDER BY id");
    while (rows->step()) {
      const qint64 updated = rows->int64(2);
      live_by_created.try_emplace(rows->int64(1),
                                  Live{rows->int64(0), updated != 0 ? updated : rows->int64(1)});
    }
  }
  // Begun at the first write, so a merge that changes nothing neither takes
  // the write lock nor commits.
  std::optional<Transaction> tx;
  for (const Json& record : as_list(notes)) {
    const std::optional<CloudFields> f = read_record(record);
    if (!f) continue;
    const qint64 cloud_time = f->updated.value_or(f->created);
    const auto found = live_by_created.find(f->created);
    if (found != live_by_created.end() && cloud_time <= found->second.time) continue;
    if (!tx) tx.emplace(*db_);
    if (found != live_by_created.end()) {
      db_->cached(
             "UPDATE notes SET content = ?1, tag = ?2, locked_hash = ?3, is_pinned = ?4, updated_at = ?5,"
             " is_deleted = 0, deleted_at = 0 WHERE id = ?6")
          ->bind_utf8(1, f->content)
          .bind(2, f->tag)
          .bind(3, f->locked_hash)
          .bind(4, f->is_pinned)
          .bind(5, cloud_time)
          .bind(6, found->second.id)
          .run();
      found->second.time = cloud_time;
    } else {
      live_by_created.emplace(f->created, Live{insert_cloud_row(*db_, *f, cloud_time), cloud_time});
    }
  }
  if (!tx) return false;
  tx->commit();
  return true;
}

}  // namespace kwillo
