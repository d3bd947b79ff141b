// kwillo-cli: capture, search and export notes, and open backups, from a
// terminal, on the data folder of the window program.
#include <QCoreApplication>

#include "cli/commands.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  kwillo::cli::prepare_console();
  // Needed by the settings code, whose storage calls wait in an event loop.
  QCoreApplication app(argc, argv);
  return kwillo::cli::run(QCoreApplication::arguments().mid(1));
}
