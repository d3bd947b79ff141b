/*
 * Runs export and import as a chain of modal steps that stops as soon as one is refused or
 * cancelled. The rules in exchange/export_import do the work and hand back a FlowResult, which is
 * shown as the last step.
 */
#include "ui/export_flow.h"

#include "exchange/export_import.h"
#include "ui/app.h"
#include "ui/flow_prompts.h"
#include "ui/prompts.h"

namespace kwillo {

void export_notes(QWidget* parent, const std::vector<Note>& notes) {
  if (const auto refused = refuse_empty_export(notes)) {
    show_flow_result(parent, *refused);
    return;
  }
  prompts().information(parent, QStringLiteral("导出说明"), export_explanation_text());
  const std::optional<QString> path =
      prompts().save_file(parent, QStringLiteral("导出笔记"), default_export_file_name(),
                          QStringLiteral("kwbak"), file_filters(export_file_types()));
  if (!path) return;
  show_flow_result(parent, export_notes_to(*path, notes, window_password_prompt(parent)));
}

void import_notes(QWidget* parent, App& master) {
  const std::optional<QString> path =
      prompts().open_file(parent, QStringLiteral("导入笔记"), file_filters(import_file_types()));
  if (!path) return;
  const FlowResult result =
      import_notes_from(*path, master.repo(), master.settings(), window_password_prompt(parent));
  // The tag bar and the list are rebuilt before the box is shown, so the imported notes already
  // stand behind it.
  if (result.ok()) {
    master._build_tags();
    master.refresh();
  }
  show_flow_result(parent, result);
}

}  // namespace kwillo
