#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <optional>
#include <vector>

#include "ui/prompts.h"

namespace kwillo::test {

enum class PromptKind { Information, Warning, Error, Question, OpenFile, SaveFile, Input, Password };

const char* prompt_kind_name(PromptKind kind);

struct PromptRecord {
  PromptKind kind;
  QString title;
  QString text;  // the message, question, input label, password prompt or initial file name
  QPointer<QWidget> parent = {};
  // What Enter answers; questions only, and compared for them.
  DefaultAnswer default_answer = DefaultAnswer::Yes;

  bool operator==(const PromptRecord& other) const {
    return kind == other.kind && title == other.title && text == other.text &&
           (kind != PromptKind::Question || default_answer == other.default_answer);
  }
};

// Answers the program's prompts from a queue while it lives and records each
// one. Message boxes need no answer. A question, file dialog, input or
// password that nothing answers, or answered by the wrong kind, fails the
// test and gets a default answer (no, cancelled); nothing ever blocks.
class ScriptedPrompts : public Prompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts() override;
  using Prompts::ask_yes_no;
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  ScriptedPrompts& yes();
  ScriptedPrompts& no();
  ScriptedPrompts& file(std::optional<QString> path);
  ScriptedPrompts& input(std::optional<QString> text);
  ScriptedPrompts& password(std::optional<QString> text);

  const std::vector<PromptRecord>& records() const { return records_; }
  // The records, then forgets them.
  std::vector<PromptRecord> take();
  size_t pending_answers() const { return answers_.size(); }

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

  // The file filters of the last file dialog, and the default suffix of the
  // last save dialog.
  QList<FileFilter> last_filters;
  QString last_default_suffix;

 private:
  struct Answer {
    PromptKind kind;  // Question answers Question; text answers their own kind
    bool yes = false;
    std::optional<QString> text;
  };
  std::optional<Answer> next(PromptKind kind, const QString& title, const QString& text);

  Prompts* previous_;
  std::deque<Answer> answers_;
  std::vector<PromptRecord> records_;
};

std::ostream& operator<<(std::ostream& out, const PromptRecord& record);

}  // namespace kwillo::test
