/*
 * Runs the export and import flows and reports each outcome as a FlowResult that the caller can
 * show. An export checks the notes, the target and any password before the writer is called, and
 * the writer then drives the chosen builder into its sink. An import reads a file, opens it first
 * if it is a backup, parses the text into entries, and inserts them in one transaction before the
 * tag list is saved. Password entry comes in as a callback, so the flows hold no window code of
 * their own.
 */
#include "exchange/export_import.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <exception>

#include "app/clock.h"
#include "app/constants.h"
#include "app/text_util.h"
#include "exchange/backup_cipher.h"
#include "exchange/docx_writer.h"
#include "exchange/export_stream.h"
#include "exchange/export_target.h"
#include "exchange/listing_text.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"

namespace kwillo {
namespace {

const QString EXPORT_TITLE = QStringLiteral("导出");
const QString EXPORT_FAILED = QStringLiteral("导出失败");
const QString IMPORT_TITLE = QStringLiteral("导入");
const QString IMPORT_FAILED = QStringLiteral("导入失败");
const QString BACKUP_PASSWORD_PROMPT = QStringLiteral("请输入备份密码：");

FlowResult message(FlowStatus status, MessageKind kind, const QString& title, const QString& text,
                   int count = 0) {
  return FlowResult{status, kind, title, text, count};
}

// The platform's reason with the path, as a failed file operation reads.
QString describe(const QString& reason, const QString& path) {
  return reason + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

}  // namespace

// ------------------------------------------------------------------ export

QString export_extension(const QString& path) {
  // Takes the part from the last dot, lower-cased: "a.b.TXT" gives ".txt". A name without a dot or
  // with just a leading one, such as ".docx", has no extension.
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {};
  for (qsizetype i = 0; i < dot; ++i) {
    if (name.at(i) != QLatin1Char('.')) return name.mid(dot).toLower();
  }
  return {};  // only dots before the last one: a hidden name, no extension
}

// Any other extension, or none at all, falls to the encrypted backup, the one form that can be
// imported again.
ExportForm export_form(const QString& path) {
  const QString extension = export_extension(path);
  if (extension == QLatin1String(".docx")) return ExportForm::Word;
  if (extension == QLatin1String(".txt")) return ExportForm::ListingText;
  return ExportForm::Backup;
}

QString export_form_name(ExportForm form) {
  switch (form) {
    case ExportForm::Word:
      return QStringLiteral("docx");
    case ExportForm::ListingText:
      return QStringLiteral("txt");
    case ExportForm::Backup:
      break;
  }
  return QStringLiteral("kwbak");
}

QByteArray platform_line_break() {
#ifdef Q_OS_WIN
  return QByteArrayLiteral("\r\n");
#else
  return QByteArrayLiteral("\n");
#endif
}

QString export_explanation_text() {
  return QStringLiteral(
      "请选择导出格式：\n"
      "\n"
      "· kwbak（加密备份，可导入恢复）\n"
      "· txt（纯文本，仅供阅读）\n"
      "· docx（Word 文档，仅供阅读）\n"
      "\n"
      "注意：只有 kwbak 格式能被导入。");
}

QString default_export_file_name() {
  // Local time, so the name matches the user's clock; its parts run from year to second, so names
  // sort by time.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(now_ms());
  return QStringLiteral("Kwillo导出_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
         QStringLiteral(".kwbak");
}

std::vector<FileType> export_file_types() {
  return {{QStringLiteral("加密备份 .kwbak（可导入）"), QStringLiteral("*.kwbak")},
          {QStringLiteral("纯文本 .txt"), QStringLiteral("*.txt")},
          {QStringLiteral("Word 文档 .docx"), QStringLiteral("*.docx")}};
}

// The first entry combines several patterns, separated by blanks. Word files have no pattern here
// because they cannot be read back.
std::vector<FileType> import_file_types() {
  return {{QStringLiteral("备份文件"), QStringLiteral("*.kwbak *.txt *.md")},
          {QStringLiteral("加密备份"), QStringLiteral("*.kwbak")},
          {QStringLiteral("文本文件"), QStringLiteral("*.txt")},
          {QStringLiteral("Markdown"), QStringLiteral("*.md")},
          {QStringLiteral("所有文件"), QStringLiteral("*.*")}};
}

// Like the other checks below, it returns a ready result when the flow must stop and no value when
// it may go on.
std::optional<FlowResult> refuse_empty_export(const std::vector<Note>& notes) {
  if (!notes.empty()) return std::nullopt;
  return message(FlowStatus::Refused, MessageKind::Information, EXPORT_TITLE,
                 QStringLiteral("没有可导出的笔记"));
}

std::optional<FlowResult> check_backup_password(const QString& first) {
  // Blanks are stripped for this test alone: "  " is refused, while " a" passes and is later used
  // with its blank.
  if (!strip(first).isEmpty()) return std::nullopt;
  return message(FlowStatus::Refused, MessageKind::Warning, EXPORT_TITLE, QStringLiteral("密码不能为空"));
}

// Cancelling the second prompt counts as a mismatch and is refused with the same message, whereas
// cancelling the first ends the flow silently as Cancelled.
std::optional<FlowResult> check_password_confirmation(const QString& first,
                                                      const std::optional<QString>& second) {
  if (second && *second == first) return std::nullopt;
  return message(FlowStatus::Refused, MessageKind::Error, EXPORT_TITLE, QStringLiteral("两次密码不一致"));
}

QByteArray listing_file_bytes(const std::vector<Note>& notes, const QByteArray& line_break) {
  ByteArraySink sink;
  write_listing_file(notes, sink, line_break);
  return sink.take();
}

QByteArray backup_file_bytes(const std::vector<Note>& notes, const QString& password) {
  ByteArraySink sink;
  write_backup_file(notes, password, sink);
  return sink.take();
}

// Emptiness comes first, then the target, then the flow that may ask for a password, so nobody
// types a password for an export that is bound to be refused.
FlowResult export_notes_to(const QString& path, const std::vector<Note>& notes, ExportForm form,
                           const PasswordPrompt& ask_password) {
  if (auto refused = refuse_empty_export(notes)) return *refused;
  // Before any password is asked: the target must be one an export may replace.
  if (const std::optional<QString> refused = refuse_export_target(path))
    return message(FlowStatus::Failed, MessageKind::Error, EXPORT_FAILED, *refused);
  // The path is captured by reference, which holds because the writer is called before
  // export_notes_with returns.
  return export_notes_with(notes, form, ask_password, [&path](const std::function<void(ByteSink&)>& build) {
    return write_file_streamed(path, build);
  });
}

// Picks a builder and its closing message by form, then hands the builder to write, which decides
// where the bytes go. The empty check is repeated because callers can enter here directly, without
// a path.
FlowResult export_notes_with(const std::vector<Note>& notes, ExportForm form,
                             const PasswordPrompt& ask_password, const ExportWriter& write) {
  if (auto refused = refuse_empty_export(notes)) return *refused;
  const int count = int(notes.size());

  // Each form is written to the file as it is built.
  std::function<void(ByteSink&)> build;
  QString done_text;
  switch (form) {
    case ExportForm::Word:
      build = [&notes](ByteSink& out) { write_docx(notes, out); };
      done_text = QStringLiteral("已导出 %1 条笔记为 docx").arg(count);
      break;
    case ExportForm::ListingText:
      build = [&notes](ByteSink& out) { write_listing_file(notes, out, platform_line_break()); };
      done_text = QStringLiteral("已导出 %1 条笔记为 txt").arg(count);
      break;
    case ExportForm::Backup: {
      const std::optional<QString> first =
          ask_password(QStringLiteral("设置备份密码"), BACKUP_PASSWORD_PROMPT);
      // No value means the prompt was cancelled, which is not an error: no message is shown and
      // write is never called.
      if (!first) return message(FlowStatus::Cancelled, MessageKind::None, {}, {});
      if (auto refused = check_backup_password(*first)) return *refused;
      const std::optional<QString> second =
          ask_password(QStringLiteral("确认密码"), QStringLiteral("请再次输入备份密码："));
      if (auto refused = check_password_confirmation(*first, second)) return *refused;
      // Sealed under the password exactly as typed, blanks included.
      build = [&notes, password = *first](ByteSink& out) { write_backup_file(notes, password, out); };
      done_text = QStringLiteral("已加密导出 %1 条笔记").arg(count);
      break;
    }
  }

  // A returned text is the reason for the failure and goes to the user as it is; no value means
  // success.
  if (const std::optional<QString> error = write(build))
    return message(FlowStatus::Failed, MessageKind::Error, EXPORT_FAILED, *error);
  return message(FlowStatus::Done, MessageKind::Information, EXPORT_TITLE, done_text, count);
}

FlowResult export_notes_to(const QString& path, const std::vector<Note>& notes,
                           const PasswordPrompt& ask_password) {
  return export_notes_to(path, notes, export_form(path), ask_password);
}

// ------------------------------------------------------------------ import

TextFileResult read_import_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, describe(file.errorString(), path)};
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it managed to read, so a read that broke off midway shows only in the
  // error state.
  if (file.error() != QFileDevice::NoError) return {std::nullopt, describe(file.errorString(), path)};
  // Checked before converting, since the conversion would replace bad bytes and import damaged
  // text without a word.
  if (!is_valid_utf8(bytes)) return {std::nullopt, describe(QStringLiteral("not valid UTF-8 text"), path)};
  QString text = utf8_to_qstring(bytes);
  // CRLF has to go first: replacing single CRs first would turn "\r\n" into two line breaks.
  // "a\r\nb\rc" becomes three lines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return {std::move(text), {}};
}

// Blanks and line breaks ahead of the prefix are ignored, so open_backup_text has to strip the
// text again before decrypting it.
bool is_backup_text(const QString& text) { return strip(text).startsWith(BAK_PREFIX); }

// The form for a password already in hand. It asks nothing, and maps each kind of decryption
// failure to a result with an empty text.
BackupOpenResult open_backup_text(const QString& backup_text, const QString& password) {
  const DecryptedBackup opened = decrypt_backup(strip(backup_text), password);
  if (opened.ok()) return {message(FlowStatus::Done, MessageKind::None, {}, {}), opened.text};
  if (opened.failure == BackupFailure::NotUtf8) {
    // No message box for this one in the window; the text serves the companion.
    return {message(FlowStatus::Failed, MessageKind::None, IMPORT_FAILED,
                    QStringLiteral("备份内容不是有效的 UTF-8 文本")),
            {}};
  }
  return {message(FlowStatus::Failed, MessageKind::Error, IMPORT_FAILED, opened.message), {}};
}

BackupOpenResult open_backup_text(const QString& backup_text, const PasswordPrompt& ask_password) {
  // Tested before the prompt, so that no password is asked for a text that cannot be a backup.
  if (!is_backup_text(backup_text)) {
    return {
        message(FlowStatus::Failed, MessageKind::Error, IMPORT_FAILED, QStringLiteral("不是加密备份文件")),
        {}};
  }
  const std::optional<QString> password =
      ask_password(QStringLiteral("输入备份密码"), BACKUP_PASSWORD_PROMPT);
  if (!password) return {message(FlowStatus::Cancelled, MessageKind::None, {}, {}), {}};
  return open_backup_text(backup_text, *password);
}

// Makes sure an imported note ends up with a tag from the list. A new, non-empty tag is appended
// and returned; a known one is returned without a second entry; an empty one, unless the list
// itself holds it, becomes the fallback, which is never added here.
QString adopt_tag(QStringList& tags, const QString& tag) {
  if (!tag.isEmpty() && tag != FALLBACK_TAG && !tags.contains(tag)) tags.append(tag);
  return tags.contains(tag) ? tag : FALLBACK_TAG;
}

// Separates a blank file from one that has text but yields no entries, each with its own message.
// When refusal has no value, entries holds at least one item.
ImportPlan plan_import(const QString& text) {
  if (strip(text).isEmpty())
    return {message(FlowStatus::Refused, MessageKind::Warning, IMPORT_TITLE, QStringLiteral("文件为空")), {}};
  std::vector<ImportEntry> entries = parse_import_text(text);
  if (entries.empty()) {
    return {
        message(FlowStatus::Refused, MessageKind::Warning, IMPORT_TITLE, QStringLiteral("没有可导入的内容")),
        {}};
  }
  return {std::nullopt, std::move(entries)};
}

int insert_import_entries(const std::vector<ImportEntry>& entries, NoteRepo& repo, QStringList& tags) {
  // One transaction for the whole import: a failure or a kill midway leaves
  // none of it behind, so a retry never duplicates notes. The inserts nest
  // as savepoints inside it.
  QStringList adopted = tags;
  Transaction tx(repo.database());
  int count = 0;
  for (const ImportEntry& entry : entries) {
    // The list grows as the loop runs, so two entries that share a new tag add it once.
    const QString tag = adopt_tag(adopted, entry.tag);
    const qint64 id = repo.insert(entry.content, tag, entry.locked_hash, entry.created_at_ms);
    if (entry.is_pinned) repo.toggle_pin(id);
    ++count;
  }
  tx.commit();
  // Must follow the commit: the caller sees the new tags only once the notes that use them are
  // stored.
  tags = std::move(adopted);
  return count;
}

FlowResult imported_message(int count) {
  return message(FlowStatus::Done, MessageKind::Information, IMPORT_TITLE,
                 QStringLiteral("已导入 %1 条笔记").arg(count), count);
}

// Works on a copy of the settings' tag list and writes it back after insert_import_entries has
// returned, by which time the notes are committed.
FlowResult apply_import(const std::vector<ImportEntry>& entries, NoteRepo& repo, SettingsRecord& settings) {
  QStringList tags = tag_list(settings);
  const int count = insert_import_entries(entries, repo, tags);
  // The tag list only after the notes are in: a failed import adds no tag.
  set_tag_list(settings, tags);
  save_settings(settings);
  return imported_message(count);
}

// Entry point for text already in memory and already decrypted; it does not look for the backup
// prefix itself.
FlowResult import_text(const QString& text, NoteRepo& repo, SettingsRecord& settings) {
  const ImportPlan plan = plan_import(text);
  if (plan.refusal) return *plan.refusal;
  return apply_import(plan.entries, repo, settings);
}

// The whole import from a file, stopping at the first step that fails. A plain text file goes
// straight to parsing, and the password prompt appears for backups alone.
FlowResult import_notes_from(const QString& path, NoteRepo& repo, SettingsRecord& settings,
                             const PasswordPrompt& ask_password) {
  TextFileResult file = read_import_file(path);
  if (!file.text) return message(FlowStatus::Failed, MessageKind::Error, IMPORT_FAILED, file.error);
  QString text = std::move(*file.text);
  if (is_backup_text(text)) {
    BackupOpenResult opened = open_backup_text(text, ask_password);
    if (!opened.result.ok()) return opened.result;
    // The decrypted text replaces the file's text and takes the same path from here. Line breaks
    // were unified on the outer file only, so the text inside is parsed as it was sealed.
    text = std::move(opened.text);
  }
  return import_text(text, repo, settings);
}

}  // namespace kwillo
