// Kwillo: the program. It takes no arguments.
#include <QApplication>

#include "app/migration.h"
#include "app/platform/browser_desktop.h"
#include "app/paths.h"
#include "app/platform/dpi.h"
#include "app/qt_translations.h"
#include "app/restart.h"
#include "app/single_instance.h"
#include "app/window_util.h"
#include "store/note_repo.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  kwillo::make_process_dpi_aware();
  // Only the program name reaches Qt: command-line options are not ours to read.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);

  // A second start on the same data folder brings the running window to the
  // front instead of opening another one on the same notes.db and settings.
  kwillo::SingleInstance instance(kwillo::DATA_DIR());
  if (!instance.acquire()) return 0;
  kwillo::set_instance_handover({[&instance] { instance.release(); }, [&instance] { instance.acquire(); }});

  kwillo::install_desktop_browser_opener();
  kwillo::install_qt_translations();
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
  instance.set_window(window);
  window->show();
  const int status = application.exec();
  kwillo::set_instance_handover({});
  return status;
}
