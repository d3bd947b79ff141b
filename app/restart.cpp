#include "app/restart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>

namespace kwillo {
namespace {

RestartHook& installed_hook() {
  static RestartHook hook;
  return hook;
}

}  // namespace

RestartHook set_restart_for_tests(RestartHook hook) {
  RestartHook before = std::move(installed_hook());
  installed_hook() = std::move(hook);
  return before;
}

bool restart_app() {
  if (const RestartHook& hook = installed_hook()) return hook();
  const QString program = QCoreApplication::applicationFilePath();
  QProcess process;
  process.setProgram(program);
  process.setArguments({});
  process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  process.setWorkingDirectory(QFileInfo(program).absolutePath());
  if (!process.startDetached()) return false;
  // At once: the old instance must not touch the data files again.
  std::_Exit(0);
}

}  // namespace kwillo
