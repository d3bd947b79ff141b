#include "cloud/turnstile.h"

#include <httplib.h>

#include <QStringDecoder>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/platform/browser.h"
#include "build_config.h"

namespace kwillo {

const char TURNSTILE_HTML[] = R"html(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<script src="https://challenges.cloudflare.com/turnstile/v0/api.js" async defer></script>
</head>
<body style="margin:0;display:flex;align-items:center;justify-content:center;min-height:100vh;background:#f4f7f6;font-family:sans-serif;">
<div style="text-align:center;">
<h3 style="color:#333;">人机验证通过后完成注册</h3>
<div class="cf-turnstile" data-sitekey="__SITEKEY__" data-callback="onToken"></div>
</div>
<script>
function onToken(token) {
  fetch("/", { method: "POST", body: token }).catch(function () {});
  document.body.innerHTML =
    '<div style="text-align:center;color:#0D9488;font-size:18px;margin-top:40vh;">验证成功，可关闭此页面</div>';
}
</script>
</body>
</html>
)html";

std::string turnstile_page(std::string_view site_key) {
  static constexpr std::string_view PLACEHOLDER = "__SITEKEY__";
  std::string page(TURNSTILE_HTML);
  for (std::size_t at = page.find(PLACEHOLDER); at != std::string::npos;
       at = page.find(PLACEHOLDER, at + site_key.size())) {
    page.replace(at, PLACEHOLDER.size(), site_key);
  }
  return page;
}

namespace {

// A token is a few hundred bytes; nothing the page posts comes near this.
constexpr std::size_t MAX_BODY_BYTES = 64 * 1024;

// One producer (the server's request thread), one consumer (the caller).
class HandOverQueue {
 public:
  void put(QString text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    ready_.notify_one();
  }

  std::optional<QString> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !texts_.empty(); })) return std::nullopt;
    QString text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QString> texts_;
};

// Strict: a body that is not UTF-8 hands nothing over. A leading BOM stays,
// so the text is exactly what was posted.
std::optional<QString> decode_utf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void accept_token(httplib::Response& res) {
  res.status = 200;
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_content("ok", "text/plain; charset=utf-8");
}

// Stops the server and joins its thread however the call ends.
class ServerRun {
 public:
  explicit ServerRun(httplib::Server& server) : server_(server) {
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      finished_ = true;
    });
    // stop() reaches only a server whose loop runs; the loop starts at once
    // on a bound socket.
    while (!server_.is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Ends the request loop, closes the listening socket and waits for the
  // request being answered; connections still queued are dropped.
  ~ServerRun() {
    if (!finished_) server_.stop();
    thread_.join();
  }

  bool running() const { return !finished_; }

  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

 private:
  httplib::Server& server_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

std::optional<QString> turnstile_verify(std::chrono::milliseconds timeout) {
  HandOverQueue queue;
  const std::string page = turnstile_page(build_config::TURNSTILE_SITE_KEY);

  httplib::Server server;
  // Requests are answered one at a time, each on a connection of its own;
  // a connection that never sends a request is dropped after a second.
  server.new_task_queue = [] { return new httplib::ThreadPool(1); };
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(1);
  server.set_payload_max_length(MAX_BODY_BYTES);

  // Written before the server thread starts, read only by it.
  std::string own_host;
  std::string own_origin;

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") return httplib::Server::HandlerResponse::Unhandled;
    if (req.method != "POST") {
      res.status = 501;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only our own page may hand a token over: not another site open in the
    // browser, nor a page that rebinds its host name to 127.0.0.1.
    const bool own_page = req.get_header_value_count("Host") == 1 &&
                          req.get_header_value("Host") == own_host &&
                          req.get_header_value_count("Origin") <= 1 &&
                          (!req.has_header("Origin") || req.get_header_value("Origin") == own_origin);
    if (!own_page) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    // The body is read by its length alone, as it was posted.
    if (req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding") ||
        req.get_header_value_count("Content-Length") > 1) {
      res.status = 400;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!req.has_header("Content-Length")) {
      queue.put(QString());
      accept_token(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (!all_digits(length)) {
      res.status = 400;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (std::stoull(length) > MAX_BODY_BYTES) {
      res.status = 413;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // The raw target: "/?x" and "/%69ndex.html" are not the page.
    if (req.target == "/" || req.target == "/index.html") {
      res.status = 200;
      res.set_content(page, "text/html; charset=utf-8");
    } else {
      res.status = 404;
    }
  });

  server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::optional<QString> text = decode_utf8(req.body);
    if (!text) {
      res.status = 400;
      return;
    }
    queue.put(std::move(*text));
    accept_token(res);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::nullopt;
  own_host = "127.0.0.1:" + std::to_string(port);
  own_origin = "http://" + own_host;

  ServerRun run(server);
  if (!run.running()) return std::nullopt;
  open_browser(QString::fromStdString(own_origin + "/"));
  return queue.take(timeout);
}

}  // namespace kwillo
