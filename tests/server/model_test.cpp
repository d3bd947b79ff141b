// A seeded model check: a few simulated devices (real note stores and the
// real client) edit, sync, retry, resend stale lists, log in again and
// restart in random order against the running service. After every step no
// version a device uploaded is missing from the service, and the service
// never loses a note; at the end every device agrees with the service.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>

#include "cloud/api_client.h"
#include "cloud/true_like.h"
#include "store/note_repo.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_support.h"

namespace kwillo::sync {
namespace {

using Json = nlohmann::ordered_json;
constexpr int DEVICES = 3;
constexpr int STEPS = 300;

struct Device {
  QString path;
  std::unique_ptr<NoteRepo> repo;
  QString token;
  Json last_list;  // what it uploaded last, for stale resends
};

// A version as the service compares it.
using Version = std::tuple<std::int64_t, std::string, std::string, std::string, bool>;

Version version_of(const Json& record) {
  const auto& lock = record["lockedHash"];
  return {record["createdAt"].get<std::int64_t>(), record["content"].get<std::string>(),
          record["tag"].get<std::string>(), lock.is_string() ? lock.get<std::string>() : std::string(),
          is_true_like(record["isPinned"])};
}

class ModelCheck : public ::testing::TestWithParam<std::tuple<Engine, unsigned>> {};

TEST_P(ModelCheck, NoUploadedVersionGoesMissing) {
  const auto [engine, seed] = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QTemporaryDir dir;
  Config config;
  std::string why;
  if (!test::storage_config(engine, dir, config, &why)) GTEST_SKIP() << why;
  config.registration = Registration::open;
  config.hash_limits = test::quick_hash_limits();
  config.daily_limit = 100000;
  test::RunningService server(config);
  set_base_url_for_tests(server.base_url());
  kwillo::test::FixedClock clock(1766275200000);
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };

  ASSERT_TRUE(is_true_like(ApiClient::_req("POST", "/api/auth/register", QString(),
                                           Json{{"username", "model"}, {"password", "pw"}}),
                           "ok"));
  auto login = [] {
    return result_text(ApiClient::login(QStringLiteral("model"), QStringLiteral("pw")), "token");
  };
  std::vector<Device> devices(DEVICES);
  for (int d = 0; d < DEVICES; ++d) {
    devices[std::size_t(d)].path = dir.filePath(QStringLiteral("device%1.db").arg(d));
    devices[std::size_t(d)].repo = std::make_unique<NoteRepo>(devices[std::size_t(d)].path);
    devices[std::size_t(d)].token = login();
  }
  Storage& storage = server.service().storage();
  const std::int64_t user = storage.find_user("model")->id;
  const QStringList tags = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("随手")};
  std::set<Version> uploaded;
  std::size_t heads_before = 0;
  int counter = 0;
  long long conflicts = 0;

  auto upload = [&](Device& dev, const Json& list) {
    const ResultRecord r = ApiClient::upload(dev.token, list);
    ASSERT_TRUE(is_true_like(r, "ok")) << r.dump();
    conflicts += r.value("conflicts", 0LL);
    for (const auto& rec : list) uploaded.insert(version_of(rec));
  };
  auto download = [&](Device& dev, bool startup) {
    const ResultRecord r = ApiClient::download(dev.token);
    ASSERT_TRUE(is_true_like(r, "ok")) << r.dump();
    if (startup) {
      dev.repo->sync_from_cloud(r["notes"]);
    } else {
      dev.repo->upsert_from_cloud(r["notes"]);
    }
  };

