/*
 * Adapts the window's dialogs to the shared flows: it wraps the password dialog as a callable,
 * shows a result as the matching box and converts file types into dialog filters.
 */
#include "ui/flow_prompts.h"

#include <QPointer>
#include <QWidget>

#include "ui/password_dialog.h"

namespace kwillo {

PasswordPrompt window_password_prompt(QWidget* parent) {
  // The callable can outlive the widget; QPointer turns null when the widget is destroyed, where a
  // raw pointer would dangle.
  return [owner = QPointer<QWidget>(parent)](const QString& title, const QString& prompt) {
    return prompt_password(owner, title, prompt);
  };
}

void show_flow_result(QWidget* parent, const FlowResult& result) {
  switch (result.kind) {
    case MessageKind::None:
      return;
    case MessageKind::Information:
      prompts().information(parent, result.title, result.text);
      return;
    case MessageKind::Warning:
      prompts().warning(parent, result.title, result.text);
      return;
    case MessageKind::Error:
      prompts().error(parent, result.title, result.text);
      return;
  }
}

QList<FileFilter> file_filters(const std::vector<FileType>& types) {
  QList<FileFilter> out;
  for (const FileType& t : types) out.append({t.label, t.patterns});
  return out;
}

}  // namespace kwillo
