#pragma once

#include <utility>

#include "app/settings.h"
#include "store/note_repo.h"

namespace kwillo {

// The boundary of one UI action: a failing store call or settings save ends
// the action where it happened, without a message, and the program goes on.
template <typename F>
void run_action(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const StoreError&) {
  } catch (const SettingsError&) {
  }
}

}  // namespace kwillo
