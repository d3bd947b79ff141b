#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kwillo {

// The program's one HTTP(S) layer (libcurl). Blocking, holds no state between
// calls and may be called from several worker threads at once.

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // No value: the request carries no body.
  std::optional<std::string> body;
  // Time-out for establishing the connection (TLS handshake included).
  std::chrono::milliseconds connect_timeout{15000};
  // Time-out for each wait for data: the call ends when no byte moves for
  // this long, however slowly the bytes came before.
  std::chrono::milliseconds data_timeout{15000};
  bool follow_redirects = true;
  // A reply body beyond this ends the call as a failure.
  std::size_t max_body_bytes = std::size_t(256) << 20;
};

struct HttpResponse {
  // True when a reply arrived (whatever its status); false on a failure of
  // the exchange itself, described by error.
  bool received = false;
  long status = 0;
  std::string body;
  std::string error;
};

HttpResponse http_send(const HttpRequest& request);

// Test seams, changed in code only. Both are read when a request starts.

// An address built into the program that tests may replace (the service's
// base URL, the update host); an empty replacement restores the built-in one.
class OverridableAddress {
 public:
  explicit OverridableAddress(const char* built_in) : built_in_(built_in) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return replaced_.empty() ? std::string(built_in_) : replaced_;
  }
  void set(std::string address) {
    std::lock_guard lock(mutex_);
    replaced_ = std::move(address);
  }

 private:
  const char* built_in_;
  mutable std::mutex mutex_;
  std::string replaced_;
};

// A CA bundle (PEM file) trusted beside the system's roots; empty removes it.
void set_ca_bundle_for_tests(std::string pem_path);

struct HttpTimeoutCap {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds data;
};
// Caps every request's time-outs; no value restores them.
void set_timeouts_for_tests(std::optional<HttpTimeoutCap> cap);

}  // namespace kwillo
