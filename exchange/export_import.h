#pragma once

// The export and import flows without their dialogs. The window's flows and
// kwillo-cli both run these, so a file written by one opens in the other and
// both give the same outcomes and texts.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "exchange/byte_sink.h"
#include "exchange/listing_text.h"
#include "store/note.h"

namespace kwillo {

class NoteRepo;

// ---------------------------------------------------------------- outcomes

enum class FlowStatus {
  Done,       // finished; the message tells what was done
  Cancelled,  // the user cancelled a prompt: nothing to show
  Refused,    // the input was refused (blank password, empty file, ...)
  Failed,     // a file, text or decoding operation failed
};

// Which message box the window shows for an outcome.
enum class MessageKind { None, Information, Warning, Error };

struct FlowResult {
  FlowStatus status = FlowStatus::Done;
  MessageKind kind = MessageKind::None;
  QString title;  // message box title, e.g. "导入失败"
  QString text;   // message box text, e.g. "密码错误"
  int count = 0;  // notes exported or imported

  bool ok() const { return status == FlowStatus::Done; }
};

// Asks for a password: (title, prompt) -> the text typed, or no value when
// cancelled. The window shows its masked prompt; the companion reads a
// terminal, a file or standard input.
using PasswordPrompt = std::function<std::optional<QString>(const QString& title, const QString& prompt)>;

// ------------------------------------------------------------------ export

enum class ExportForm { Word, ListingText, Backup };

// The part of the file name from its last dot on, in lower case, when a
// character other than a dot stands before that dot; otherwise empty.
QString export_extension(const QString& path);
// ".docx" -> Word, ".txt" -> listing text, anything else -> backup.
ExportForm export_form(const QString& path);
QString export_form_name(ExportForm form);  // "docx", "txt", "kwbak"

// The line break a ".txt" export writes for every LF of the listing text.
QByteArray platform_line_break();

// Texts of the export dialogs, so the window and its tests share them.
QString export_explanation_text();
// "Kwillo导出_YYYYmmdd_HHMMSS.kwbak" at now_ms() in local time.
QString default_export_file_name();
struct FileType {
  QString label;
  QString patterns;  // "*.kwbak *.txt"
};
std::vector<FileType> export_file_types();
std::vector<FileType> import_file_types();

// "没有可导出的笔记" when there is nothing to export (the window checks this
// before its explanation box).
std::optional<FlowResult> refuse_empty_export(const std::vector<Note>& notes);

// The password rules that are not prompts: blank after trimming ->
// warning "密码不能为空"; a confirmation that is not exactly the first
// password (no value counts as different) -> error "两次密码不一致".
std::optional<FlowResult> check_backup_password(const QString& first);
std::optional<FlowResult> check_password_confirmation(const QString& first,
                                                      const std::optional<QString>& second);

// The bytes of each form, exactly as written to the file.
QByteArray listing_file_bytes(const std::vector<Note>& notes,
                              const QByteArray& line_break = platform_line_break());
QByteArray backup_file_bytes(const std::vector<Note>& notes, const QString& password);

// The export after the save dialog: the form from the path's extension; for
// a backup the two password prompts ("设置备份密码", "确认密码") through
// ask_password; then the file. Information "导出" on success, error
// "导出失败" with the description when the file or its content fails.
FlowResult export_notes_to(const QString& path, const std::vector<Note>& notes, ExportForm form,
                           const PasswordPrompt& ask_password);
FlowResult export_notes_to(const QString& path, const std::vector<Note>& notes,
                           const PasswordPrompt& ask_password);

// The same flow with another destination: write gets the content builder,
// which writes the export to the sink it is given piece by piece, and
// answers an empty optional on success, else the failure's description.
// export_notes_to writes atomically (write_file_streamed) and refuses a
// target that refuse_export_target names first.
using ExportWriter = std::function<std::optional<QString>(const std::function<void(ByteSink&)>& build)>;
FlowResult export_notes_with(const std::vector<Note>& notes, ExportForm form,
                             const PasswordPrompt& ask_password, const ExportWriter& write);

// ------------------------------------------------------------------ import

// A whole file read as strict UTF-8 with CR LF and lone CR turned into LF;
// a byte-order mark stays. On failure no text and the failure's description.
struct TextFileResult {
  std::optional<QString> text;
  QString error;
};
TextFileResult read_import_file(const QString& path);

// The text, trimmed of white space, begins with BAK_PREFIX.
bool is_backup_text(const QString& text);

// Opens a backup text (trimmed here). On success `text` holds the listing
// text; otherwise the result says why ("文件格式错误", "密码错误", ...).
struct BackupOpenResult {
  FlowResult result;
  QString text;
};
BackupOpenResult open_backup_text(const QString& backup_text, const QString& password);
// Asks the password with "输入备份密码" / "请输入备份密码：" first; a text that is
// no backup is refused with "不是加密备份文件" without asking.
BackupOpenResult open_backup_text(const QString& backup_text, const PasswordPrompt& ask_password);

// The tag rule of the import: a tag that is not empty, not "随手" and not yet
// in tags is appended to it; returns the tag a note gets: the tag when it is
// in the list, "随手" otherwise.
QString adopt_tag(QStringList& tags, const QString& tag);

// The checks before anything is added: "文件为空" for a blank text, "没有可导入的内容"
// when the text yields no import entries; otherwise the entries.
struct ImportPlan {
  std::optional<FlowResult> refusal;
  std::vector<ImportEntry> entries;
};
ImportPlan plan_import(const QString& text);

// Inserts import entries into the store in one transaction, all or nothing:
// each note with its lock hash and creation time, pinned when the entry is,
// under its tag when adopt_tag takes it into tags. On success tags holds the
// list with the new tags appended in order of first appearance; on a store
// failure (StoreError) nothing was inserted and tags is unchanged.
int insert_import_entries(const std::vector<ImportEntry>& entries, NoteRepo& repo, QStringList& tags);

// "已导入 N 条笔记".
FlowResult imported_message(int count);

// insert_import_entries with the record's tag list, then, after the commit,
// the tag list stored in the record and saved. Store and settings failures
// propagate (StoreError, SettingsError); after a store failure nothing was
// imported and the record is unchanged.
FlowResult apply_import(const std::vector<ImportEntry>& entries, NoteRepo& repo, SettingsRecord& settings);

// plan_import, then apply_import.
FlowResult import_text(const QString& text, NoteRepo& repo, SettingsRecord& settings);

// The whole import after the open dialog: read the file, open it with a
// password when it is a backup (whatever its extension), then import_text.
FlowResult import_notes_from(const QString& path, NoteRepo& repo, SettingsRecord& settings,
                             const PasswordPrompt& ask_password);

}  // namespace kwillo
