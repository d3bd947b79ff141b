#pragma once

#include <functional>

namespace kwillo {

// Starts a new instance of the running program (its own executable, no
// arguments, a copy of this process's environment, the executable's folder as
// working directory), neither waited for nor watched, then ends this process
// at once with status 0: no close confirmation, no window teardown, no exit
// handlers. Everything stored is committed by then. Returns false, and the
// process goes on, only when the new instance could not be started.
bool restart_app();

// The running program's one-window guard (app/single_instance.h): given up
// just before the new instance starts, so that the new one can take the data
// folder while this one is still ending, and taken back when the start failed.
struct InstanceHandover {
  std::function<void()> release;
  std::function<void()> retake;
};
void set_instance_handover(InstanceHandover handover);

// Tests: replaces the start and the end of the process (its result is
// restart_app's; the handover still runs around it); an empty hook restores
// the real restart. Returns the hook installed before.
using RestartHook = std::function<bool()>;
RestartHook set_restart_for_tests(RestartHook hook);

}  // namespace kwillo
