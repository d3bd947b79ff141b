/*
 * Restarts the program: restart_app gives up the instance guard, starts a detached copy, then ends
 * this process, or takes the guard back when the start fails.
 */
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

InstanceHandover& installed_handover() {
  static InstanceHandover handover;
  return handover;
}

bool start_new_instance() {
  const QString program = QCoreApplication::applicationFilePath();
  QProcess process;
  process.setProgram(program);
  process.setArguments({});
  process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  process.setWorkingDirectory(QFileInfo(program).absolutePath());
  // Detached, so the child outlives this local QProcess, whose destructor kills a process begun
  // with start().
  return process.startDetached();
}

}  // namespace

void set_instance_handover(InstanceHandover handover) { installed_handover() = std::move(handover); }

RestartHook set_restart_for_tests(RestartHook hook) {
  RestartHook before = std::move(installed_hook());
  installed_hook() = std::move(hook);
  return before;
}

bool restart_app() {
  const InstanceHandover& handover = installed_handover();
  // Must come before the start: a new process that cannot acquire the guard quits.
  if (handover.release) handover.release();
  const RestartHook& hook = installed_hook();
  if (!(hook ? hook() : start_new_instance())) {
    if (handover.retake) handover.retake();
    return false;
  }
  // A successful hook replaces the exit too, so the process goes on, with the guard still
  // released.
  if (hook) return true;
  // At once: the old instance must not touch the data files again.
  std::_Exit(0);
}

}  // namespace kwillo
