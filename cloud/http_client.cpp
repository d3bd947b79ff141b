#include "cloud/http_client.h"

#include <curl/curl.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace kwillo {
namespace {

// Once per process and never undone: a worker may still be running when the
// program ends, so there is no curl_global_cleanup.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Seams {
  std::mutex mutex;
  std::string ca_bundle;
  std::optional<HttpTimeoutCap> timeout_cap;
};

Seams& seams() {
  static Seams s;
  return s;
}

struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* userdata) {
  auto* sink = static_cast<BodySink*>(userdata);
  const size_t n = size * count;
  if (n > sink->limit - sink->body->size()) {
    sink->overflow = true;
    return 0;  // anything but n aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

// Adds the extra CA bundle to the store that curl filled with the system roots.
CURLcode add_ca_bundle(CURL*, void* ssl_ctx, void* userdata) {
  const auto* path = static_cast<const std::string*>(userdata);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  const int loaded = store ? X509_STORE_load_file(store, path->c_str()) : 0;
#else
  const int loaded = store ? X509_STORE_load_locations(store, path->c_str(), nullptr) : 0;
#endif
  return loaded == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The time-out for each wait for data: ends the call when no byte has moved
// either way for the limit since the connection was ready. (Curl's low-speed
// limit would instead demand an average rate, and abort a reply that keeps
// arriving a byte every few seconds.)
struct DataWait {
  CURL* curl = nullptr;
  std::chrono::milliseconds limit{};
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t down = 0;
  curl_off_t up = 0;
  bool timed_out = false;
};

int watch_data(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* wait = static_cast<DataWait*>(userdata);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t ready = 0;  // microseconds until the transfer could begin; 0 while connecting
  curl_easy_getinfo(wait->curl, CURLINFO_PRETRANSFER_TIME_T, &ready);
  if (ready == 0 || dlnow != wait->down || ulnow != wait->up) {
    wait->down = dlnow;
    wait->up = ulnow;
    wait->last_activity = now;
    return 0;
  }
  if (now - wait->last_activity < wait->limit) return 0;
  wait->timed_out = true;
  return 1;  // aborts the transfer
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void set_ca_bundle_for_tests(std::string pem_path) {
  std::lock_guard lock(seams().mutex);
  seams().ca_bundle = std::move(pem_path);
}

void set_timeouts_for_tests(std::optional<HttpTimeoutCap> cap) {
  std::lock_guard lock(seams().mutex);
  seams().timeout_cap = cap;
}

HttpResponse http_send(const HttpRequest& request) {
  ensure_curl_initialised();
  HttpResponse response;

  std::string ca_bundle;
  auto connect_timeout = request.connect_timeout;
  auto data_timeout = request.data_timeout;
  {
    std::lock_guard lock(seams().mutex);
    ca_bundle = seams().ca_bundle;
    if (seams().timeout_cap) {
      connect_timeout = std::min(connect_timeout, seams().timeout_cap->connect);
      data_timeout = std::min(data_timeout, seams().timeout_cap->data);
    }
  }

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    response.error = "cannot start the HTTP client";
    return response;
  }
  CURL* curl = handle.get();

  // Headers of our own only; "Expect:" keeps curl from waiting for a
  // 100-continue before large bodies.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head && !headers) headers.reset(head);
    return head != nullptr;
  };
  for (const auto& [name, value] : request.headers) {
    // A line break in a value would start a header of its own.
    if ((name + value).find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      response.error = "invalid header " + name;
      return response;
    }
  }
  bool headers_ok = true;
  for (const auto& [name, value] : request.headers)
    headers_ok = headers_ok && add_header(name + ": " + value);
  headers_ok = headers_ok && add_header("Expect:");
  if (!headers_ok) {
    response.error = "out of memory";
    return response;
  }

  char error_buffer[CURL_ERROR_SIZE] = {};
  BodySink sink{&response.body, request.max_body_bytes};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The program reads no environment variable, so no proxy from one either.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<long long>(1, connect_timeout.count())));
  DataWait data_wait;
  data_wait.curl = curl;
  data_wait.limit = std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(data_timeout));
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_data);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &data_wait);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (!ca_bundle.empty()) {
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_ca_bundle) == CURLE_OK) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_bundle);
    } else {
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.c_str());  // TLS backend without SSL_CTX access
    }
  }

  // GET and POST through their own options, so curl's redirect handling
  // treats them as it should (a 303 turns a POST into a GET).
  const std::string empty;
  const std::string& body = request.body ? *request.body : empty;
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    response.body.clear();
    if (sink.overflow) {
      response.error = "reply larger than " + std::to_string(request.max_body_bytes) + " bytes";
    } else if (data_wait.timed_out) {
      response.error = "Operation timed out: no data for " + std::to_string(data_wait.limit.count()) + " ms";
    } else {
      response.error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    }
    return response;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.received = true;
  response.status = status;
  return response;
}

}  // namespace kwillo
