#include "app/platform/browser.h"

#include <mutex>
#include <utility>

namespace kwillo {
namespace {

std::mutex& opener_mutex() {
  static std::mutex m;
  return m;
}

BrowserOpener& installed_opener() {
  static BrowserOpener opener;
  return opener;
}

}  // namespace

void set_browser_opener(BrowserOpener opener) {
  std::lock_guard lock(opener_mutex());
  installed_opener() = std::move(opener);
}

void open_browser(const QString& url) {
  BrowserOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = installed_opener();
  }
  // Called outside the lock, so an opener may itself replace the opener.
  if (opener) opener(url);
}

}  // namespace kwillo
