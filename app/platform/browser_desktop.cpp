#include "app/platform/browser_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include "app/platform/browser.h"

namespace kwillo {

void install_desktop_browser_opener() {
  set_browser_opener([](const QString& url) {
    // The verification asks from its worker; the desktop services want the
    // UI thread, which the application object lives on.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [url] { QDesktopServices::openUrl(QUrl(url)); }, Qt::QueuedConnection);
  });
}

}  // namespace kwillo
