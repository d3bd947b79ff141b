/*
 * Routes the program's questions and messages to one replaceable Prompts object, with Qt dialogs
 * as the default. prompts() picks the installed object on each call, so a replacement takes effect
 * from the next question on. Message boxes and yes/no questions are built by hand with their own
 * button texts and pass through fit_message_box before they are shown, while file, text and
 * password questions turn a cancelled dialog into no value.
 */
#include "ui/prompts.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <algorithm>

#include "ui/password_dialog.h"

namespace kwillo {
namespace {

Prompts* g_installed = nullptr;

// Built on first use and kept until the program ends, so the reference that prompts() returns
// stays valid.
DialogPrompts& dialog_prompts() {
  static DialogPrompts real;
  return real;
}

void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  fit_message_box(box);
  box.exec();
}

}  // namespace

void fit_message_box(QMessageBox& box) {
  // Texts come from the user, the service or the update host: never markup.
  box.setTextFormat(Qt::PlainText);
  // A box sized for a short text would cut its own title ("错误" as "…"):
  // leave room for the title, the frame's icon and its buttons.
  const QFontMetrics metrics(box.font());
  // A title 40 px wide gives 220 and so the minimum of 280; one of 100 px gives 310.
  const int width = std::max(280, metrics.horizontalAdvance(box.windowTitle()) * 3 / 2 + 160);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // QMessageBox sizes itself from its layout, so a width set on the box would not last. An empty
    // row across all columns forces it instead; the grid owns the spacer.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
}

Prompts& prompts() { return g_installed ? *g_installed : dialog_prompts(); }

Prompts* set_prompts(Prompts* p) {
  // Handing back the old pointer lets a caller put it back when done, so that installations can
  // nest.
  Prompts* before = g_installed;
  g_installed = p;
  return before;
}

QString file_filter_string(const QList<FileFilter>& filters) {
  QStringList parts;
  // The two-argument arg fills both places in one pass, so a "%2" within a description stays as it
  // is. An empty list gives an empty string.
  for (const FileFilter& f : filters) parts << QStringLiteral("%1 (%2)").arg(f.description, f.patterns);
  return parts.join(QStringLiteral(";;"));
}

void DialogPrompts::information(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Information, title, text);
}

void DialogPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Warning, title, text);
}

void DialogPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Critical, title, text);
}

bool DialogPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                               DefaultAnswer default_answer) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  box.setDefaultButton(default_answer == DefaultAnswer::No ? no : yes);
  // Escape and the frame's close control count as no, whichever button Enter presses.
  box.setEscapeButton(no);
  fit_message_box(box);
  box.exec();
  // Compares buttons because exec's return value is not a usable answer for buttons added with a
  // custom text.
  return box.clickedButton() == yes;
}

std::optional<QString> DialogPrompts::open_file(QWidget* parent, const QString& title,
                                                const QList<FileFilter>& filters) {
  const QString path = QFileDialog::getOpenFileName(parent, title, QString(), file_filter_string(filters));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> DialogPrompts::save_file(QWidget* parent, const QString& title,
                                                const QString& initial_name, const QString& default_suffix,
                                                const QList<FileFilter>& filters) {
  // A dialog object rather than the static getSaveFileName, which has no parameter for a default
  // suffix.
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Joined and split again to reuse the "desc (patterns)" format; each filter becomes one list
  // entry.
  dialog.setNameFilters(file_filter_string(filters).split(QStringLiteral(";;")));
  dialog.setDefaultSuffix(default_suffix);
  dialog.selectFile(initial_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> DialogPrompts::input_text(QWidget* parent, const QString& title,
                                                 const QString& label) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Confirming an empty field returns an empty string, which callers can tell from a cancel.
  return dialog.textValue();
}

std::optional<QString> DialogPrompts::password(QWidget* parent, const QString& title, const QString& prompt) {
  // Must call the dialog itself: prompt_password would come back here through prompts() without
  // end.
  return PasswordDialog::ask(parent, title, prompt);
}

}  // namespace kwillo
