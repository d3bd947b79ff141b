#pragma once

#include <QList>
#include <QString>
#include <optional>

class QMessageBox;
class QWidget;

namespace kwillo {

// One file type of a file dialog: ("纯文本 .txt", "*.txt").
struct FileFilter {
  QString description;
  QString patterns;  // blank-separated, e.g. "*.kwbak *.txt"
};

// The answer that Enter gives a yes/no question. Destructive questions
// default to no, so that Enter never destroys anything.
enum class DefaultAnswer { Yes, No };

// Every message box, question, file dialog, input dialog and password prompt
// of the program goes through here, so that tests can answer them.
class Prompts {
 public:
  virtual ~Prompts() = default;

  virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  // Yes/no; true for yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                          DefaultAnswer default_answer) = 0;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return ask_yes_no(parent, title, text, DefaultAnswer::Yes);
  }
  // A chosen path, or no value when cancelled.
  virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                           const QList<FileFilter>& filters) = 0;
  // default_suffix without the dot ("kwbak"); added when the typed name has none.
  virtual std::optional<QString> save_file(QWidget* parent, const QString& title, const QString& initial_name,
                                           const QString& default_suffix,
                                           const QList<FileFilter>& filters) = 0;
  // The single-line input dialog; the text as entered, or no value when cancelled.
  virtual std::optional<QString> input_text(QWidget* parent, const QString& title, const QString& label) = 0;
  // The masked password prompt; the text as typed, or no value when cancelled.
  virtual std::optional<QString> password(QWidget* parent, const QString& title, const QString& prompt) = 0;
};

// The prompts in use: the real dialogs unless a test installed its own.
Prompts& prompts();
// Installs p (not owned); nullptr restores the real dialogs. Returns the one
// installed before, nullptr meaning the real dialogs.
Prompts* set_prompts(Prompts* p);

// The real dialogs.
class DialogPrompts : public Prompts {
 public:
  using Prompts::ask_yes_no;
  void information(QWidget* parent, const QString& title, const QString& text) override;
  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                  DefaultAnswer default_answer) override;
  std::optional<QString> open_file(QWidget* parent, const QString& title,
                                   const QList<FileFilter>& filters) override;
  std::optional<QString> save_file(QWidget* parent, const QString& title, const QString& initial_name,
                                   const QString& default_suffix, const QList<FileFilter>& filters) override;
  std::optional<QString> input_text(QWidget* parent, const QString& title, const QString& label) override;
  std::optional<QString> password(QWidget* parent, const QString& title, const QString& prompt) override;
};

// What every real message box gets: plain text, and a width that shows its
// whole title.
void fit_message_box(QMessageBox& box);

// "desc (patterns);;desc (patterns)" as QFileDialog wants it.
QString file_filter_string(const QList<FileFilter>& filters);

}  // namespace kwillo
