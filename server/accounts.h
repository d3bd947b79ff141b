#pragma once

// Account helpers of the sync service: user names, password hashes
// (Argon2id through libsodium), login tokens and the captcha puzzle.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kwillo::sync {

// Must be called once before anything below (libsodium's own set-up).
void init_crypto();

// The trimmed name, or no value when it is empty, longer than 64
// characters or holds a control character.
std::optional<std::string> normalise_username(const std::string& raw);
// Trimmed, at most 64 characters, controls removed; may be empty.
std::string normalise_nickname(const std::string& raw);

struct HashLimits {
  unsigned long long opslimit;
  std::size_t memlimit;
};
HashLimits interactive_limits();

// Bounds how many Argon2id hashes run at once: each takes the memory limit.
class HashGate {
 public:
  explicit HashGate(int slots) : free_(slots < 1 ? 1 : slots) {}
  // False when no slot came free in time.
  bool acquire(std::chrono::milliseconds wait);
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int free_;
};

// Empty on failure (out of memory).
std::string hash_password(const std::string& password, const HashLimits& limits);
bool verify_password(const std::string& stored_hash, const std::string& password);
bool needs_rehash(const std::string& stored_hash, const HashLimits& limits);

// 32 random bytes, base64url without padding.
std::string new_token();
// Lower-case hex SHA-256: what the database keeps of a token.
std::string sha256_hex(const std::string& data);
std::string random_id();
bool equal_constant_time(const std::string& a, const std::string& b);

struct Captcha {
  std::string answer;  // five digits
  std::string svg;
};
Captcha make_captcha();

}  // namespace kwillo::sync