  for (int step = 0; step < STEPS; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    clock.advance(1000 + pick(1000));
    Device& dev = devices[std::size_t(pick(DEVICES))];
    const auto live = dev.repo->get_all();
    const int action = pick(10);
    if (action <= 2 || live.empty()) {  // write: a new note or an edit
      const QString text = QStringLiteral("text %1 ✓").arg(++counter);
      if (live.empty() || pick(2) == 0) {
        dev.repo->insert(text, tags[pick(3)], std::nullopt);
      } else {
        const Note& n = live[std::size_t(pick(int(live.size())))];
        switch (pick(4)) {
          case 0:
            dev.repo->toggle_pin(n.id);
            break;
          case 1:
            dev.repo->update(n.id, n.content, n.tag, QStringLiteral("lock-%1").arg(counter));
            break;
          case 2:
            dev.repo->delete_note(n.id);
            break;
          default:
            dev.repo->update(n.id, text, tags[pick(3)], n.locked_hash);
            break;
        }
      }
    } else if (action <= 4) {
      dev.last_list = dev.repo->to_cloud_list();
      upload(dev, dev.last_list);
    } else if (action <= 6) {
      download(dev, false);
    } else if (action == 7) {  // a retry or a stale resend of the last list
      if (dev.last_list.is_array()) upload(dev, dev.last_list);
    } else if (action == 8) {  // restart: the store reopens, the start-up sync runs
      dev.repo.reset();
      dev.repo = std::make_unique<NoteRepo>(dev.path);
      download(dev, true);
    } else {  // a new login: a session that has seen nothing yet
      dev.token = login();
    }
    if (HasFatalFailure()) return;

    std::set<Version> stored;
    for (const NoteVersion& v : storage.revisions(user))
      stored.emplace(v.created_at, v.content, v.tag, v.locked_hash, v.is_pinned);
    for (const Version& v : uploaded) {
      ASSERT_TRUE(stored.count(v)) << "uploaded version of " << std::get<0>(v)
                                   << " missing: " << std::get<1>(v);
    }
    const std::size_t heads = storage.download(user, "model-check").size();
    ASSERT_GE(heads, heads_before) << "the service lost a note";
    heads_before = heads;
  }

  // Settle: everyone fetches, sends, fetches; then all agree with the service.
  for (int round = 0; round < 3; ++round) {
    for (Device& dev : devices) {
      if (round == 1) {
        upload(dev, dev.repo->to_cloud_list());
      } else {
        download(dev, false);
      }
    }
  }
  EXPECT_GT(conflicts, 0) << "the run should include edits on two devices";
  const auto heads = storage.download(user, "model-check");
  // The note of each creation time is its lowest row, the one the merges
  // write. The client's own start-up merge can add a second live row with
  // that time (when the first was in the trash); such a twin stays local.
  auto view = [](const NoteRepo& repo) {
    std::map<qint64, Note> lowest;
    for (const Note& n : repo.get_all()) {
      auto it = lowest.find(n.created_at);
      if (it == lowest.end() || n.id < it->second.id) lowest[n.created_at] = n;
    }
    std::set<std::string> out;
    for (const auto& [created, n] : lowest)
      out.insert(std::to_string(n.created_at) + " " + n.tag.toStdString() + (n.locked() ? " locked" : "") +
                 (n.pinned() ? " pinned" : "") + ": " + n.content.toStdString());
    return out;
  };
  const auto first = view(*devices[0].repo);
  EXPECT_EQ(first.size(), heads.size());
  for (std::size_t d = 1; d < devices.size(); ++d) {
    const auto other = view(*devices[d].repo);
    std::vector<std::string> differ;
    std::set_symmetric_difference(first.begin(), first.end(), other.begin(), other.end(),
                                  std::back_inserter(differ));
    EXPECT_TRUE(differ.empty()) << "device " << d << " differs from device 0 in " << differ.size()
                                << " notes, first: " << differ.front();
  }
  set_base_url_for_tests({});
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelCheck,
                         ::testing::Combine(::testing::Values(Engine::sqlite, Engine::postgres),
                                            ::testing::Values(1u, 2u, 3u)),
                         [](const auto& info) {
                           return test::engine_name(std::get<0>(info.param)) + "_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace kwillo::sync
