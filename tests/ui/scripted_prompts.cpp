/*
 * Answers the program's prompts from a script during a test and records what was asked. A test
 * constructs the object, queues answers in the order the prompts will come, runs the code under
 * test and compares take() with the records it expects. Notices are only recorded; prompts that
 * need a reply are recorded first and then draw on the queue through next(), which fails the test
 * when the queue is empty or the kind differs. The destructor puts the previous prompts back and
 * reports answers left over.
 */
#include "tests/ui/scripted_prompts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kwillo::test {

const char* prompt_kind_name(PromptKind kind) {
  switch (kind) {
    case PromptKind::Information:
      return "information";
    case PromptKind::Warning:
      return "warning";
    case PromptKind::Error:
      return "error";
    case PromptKind::Question:
      return "question";
    case PromptKind::OpenFile:
      return "open file";
    case PromptKind::SaveFile:
      return "save file";
    case PromptKind::Input:
      return "input";
    case PromptKind::Password:
      return "password";
  }
  // Reached only by a value outside the cases above. Leaving out a default lets compilers warn
  // when a new kind is not handled.
  return "?";
}

// Lets GoogleTest print readable records when a comparison fails, such as: input "Name": "New
// name". The parent is not printed.
std::ostream& operator<<(std::ostream& out, const PromptRecord& record) {
  out << prompt_kind_name(record.kind) << " \"" << record.title.toStdString() << "\": \""
      << record.text.toStdString() << "\"";
  if (record.kind == PromptKind::Question)
    out << (record.default_answer == DefaultAnswer::No ? " (default no)" : " (default yes)");
  return out;
}

// set_prompts hands back the prompts it replaces, kept for the destructor. Nested instances must
// therefore end in reverse order of construction.
ScriptedPrompts::ScriptedPrompts() : previous_(set_prompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() {
  set_prompts(previous_);
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted answer(s) never asked for";
}

// Returns the object, as the other queueing methods do, so a script can be chained: yes().no()
// answers the first question true and the second false.
ScriptedPrompts& ScriptedPrompts::yes() {
  answers_.push_back({PromptKind::Question, true, std::nullopt});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::no() {
  answers_.push_back({PromptKind::Question, false, std::nullopt});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::file(std::optional<QString> path) {
  // Either file dialog takes it.
  answers_.push_back({PromptKind::OpenFile, false, std::move(path)});
  return *this;
}

// nullopt scripts a cancelled prompt, while an empty string is a real answer.
ScriptedPrompts& ScriptedPrompts::input(std::optional<QString> text) {
  answers_.push_back({PromptKind::Input, false, std::move(text)});
  return *this;
}

// This overload queues an answer; the one taking a parent is the prompt that uses it up.
ScriptedPrompts& ScriptedPrompts::password(std::optional<QString> text) {
  answers_.push_back({PromptKind::Password, false, std::move(text)});
  return *this;
}

std::vector<PromptRecord> ScriptedPrompts::take() {
  std::vector<PromptRecord> out;
  // The swap leaves records_ empty, so a second take() returns only prompts made since the first.
  out.swap(records_);
  return out;
}

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::next(PromptKind kind, const QString& title,
                                                             const QString& text) {
  const PromptRecord record{kind, title, text, {}};
  // Scripted file answers are stored as OpenFile, so a save prompt has to look for that kind.
  PromptKind wanted = kind == PromptKind::SaveFile ? PromptKind::OpenFile : kind;
  if (answers_.empty()) {
    ADD_FAILURE() << "unanswered prompt: " << record;
    return std::nullopt;
  }
  // Copied before the pop, which destroys the queue's own element.
  Answer answer = answers_.front();
  answers_.pop_front();
  // The answer is already off the queue here, so a mismatch uses it up: with a yes and then a file
  // queued, an input prompt consumes the yes and the file comes next.
  if (answer.kind != wanted) {
    ADD_FAILURE() << "prompt " << record << " met a scripted answer for " << prompt_kind_name(answer.kind);
    return std::nullopt;
  }
  return answer;
}

// Takes nothing from the queue, so notices need no scripted answer.
void ScriptedPrompts::information(QWidget* parent, const QString& title, const QString& text) {
  records_.push_back({PromptKind::Information, title, text, parent});
}

void ScriptedPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  records_.push_back({PromptKind::Warning, title, text, parent});
}

void ScriptedPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  records_.push_back({PromptKind::Error, title, text, parent});
}

bool ScriptedPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                                 DefaultAnswer default_answer) {
  records_.push_back({PromptKind::Question, title, text, parent, default_answer});
  const auto answer = next(PromptKind::Question, title, text);
  // A failed lookup counts as no, whatever default_answer says; the default is only recorded.
  return answer && answer->yes;
}

std::optional<QString> ScriptedPrompts::open_file(QWidget* parent, const QString& title,
                                                  const QList<FileFilter>& filters) {
  records_.push_back({PromptKind::OpenFile, title, QString(), parent});
  // Shared with save_file, so it holds the filters of the latest file prompt of either sort.
  last_filters = filters;
  const auto answer = next(PromptKind::OpenFile, title, QString());
  return answer ? answer->text : std::nullopt;
}

std::optional<QString> ScriptedPrompts::save_file(QWidget* parent, const QString& title,
                                                  const QString& initial_name, const QString& default_suffix,
                                                  const QList<FileFilter>& filters) {
  // The suggested name is stored as the record's text, where open_file leaves an empty string.
  records_.push_back({PromptKind::SaveFile, title, initial_name, parent});
  last_filters = filters;
  last_default_suffix = default_suffix;
  const auto answer = next(PromptKind::SaveFile, title, initial_name);
  return answer ? answer->text : std::nullopt;
}

std::optional<QString> ScriptedPrompts::input_text(QWidget* parent, const QString& title,
                                                   const QString& label) {
  records_.push_back({PromptKind::Input, title, label, parent});
  const auto answer = next(PromptKind::Input, title, label);
  // nullopt means either a scripted cancel or a failed lookup, and the latter has already failed
  // the test.
  return answer ? answer->text : std::nullopt;
}

std::optional<QString> ScriptedPrompts::password(QWidget* parent, const QString& title,
                                                 const QString& prompt) {
  // Recorded before the lookup, so take() lists the prompt even when no answer was queued.
  records_.push_back({PromptKind::Password, title, prompt, parent});
  const auto answer = next(PromptKind::Password, title, prompt);
  return answer ? answer->text : std::nullopt;
}

}  // namespace kwillo::test
