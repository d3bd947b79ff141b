// Backup cipher, listing text and Word writer over 10,000 notes, each figure
// beside a baseline of comparable raw work measured in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <QStringList>
#include <chrono>
#include <cstring>
#include <vector>

#include "build_config.h"
#include "exchange/backup_cipher.h"
#include "exchange/docx_writer.h"
#include "exchange/listing_text.h"
#include "tools/bench/exchange_notes.h"

namespace kwillo {
namespace {

constexpr int kNotes = 10000;
const QString PASSWORD = QStringLiteral("备份密码 backup");

// One list for the whole run. The library may enter a benchmark function several times while it
// settles on an iteration count, and the notes are not rebuilt for that.
const std::vector<Note>& notes() {
  static const std::vector<Note> list =
      bench::exchange_notes(kNotes, {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                                     QStringLiteral("随手")});
  return list;
}

// Rendered from notes(), so the cipher, the parser, the line split and deflate all work on the
// same text.
const QString& listing() {
  static const QString text = build_plain_text(notes());
  return text;
}

// The comparison holds only while the salt, the 100,000 rounds, SHA-256 and the 32-byte key match
// what _derive_key uses; a change there must be made here too. The salt's length comes from
// strlen, so it ends at its first zero byte.
void pbkdf2_direct(const QByteArray& pass, unsigned char key[32]) {
  PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                    reinterpret_cast<const unsigned char*>(build_config::BACKUP_SALT),
                    int(std::strlen(build_config::BACKUP_SALT)), 100000, EVP_sha256(), 32, key);
}

void BM_derive_key(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(_derive_key(PASSWORD));
}
BENCHMARK(BM_derive_key)->Unit(benchmark::kMillisecond);

// Baseline: the same PBKDF2 called directly.
void BM_baseline_pbkdf2(benchmark::State& state) {
  const QByteArray pass = PASSWORD.toUtf8();
  unsigned char key[32];
  for (auto _ : state) {
    pbkdf2_direct(pass, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_baseline_pbkdf2)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration, so load on the machine hits them alike.
void BM_derive_key_over_direct(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  // Converted outside the loop, so the direct side never pays for turning the password into UTF-8,
  // while _derive_key is handed the QString.
  const QByteArray pass = PASSWORD.toUtf8();
  unsigned char key[32];
  clock::duration ours{}, direct{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(_derive_key(PASSWORD));
    // One reading ends the first span and starts the second, so no time is lost between them.
    const auto t1 = clock::now();
    pbkdf2_direct(pass, key);
    benchmark::DoNotOptimize(key);
    ours += t1 - t0;
    direct += clock::now() - t1;
  }
  // The ratio of the two sums, not a mean of per-pass ratios: 330 ms against 300 ms in all gives
  // 1.10.
  state.counters["ratio"] = double(ours.count()) / double(direct.count());
}
BENCHMARK(BM_derive_key_over_direct)->Unit(benchmark::kMillisecond);

void BM_build_plain_text(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_plain_text(notes()));
  state.SetBytesProcessed(state.iterations() * listing().size() * 2);
}
BENCHMARK(BM_build_plain_text)->Unit(benchmark::kMillisecond);

void BM_encrypt_backup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encrypt_backup(listing(), PASSWORD));
}
BENCHMARK(BM_encrypt_backup)->Unit(benchmark::kMillisecond);

void BM_decrypt_backup(benchmark::State& state) {
  const QString sealed = encrypt_backup(listing(), PASSWORD);
  for (auto _ : state) {
    DecryptedBackup r = decrypt_backup(sealed, PASSWORD);
    // A failed open may return early; the error keeps such a run from passing as a fast time.
    if (!r.ok()) state.SkipWithError("backup did not open");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_decrypt_backup)->Unit(benchmark::kMillisecond);

void BM_parse_import_text(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ImportEntry> entries = parse_import_text(listing());
    // The bodies run from one to five lines, so a parser that took each line for a note would
    // yield more than 10,000 entries and fail here.
    if (entries.size() != size_t(kNotes)) state.SkipWithError("wrong number of entries");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * listing().size() * 2);
}
BENCHMARK(BM_parse_import_text)->Unit(benchmark::kMillisecond);

// Baseline: splitting the same text into lines.
void BM_baseline_split_lines(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(listing().split(u'\n'));
  state.SetBytesProcessed(state.iterations() * listing().size() * 2);
}
BENCHMARK(BM_baseline_split_lines)->Unit(benchmark::kMillisecond);

void BM_build_docx_bytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_docx_bytes(notes()));
}
BENCHMARK(BM_build_docx_bytes)->Unit(benchmark::kMillisecond);

// Baseline: zlib at its default level over the listing text's UTF-8.
void BM_baseline_deflate(benchmark::State& state) {
  const QByteArray utf8 = listing().toUtf8();
  // compressBound gives the largest size zlib can need for this input, so the buffer never falls
  // short.
  QByteArray out(qsizetype(compressBound(uLong(utf8.size()))), '\0');
  for (auto _ : state) {
    // compress2 takes the capacity here and overwrites it with the compressed length, so it is set
    // afresh in each pass.
    uLongf len = uLongf(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(utf8.constData()),
              uLong(utf8.size()), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  // The size is in bytes already, so there is no doubling as with the UTF-16 sizes above.
  state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(BM_baseline_deflate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwillo

BENCHMARK_MAIN();
