#pragma once

// Opening the system's default web browser. The program installs the
// desktop's opener at start (install_desktop_browser_opener in
// app/platform/browser_desktop.h); tests install their own. With none
// installed nothing opens.

#include <QString>
#include <functional>

namespace kwillo {

// Called with the address to open, on the thread that calls open_browser
// (often a worker): it must return promptly and may not touch widgets there.
using BrowserOpener = std::function<void(const QString& url)>;

// Replaces the opener; an empty one removes it. Any thread.
void set_browser_opener(BrowserOpener opener);

// Hands url to the installed opener. Whether a browser really opened is not
// known to the caller. Any thread.
void open_browser(const QString& url);

}  // namespace kwillo
