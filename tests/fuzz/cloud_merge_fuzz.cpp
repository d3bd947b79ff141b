// The two cloud merges on any parsed JSON, on a throw-away store that holds a
// few notes for records to match: nothing crashes, and the store still lists
// and uploads afterwards.
#include <nlohmann/json.hpp>

#include "app/constants.h"
#include "store/note_repo.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Creation times the seeds use, so records meet local twins.
void add_local_notes(kwillo::NoteRepo& repo) {
  repo.insert(QStringLiteral("本地一"), QStringLiteral("工作"), std::nullopt, 1700000000000);
  const qint64 id = repo.insert(QStringLiteral("local two"), QStringLiteral("随手"),
                                QStringLiteral("a").repeated(64), 1700000001000);
  repo.toggle_pin(id);
  repo.delete_note(repo.insert(QStringLiteral("trashed"), QStringLiteral("想法"), std::nullopt, 1700000002000));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwillo;
  using Json = nlohmann::ordered_json;
  const Json notes = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (notes.is_discarded()) return 0;

  for (const bool download : {false, true}) {
    NoteRepo repo(QStringLiteral(":memory:"));
    add_local_notes(repo);
    if (download)
      repo.upsert_from_cloud(notes);
    else
      (void)repo.sync_from_cloud(notes);
    (void)repo.get_all();
    (void)repo.get_deleted();
    (void)repo.get_tag_counts();
    (void)repo.to_cloud_list();
  }
  return 0;
}
