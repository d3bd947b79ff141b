#pragma once

namespace kwillo {

// Installs the desktop's opener (QDesktopServices::openUrl, run on the UI
// thread whatever thread asks). Needs the QGuiApplication to exist.
void install_desktop_browser_opener();

}  // namespace kwillo
