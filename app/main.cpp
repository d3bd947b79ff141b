// Kwillo: the program. It takes no arguments.
#include <QApplication>

#include "app/migration.h"
#include "app/platform/browser_desktop.h"
#include "app/platform/dpi.h"
#include "app/window_util.h"
#include "store/note_repo.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  kwillo::make_process_dpi_aware();
  // Only the program name reaches Qt: command-line options are not ours to read.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);
  kwillo::install_desktop_browser_opener();
  kwillo::migrate_old_data();

  kwillo::App* window = nullptr;
  try {
    window = new kwillo::App;
  } catch (const kwillo::StoreError&) {
    // The note database cannot be opened or created: nothing to show.
    return 1;
  }
  window->setAttribute(Qt::WA_DeleteOnClose);
  kwillo::set_window_icon(window);
  window->show();
  return application.exec();
}
