#pragma once

// Human verification in the user's own browser: a one-page site on a loopback
// port that hands the Turnstile token back to the waiting worker.

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kwillo {

// The page; "__SITEKEY__" stands where the site key goes. The widget calls
// onToken, which posts the token to "/" and shows "验证成功，可关闭此页面".
extern const char TURNSTILE_HTML[];

// TURNSTILE_HTML with every "__SITEKEY__" replaced by site_key.
std::string turnstile_page(std::string_view site_key);

inline constexpr std::chrono::seconds TURNSTILE_TIMEOUT{120};

// Serves the page at http://127.0.0.1:{port}/ (a free port), opens the
// browser there through open_browser (app/platform/browser.h) and waits for
// the page to post the token. Returns the first text posted (possibly empty),
// or no value when none came within timeout or the server could not start.
// Blocking: call it on a worker thread. The server is stopped and its thread
// joined before it returns.
std::optional<QString> turnstile_verify(std::chrono::milliseconds timeout = TURNSTILE_TIMEOUT);

}  // namespace kwillo
