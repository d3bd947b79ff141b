/*
 * Runs the update check and shows its result as a warning or, for any other kind, as information.
 */
#include "ui/update_prompts.h"

#include "cloud/update_check.h"
#include "ui/prompts.h"

namespace kwillo {

void check_update_manually(QWidget* parent) {
  const UpdateBox box = manual_check_box(fetch_latest_version());
  if (box.kind == UpdateBoxKind::warning)
    prompts().warning(parent, box.title, box.text);
  else
    prompts().information(parent, box.title, box.text);
}

}  // namespace kwillo
