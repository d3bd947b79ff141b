/*
 * Fetches a short text file from the update host, cuts its body down to a version string and turns
 * that string into what the user is shown. Every failure of the fetch collapses into "no value",
 * so the two message builders see one unknown state: the start-up one stays silent on it, the
 * manual one warns. Versions are compared for equality alone and never ordered.
 */
#include "cloud/update_check.h"

#include <chrono>
#include <mutex>

#include "app/constants.h"
#include "app/text_util.h"
#include "build_config.h"
#include "cloud/http_client.h"
#include "store/codec.h"

namespace kwillo {
namespace {

constexpr std::chrono::seconds UPDATE_TIMEOUT{6};

// A function-local static, built on first use from the build's default host; reading and
// overriding the host both go through this one object.
OverridableAddress& update_host_seam() {
  static OverridableAddress address(build_config::UPDATE_HOST);
  return address;
}

bool in_strip_set(QChar c) {
  switch (c.unicode()) {
    case u'［':
    case u'K':
    case u'］':
    case u'[':
    case u']':
    case u'v':
    case u'V':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string update_host() { return update_host_seam().get(); }

void set_update_host_for_tests(std::string host) { update_host_seam().set(std::move(host)); }

std::optional<QString> parse_version_file(const QByteArray& body) {
  if (!is_valid_utf8(body)) return std::nullopt;
  // A byte-order mark is not white space and stays part of the text.
  QString text = strip(utf8_to_qstring(std::string_view(body.constData(), std::size_t(body.size()))));
  // Drops characters from the front until one lies outside the set: "[K]v1.4" gives "1.4", while a
  // K or v after the first digit stays. The second strip removes blanks that the decoration had
  // hidden.
  qsizetype skip = 0;
  while (skip < text.size() && in_strip_set(text.at(skip))) ++skip;
  text = strip(text.mid(skip));
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> fetch_latest_version() {
  HttpRequest request;
  request.method = "GET";
  request.url = update_host() + "/update/check.txt";
  request.headers = {{"User-Agent", "Kwillo-Win"}};
  request.connect_timeout = UPDATE_TIMEOUT;
  request.data_timeout = UPDATE_TIMEOUT;
  // Caps the body at 1 MiB (1048576 bytes), far more than a version text needs.
  request.max_body_bytes = std::size_t(1) << 20;
  const HttpResponse response = http_send(request);
  if (!response.received || response.status < 200 || response.status > 299) return std::nullopt;
  return parse_version_file(QByteArray::fromStdString(response.body));
}

std::optional<UpdateNotice> auto_check_notice(const std::optional<QString>& latest) {
  // Any difference counts as new, so a host that names an older version also produces the notice.
  if (!latest || *latest == APP_VERSION) return std::nullopt;
  return UpdateNotice{QStringLiteral("发现新版本"),
                      QStringLiteral("当前 v%1，最新 v%2，请到官网下载更新").arg(APP_VERSION, *latest)};
}

UpdateBox manual_check_box(const std::optional<QString>& latest) {
  if (!latest)
    return {UpdateBoxKind::warning, QStringLiteral("检查更新"), QStringLiteral("无法访问更新服务器")};
  if (*latest == APP_VERSION) {
    return {UpdateBoxKind::information, QStringLiteral("检查更新"),
            QStringLiteral("已是最新版本 v%1").arg(APP_VERSION)};
  }
  return {UpdateBoxKind::information, QStringLiteral("发现新版本"),
          QStringLiteral("当前 v%1，最新 v%2").arg(APP_VERSION, *latest)};
}

}  // namespace kwillo
