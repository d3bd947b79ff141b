/*
 * Runs kwillo-cli: run() reads the words before the command name, finds the command in a static
 * table and hands the rest to run_command(), which parses them, answers help, refuses conflicting
 * options, sets the data folder and calls the command's function. Those functions reach notes
 * through NoteRepo and change settings through update_companion_settings(), while report() turns
 * the outcome of export and import flows into a message and an exit status. Usage mistakes give
 * EXIT_USAGE, refusals and failures EXIT_REFUSED. Exceptions that leave a command as
 * std::exception end in run(), which prints them.
 */
#include "cli/commands.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/constants.h"
#include "app/credential_store.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "cli/args.h"
#include "cli/io.h"
#include "cli/password_source.h"
#include "cli/terminal.h"
#include "exchange/byte_sink.h"
#include "exchange/export_import.h"
#include "exchange/note_text.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/lock_hash.h"
#include "store/note_repo.h"

namespace kwillo::cli {
namespace {

// An export written to standard output as it is built: not atomic, since
// what was written cannot be taken back. A failed write stops the export.
class StandardOutputSink : public ByteSink {
 public:
  // fwrite may take fewer bytes than asked, for instance on a full disk. The exception unwinds
  // through the export code to the callback in run_export, which returns its text as the error.
  void write(QByteArrayView bytes) override {
    if (std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stdout) != std::size_t(bytes.size()))
      throw std::runtime_error("无法写入标准输出");
  }
  // stdout may be buffered, so bytes that write() handed over can still fail here. Without this
  // flush such an export would be reported as done.
  void finish() {
    if (std::fflush(stdout) != 0) throw std::runtime_error("无法写入标准输出");
  }
};

// Accepted in two places: before the command name, where run() reads it by hand, and after it,
// where run_command adds it to the command's own options. When both are given, set_data_dir is
// called again with the second one.
const OptionDef DATA_DIR_OPTION{QStringLiteral("--data-dir"), true};
const OptionDef TAG_OPTION{QStringLiteral("--tag"), true};

const QString COMMON_OPTIONS = QStringLiteral(
    "  --data-dir 目录        数据文件夹（默认：本程序所在的文件夹）\n"
    "  -h, --help             显示本帮助\n");

const QString PASSWORD_OPTIONS = QStringLiteral(
    "密码选项：\n"
    "  --password-file 文件   从文件的第一行读取密码（不含换行，空格保留）\n"
    "  --password-stdin       从标准输入的第一行读取密码（不含换行，空格保留）\n"
    "  都不给时在终端中输入，不回显。密码从不取自命令行参数。\n");

const QString MAIN_USAGE = QStringLiteral("kwillo-cli [--data-dir 目录] 命令 [选项]");

const QString MAIN_HELP = QStringLiteral(
    "用法：kwillo-cli [--data-dir 目录] 命令 [选项]\n"
    "\n"
    "Kwillo 的终端伴侣：记录、查找、导出笔记，打开备份。与窗口程序使用同一个数据文件夹和同样的格式。\n"
    "\n"
    "命令：\n"
    "  add [--tag 标签] [--pin] [文本 | -]            新建笔记（没有文本或为 - 时读标准输入）\n"
    "  list [--tag 标签] [--query 文字] [--trash] [--json]\n"
    "                                                 列出笔记\n"
    "  show ID                                        打印一条笔记的全文\n"
    "  export [--format kwbak|txt|docx] --output 文件  导出全部笔记\n"
    "  import 文件                                    导入备份或文本文件\n"
    "  backup open 文件                               打印备份里的笔记文本\n"
    "\n"
    "通用选项：\n"
    "  --data-dir 目录        数据文件夹（默认：本程序所在的文件夹）\n"
    "  -h, --help             显示帮助；每个命令都有自己的 --help\n"
    "  --version              显示版本\n"
    "\n"
    "export、import、show 和 backup open 的密码在终端中输入（不回显），\n"
    "或用 --password-file 文件 / --password-stdin 读取第一行（空格保留）。\n"
    "\n"
    "退出状态：0 成功，1 输入被拒绝或操作失败，2 用法错误。\n");

// One row of the command table, filled by position. options holds only what is special to the
// command; run_command adds --data-dir and, with takes_passwords, the two password options. run is
// called without a null check, so a row must name a function.
struct Command {
  QString name;
  QString usage;
  QString help;  // description and options, after the usage line
  std::vector<OptionDef> options;
  bool takes_passwords = false;
  int (*run)(const Args& args) = nullptr;
};

// Returns the exit status so that a caller can print the message and leave in one return
// statement. help_command is the command line without "--help", which is added here.
int usage_error(const QString& message, const QString& usage, const QString& help_command) {
  err(QStringLiteral("kwillo-cli: ") + message);
  err(QStringLiteral("用法：") + usage);
  err(QStringLiteral("详见 '%1 --help'。").arg(help_command));
  return EXIT_USAGE;
}

// The companion never needs the login token, and the credential storage can
// be slow or absent where it runs (no desktop session): it never reads or
// writes it. Its settings saves re-read settings.json under the settings
// lock and write it back with the token member as they found it.
void use_no_credential_storage() {
  auto none = std::make_shared<MemoryCredentialStore>();
  // Has to be set before the next line, because the move leaves this pointer empty.
  none->available = false;
  set_credential_store(std::move(none));
}

// A settings update, with the warning when an unreadable settings.json had
// to be kept aside first.
SettingsFileUpdate update_companion_settings(const std::function<bool(SettingsRecord&)>& change) {
  // A SettingsError passes through to the caller: run_add lets it end the command before its
  // commit, while run_import catches it because its notes are already stored.
  SettingsFileUpdate update = update_settings_file(change);
  if (update.kept_broken_file) {
    err(QStringLiteral("警告：settings.json 无法读取，已原样保存为 %1，并以默认设置重新写入")
            .arg(QDir::toNativeSeparators(*update.kept_broken_file)));
  }
  return update;
}

// Reading commands leave a data folder as they found it: without notes.db,
// or with an empty one (a zero-byte file holds no notes, and opening the
// store would write its table into it).
bool store_exists() { return QFileInfo(DB_PATH()).size() > 0; }

// One line per note: tabs and line breaks inside a field would break it.
QString one_line(QString text) {
  // Each such character becomes one space, so "a\r\nb" turns into "a", two spaces and "b" and the
  // length stays the same. text is a copy, so the caller's string keeps its line breaks.
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return text;
}

// Prints the outcome of a flow and gives the exit status.
int report(const FlowResult& result, const PasswordSource& passwords) {
  switch (result.status) {
    case FlowStatus::Done:
      out_line(result.text);
      return EXIT_OK;
    case FlowStatus::Cancelled:
      // A reason recorded by the password source replaces the plain message, so a failed read of
      // the password does not look like a choice of the user.
      err(passwords.error().isEmpty() ? QStringLiteral("已取消") : passwords.error());
      return EXIT_REFUSED;
    case FlowStatus::Failed:
      err(result.title.isEmpty() ? result.text : result.title + QStringLiteral("：") + result.text);
      return EXIT_REFUSED;
    case FlowStatus::Refused:
      // Leaves the switch for the lines below it, which also give a defined result should status
      // hold a value that has no case here.
      break;
  }
  err(result.text);
  return EXIT_REFUSED;
}

// ------------------------------------------------------------------- add

int run_add(const Args& args) {
  QString body;
  // Only a single "-" means standard input. Among other words it is ordinary text: the operands a,
  // - and b give the note "a - b".
  if (args.operands.isEmpty() || args.operands == QStringList{QStringLiteral("-")}) {
    if (stdin_is_terminal()) err(QStringLiteral("输入笔记内容，以 Ctrl+D 结束："));
    const std::optional<QString> input = read_all_stdin();
    if (!input) {
      err(QStringLiteral("标准输入不是有效的 UTF-8 文本"));
      return EXIT_REFUSED;
    }
    body = *input;
  } else {
    body = args.operands.join(QLatin1Char(' '));
  }
  // CRLF has to go before the lone CR: "a\r\nb" becomes "a\nb", while the reverse order would give
  // "a\n\nb" with an extra empty line.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  body = strip(body);
  // Tested after strip, so white space alone is refused too, and before NoteRepo is created, so a
  // refused note never opens the store.
  if (body.isEmpty()) {
    err(QStringLiteral("内容不能为空"));
    return EXIT_REFUSED;
  }

  const bool tag_given = args.has(TAG_OPTION.name);
  // The listing filter reads this value as "no filter", so notes carrying it as their tag could
  // not be picked out by that tag.
  if (tag_given && args.value(TAG_OPTION.name) == ALL_TAGS) {
    err(QStringLiteral("“全部”是显示全部标签的筛选，不能用作标签"));
    return EXIT_REFUSED;
  }

  // All or nothing. The write lock of the store is taken first, so a busy
  // store fails before anything changed; then the tag list is saved (a new
  // tag without its note is harmless, a note whose tag never reached the
  // list is not); then note and pin commit together.
  NoteRepo repo;
  // Declared after repo, whose database it uses, so that it is destroyed first on every way out of
  // the function.
  Transaction tx(repo.database());
  QString tag;
  // The callback fills tag on both of its paths, from the list as it stands under the settings
  // lock. Its return value only says whether settings.json has to be written.
  update_companion_settings([&](SettingsRecord& settings) {
    QStringList tags = tag_list(settings);
    if (!tag_given) {
      // As a new note in the editor: the last tag of the list.
      tag = tags.isEmpty() ? FALLBACK_TAG : tags.last();
      return false;
    }
    const qsizetype known_tags = tags.size();
    tag = adopt_tag(tags, args.value(TAG_OPTION.name));
    // A grown list is the sign that adopt_tag appended something. With three tags and a tag that
    // is already among them the size stays 3, and the file is not rewritten.
    if (tags.size() == known_tags) return false;
    set_tag_list(settings, tags);
    return true;
  });
  const qint64 id = repo.insert(body, tag, std::nullopt);
  // This flips the pin rather than setting it, so it relies on insert creating the note unpinned.
  if (args.has(QStringLiteral("--pin"))) repo.toggle_pin(id);
  tx.commit();
  // Printed after the commit, so a script that reads the number gets one that belongs to a stored
  // note.
  out_line(QString::number(id));
  return EXIT_OK;
}

// ------------------------------------------------------------------ list

// The filters of the store's listing, for the trash, which the store lists unfiltered.
bool matches(const Note& note, const QString& query, const QString& tag) {
  // An empty tag and ALL_TAGS both let every tag through. The query is stripped before the
  // case-sensitive search, so " milk " finds "milk" but not "Milk", and a query of white space
  // alone filters nothing.
  if (!tag.isEmpty() && tag != ALL_TAGS && note.tag != tag) return false;
  const QString needle = strip(query);
  return needle.isEmpty() || note.content.contains(needle);
}

// ordered_json keeps keys in the order of insertion, so the order of these assignments is the
// order of the output. Values that are withheld or absent become null instead of being left out,
// which gives every object the same nine keys.
nlohmann::ordered_json note_json(const Note& note) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = note.id;
  // A locked note's body never leaves the store without its password.
  object["content"] =
      note.locked() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(note.content.toStdString());
  object["tag"] = note.tag.toStdString();
  object["created_at"] = note.created_at;
  object["locked_hash"] = note.locked_hash ? nlohmann::ordered_json(note.locked_hash->toStdString())
                                           : nlohmann::ordered_json(nullptr);
  object["is_deleted"] = note.is_deleted;
  object["deleted_at"] = note.deleted_at;
  object["is_pinned"] = note.is_pinned;
  object["updated_at"] = note.updated_at;
  return object;
}

int run_list(const Args& args) {
  const QString tag = args.has(TAG_OPTION.name) ? args.value(TAG_OPTION.name) : ALL_TAGS;
  const QString query = args.value(QStringLiteral("--query"));
  std::vector<Note> notes;
  // Without a store notes stays empty, which still counts as success: --json prints an empty array
  // and the plain form prints no lines.
  if (store_exists()) {
    NoteRepo repo;
    if (args.has(QStringLiteral("--trash"))) {
      // The vector returned here lives until the loop ends, so its notes can be moved out instead
      // of copied. Their order is kept.
      for (Note& note : repo.get_deleted()) {
        if (matches(note, query, tag)) notes.push_back(std::move(note));
      }
    } else {
      notes = repo.get_all(query, tag);
    }
  }

  if (args.has(QStringLiteral("--json"))) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Note& note : notes) list.push_back(note_json(note));
    // The false leaves non-ASCII text unescaped as UTF-8. The replace handler turns invalid UTF-8
    // into U+FFFD, where the default handler would throw and lose the whole listing.
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    out(QByteArray(text.data(), qsizetype(text.size())) + '\n');
    return EXIT_OK;
  }
  QByteArray lines;
  for (const Note& note : notes) {
    // Tag and card text are free text and go through one_line, because a tab in them would add a
    // column: the tag "a\tb" is printed as "a b". Number and time are formatted values.
    const QStringList fields = {QString::number(note.id), format_time(note.created_at), one_line(note.tag),
                                one_line(card_text(note))};
    lines += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
  }
  out(lines);
  return EXIT_OK;
}

// ------------------------------------------------------------------ show

int run_show(const Args& args) {
  const QString usage = QStringLiteral("kwillo-cli show [密码选项] ID");
  if (args.operands.size() != 1)
    return usage_error(QStringLiteral("需要一个笔记编号"), usage, QStringLiteral("kwillo-cli show"));
  bool valid = false;
  // valid turns false for text that is not a whole decimal number and for one that overflows, so
  // "12a" and "99999999999999999999" are refused. A negative number gets this far only after "--",
  // as in "show -- -5", and then fails the range test.
  const qint64 id = args.operands.first().toLongLong(&valid);
  if (!valid || id <= 0) {
    return usage_error(QStringLiteral("无效的笔记编号：%1").arg(args.operands.first()), usage,
                       QStringLiteral("kwillo-cli show"));
  }

  std::optional<Note> note;
  if (store_exists()) note = NoteRepo().get_by_id(id);
  // A missing store and an unknown number end in the same message.
  if (!note) {
    err(QStringLiteral("找不到笔记 %1").arg(id));
    return EXIT_REFUSED;
  }
  if (note->locked()) {
    // The editor's check: the hash of the text typed, the empty text included.
    PasswordSource passwords(args);
    const std::optional<QString> password =
        passwords.prompt()(QStringLiteral("解锁"), QStringLiteral("请输入密码解锁"));
    // No value means that no password was obtained, which differs from an empty password: that one
    // goes on to the hash comparison.
    if (!password) {
      err(passwords.error().isEmpty() ? QStringLiteral("已取消") : passwords.error());
      return EXIT_REFUSED;
    }
    // Reading *note->locked_hash relies on locked() being true only when the hash is present.
    if (!lock_hash_matches(*password, *note->locked_hash)) {
      err(QStringLiteral("密码错误"));
      return EXIT_REFUSED;
    }
  }
  // The line feed is added whatever the note ends with, so the output is the note's text plus one
  // byte.
  out(note->content.toUtf8() + '\n');
  return EXIT_OK;
}

// ---------------------------------------------------------------- export

int run_export(const Args& args) {
  const QString usage =
      QStringLiteral("kwillo-cli export [--format kwbak|txt|docx] --output 文件 [密码选项]");
  const QString help = QStringLiteral("kwillo-cli export");
  if (!args.operands.isEmpty())
    return usage_error(QStringLiteral("多余的参数：%1").arg(args.operands.first()), usage, help);
  const QString path = args.value(QStringLiteral("--output"));
  // value() gives an empty string for an option that was not given, so this catches both a missing
  // --output and "--output=".
  if (path.isEmpty()) return usage_error(QStringLiteral("缺少 --output 文件"), usage, help);

  // The path decides first and --format then overrides it: "--format txt --output a.docx" writes
  // the text listing into a.docx. An unknown format is refused before the store is opened or a
  // password asked for.
  ExportForm form = export_form(path);
  if (args.has(QStringLiteral("--format"))) {
    const QString name = args.value(QStringLiteral("--format"));
    if (name == QLatin1String("kwbak")) {
      form = ExportForm::Backup;
    } else if (name == QLatin1String("txt")) {
      form = ExportForm::ListingText;
    } else if (name == QLatin1String("docx")) {
      form = ExportForm::Word;
    } else {
      return usage_error(QStringLiteral("未知格式：%1（可用 kwbak、txt、docx）").arg(name), usage, help);
    }
  }

  std::vector<Note> notes;
  if (store_exists()) notes = NoteRepo().get_all();
  PasswordSource passwords(args);
  // Only the exact path "-" stands for standard output; a file of that name can still be written
  // as "./-".
  if (path != QLatin1String("-"))
    return report(export_notes_to(path, notes, form, passwords.prompt()), passwords);

  // Standard output: written as it comes, so not atomic; the outcome goes to
  // standard error, away from the export.
  const FlowResult result =
      export_notes_with(notes, form, passwords.prompt(), [](const std::function<void(ByteSink&)>& build) {
        StandardOutputSink sink;
        // Failures of the export and of the final flush both end here and become the returned
        // error text. An empty optional means that all bytes went out.
        try {
          build(sink);
          sink.finish();
        } catch (const std::exception& e) {
          return std::optional<QString>(QString::fromUtf8(e.what()));
        }
        return std::optional<QString>();
      });
  // Success is not passed to report, which would print its text to standard output right behind
  // the exported bytes.
  if (!result.ok()) return report(result, passwords);
  err(result.text);
  return EXIT_OK;
}

// ---------------------------------------------------------------- import

int run_import(const Args& args) {
  if (args.operands.size() != 1) {
    return usage_error(QStringLiteral("需要一个文件"), QStringLiteral("kwillo-cli import [密码选项] 文件"),
                       QStringLiteral("kwillo-cli import"));
  }
  // The window's import, step by step, so that nothing is opened or created
  // in the data folder before the file has been read and opened.
  TextFileResult file = read_import_file(args.operands.first());
  if (!file.text) {
    err(QStringLiteral("导入失败：") + file.error);
    return EXIT_REFUSED;
  }
  // From here on text is plain note text: either the file as read or, once the next block has run,
  // the content of the opened backup. Both kinds then share the path through plan_import.
  QString text = std::move(*file.text);
  PasswordSource passwords(args);
  if (is_backup_text(text)) {
    BackupOpenResult opened = open_backup_text(text, passwords.prompt());
    if (!opened.result.ok()) return report(opened.result, passwords);
    text = std::move(opened.text);
  }
  const ImportPlan plan = plan_import(text);
  // Last way out before the store is opened: a refused plan leaves notes and settings as they
  // were.
  if (plan.refusal) return report(*plan.refusal, passwords);
  NoteRepo repo;
  // This list is only a working copy for insert_import_entries, which may append to it. It is
  // never saved itself, since settings.json can change before the update below takes the lock.
  QStringList tags = tag_list(read_settings_record());
  // Marks where new tags begin. With 3 tags before the insert and 5 after it, tags.mid(3) yields
  // the two that were added, so tags may only be appended to the list, not reordered.
  const qsizetype known_tags = tags.size();
  const int count = insert_import_entries(plan.entries, repo, tags);
  // The notes are in: from here on nothing may report the import as failed,
  // or a retry would bring every note twice.
  // As the window, the tag list is stored after every import; tags that
  // another program added meanwhile stay.
  const QStringList added = tags.mid(known_tags);
  try {
    update_companion_settings([&](SettingsRecord& settings) {
      // Read again under the settings lock and merged: if the file now holds A, B, C and the
      // import added C and D, the result is A, B, C, D. Saving the earlier copy would drop what
      // others added.
      QStringList current = tag_list(settings);
      for (const QString& tag : added) {
        if (!current.contains(tag)) current.append(tag);
      }
      set_tag_list(settings, current);
      return true;
    });
  } catch (const SettingsError& e) {
    err(QStringLiteral("警告：笔记已导入，但标签列表未能保存：") + QString::fromUtf8(e.what()));
  }
  // Reached after a failed tag save as well, so the exit status follows the stored notes and not
  // the warning.
  return report(imported_message(count), passwords);
}

// ---------------------------------------------------------------- backup

int run_backup(const Args& args) {
  const QString usage = QStringLiteral("kwillo-cli backup open [密码选项] 文件");
  const QString help = QStringLiteral("kwillo-cli backup open");
  // This test must come first, because the next one reads the first operand.
  if (args.operands.isEmpty()) return usage_error(QStringLiteral("缺少子命令 open"), usage, help);
  if (args.operands.first() != QLatin1String("open"))
    return usage_error(QStringLiteral("未知子命令：%1").arg(args.operands.first()), usage, help);
  // Two operands are expected: the word "open" and the file.
  if (args.operands.size() != 2) return usage_error(QStringLiteral("需要一个文件"), usage, help);

  TextFileResult file = read_import_file(args.operands.at(1));
  if (!file.text) {
    err(file.error);
    return EXIT_REFUSED;
  }
  PasswordSource passwords(args);
  const BackupOpenResult opened = open_backup_text(*file.text, passwords.prompt());
  // Only a cancelled prompt needs report, which can show the password source's own error. Other
  // failures print the bare text here, without the title that report puts before a Failed result.
  if (opened.result.status == FlowStatus::Cancelled) return report(opened.result, passwords);
  if (!opened.result.ok()) {
    err(opened.result.text);
    return EXIT_REFUSED;
  }
  // Unlike show, this adds no line feed, so the output is exactly the backup's text in UTF-8.
  out(opened.text.toUtf8());
  return EXIT_OK;
}

// -------------------------------------------------------------- commands

const std::vector<Command>& commands() {
  // Built once, on the first call, and searched in this order by run(), which stops at the first
  // match, so names have to be unique. The help texts are tied to command_help, which looks for
  // the options heading in them.
  static const std::vector<Command> list = {
      {QStringLiteral("add"),
       QStringLiteral("kwillo-cli add [--tag 标签] [--pin] [文本 | -]"),
       QStringLiteral(
           "新建一条笔记。内容取自参数（几个词以空格相连）；没有参数或参数为 - 时取自标准输入。\n"
           "首尾空白会去掉，内容为空时拒绝（\"内容不能为空\"）。成功时打印新笔记的编号。\n"
           "\n"
           "选项：\n"
           "  --tag 标签             笔记的标签；不在标签列表里的标签追加到列表末尾（空标签和\n"
           "                         \"随手\" 除外，这时用 \"随手\"）。不给时用标签列表的最后一个，\n"
           "                         与窗口里新建笔记相同\n"
           "  --pin                  置顶\n"),
       {TAG_OPTION, {QStringLiteral("--pin"), false}},
       false,
       run_add},
      {QStringLiteral("list"),
       QStringLiteral("kwillo-cli list [--tag 标签] [--query 文字] [--trash] [--json]"),
       QStringLiteral(
           "按窗口的顺序列出笔记：置顶的在前，再按创建时间从新到旧。每行依次是编号、时间、\n"
           "标签和卡片上的文字（置顶 📌、锁定 🔒 标记和内容的前 60 个字符），以制表符分隔。\n"
           "锁定的笔记只显示 \"内容已锁定\"。\n"
           "\n"
           "选项：\n"
           "  --tag 标签             只列出这个标签的笔记（\"全部\" 表示所有标签）\n"
           "  --query 文字           只列出内容包含这段文字的笔记（区分大小写）\n"
           "  --trash                列出回收站里的笔记，最近删除的在前\n"
           "  --json                 输出一个 JSON 数组，字段同笔记记录（id、content、tag、\n"
           "                         created_at、locked_hash、is_deleted、deleted_at、is_pinned、\n"
           "                         updated_at）；锁定笔记的 content 为 null\n"),
       {TAG_OPTION,
        {QStringLiteral("--query"), true},
        {QStringLiteral("--trash"), false},
        {QStringLiteral("--json"), false}},
       false,
       run_list},
      {QStringLiteral("show"),
       QStringLiteral("kwillo-cli show [密码选项] ID"),
       QStringLiteral("打印一条笔记的全文。锁定的笔记要先输入它的密码（\"密码错误\" 时不打印）。\n"),
       {},
       true,
       run_show},
      {QStringLiteral("export"),
       QStringLiteral("kwillo-cli export [--format kwbak|txt|docx] --output 文件 [密码选项]"),
       QStringLiteral("导出全部笔记（不含回收站），顺序与列表相同，文件与窗口导出的逐字节相同。\n"
                      "kwbak 是加密备份，唯一能再导入的格式：在终端里密码要输入两次；用 --password-file\n"
                      "或 --password-stdin 时只读一次。文件整体写入，失败时不会留下写了一半的文件。\n"
                      "\n"
                      "选项：\n"
                      "  --format 格式          kwbak、txt 或 docx；不给时按文件的扩展名，与窗口相同\n"
                      "                         （.docx 为 Word，.txt 为纯文本，其他为加密备份）\n"
                      "  --output 文件          要写入的文件：已有的普通文件或新文件（设备、管道、文件夹和\n"
                      "                         本程序自己的 notes.db、settings.json 会被拒绝）。\n"
                      "                         - 表示写到标准输出（不是原子写入：中途失败时可能已输出\n"
                      "                         一部分；格式按 --format，不给时为 kwbak）\n"),
       {{QStringLiteral("--format"), true}, {QStringLiteral("--output"), true}},
       true,
       run_export},
      {QStringLiteral("import"),
       QStringLiteral("kwillo-cli import [密码选项] 文件"),
       QStringLiteral("按窗口的规则导入笔记：去掉首尾空白后以 KWBAK1: 开头的文件是加密备份（不论扩展名），\n"
                      "要输入密码；其他文件按笔记文本读取（导出的 txt、纯文本、Markdown）。新标签追加到\n"
                      "标签列表，置顶和锁定保留。成功时打印 \"已导入 N 条笔记\"。\n"),
       {},
       true,
       run_import},
      {QStringLiteral("backup"),
       QStringLiteral("kwillo-cli backup open [密码选项] 文件"),
       QStringLiteral("打印加密备份里的笔记文本，不改动任何数据。\n"),
       {},
       true,
       run_backup},
  };
  return list;
}

QString command_help(const Command& command) {
  QString text = QStringLiteral("用法：") + command.usage + QStringLiteral("\n\n") + command.help;
  // A help text with its own options heading ends in a list that the common options simply
  // continue. Others, such as show, get the heading here. It is a plain text search, so mentioning
  // the heading in a description would suppress it.
  if (!command.help.contains(QStringLiteral("选项："))) text += QStringLiteral("\n选项：\n");
  text += COMMON_OPTIONS;
  if (command.takes_passwords) text += QStringLiteral("\n") + PASSWORD_OPTIONS;
  return text;
}

int run_command(const Command& command, const QStringList& words) {
  // Copied because it is extended below, while the table entry stays const.
  std::vector<OptionDef> known = command.options;
  known.push_back(DATA_DIR_OPTION);
  if (command.takes_passwords) {
    known.push_back(PASSWORD_FILE);
    known.push_back(PASSWORD_STDIN);
  }
  const QString help_command = QStringLiteral("kwillo-cli ") + command.name;
  const ParsedArgs parsed = parse_args(words, known);
  if (!parsed.args) return usage_error(parsed.error, command.usage, help_command);
  const Args& args = *parsed.args;
  // Help wins over the checks below and changes no data folder, but a parse error still comes
  // first: "list --help --bad" is a usage error.
  if (args.help) {
    out(command_help(command).toUtf8());
    return EXIT_OK;
  }
  if (args.has(PASSWORD_FILE.name) && args.has(PASSWORD_STDIN.name)) {
    return usage_error(QStringLiteral("--password-file 和 --password-stdin 只能用一个"), command.usage,
                       help_command);
  }
  // "--password-file=" parses as an option with an empty value, so it is present but names
  // nothing.
  if (args.has(PASSWORD_FILE.name) && args.value(PASSWORD_FILE.name).isEmpty())
    return usage_error(QStringLiteral("--password-file 需要一个文件"), command.usage, help_command);
  if (args.has(DATA_DIR_OPTION.name)) {
    if (args.value(DATA_DIR_OPTION.name).isEmpty())
      return usage_error(QStringLiteral("--data-dir 需要一个目录"), command.usage, help_command);
    // Has to happen before the command runs, because commands ask for DB_PATH() as they go.
    // Without the option, the folder set in run() or the default stays in force.
    set_data_dir(args.value(DATA_DIR_OPTION.name));
  }
  return command.run(args);
}

}  // namespace

int run(const QStringList& words) {
  // Done before any word is read, so no command can reach the real credential storage.
  use_no_credential_storage();
  qsizetype i = 0;
  // Stops at the first word that is not an option, the command name. For "--data-dir d list
  // --json" i ends at 2, and words.mid(3) hands only "--json" to the command.
  for (; i < words.size(); ++i) {
    const QString& word = words.at(i);
    if (word == QLatin1String("-h") || word == QLatin1String("--help")) {
      out(MAIN_HELP.toUtf8());
      return EXIT_OK;
    }
    if (word == QLatin1String("--version")) {
      out_line(QStringLiteral("kwillo-cli ") + APP_VERSION);
      return EXIT_OK;
    }
    QString dir;
    if (word == DATA_DIR_OPTION.name) {
      // When no word follows, dir stays empty and the test below reports it just like
      // "--data-dir=".
      if (i + 1 < words.size()) dir = words.at(++i);
    } else if (word.startsWith(DATA_DIR_OPTION.name + QLatin1Char('='))) {
      dir = word.mid(DATA_DIR_OPTION.name.size() + 1);
    } else if (word.startsWith(QLatin1Char('-'))) {
      // Before the command name "-" and "--" end here too, although parse_args gives them a
      // meaning after it.
      return usage_error(QStringLiteral("未知选项：%1").arg(word), MAIN_USAGE, QStringLiteral("kwillo-cli"));
    } else {
      break;
    }
    if (dir.isEmpty())
      return usage_error(QStringLiteral("--data-dir 需要一个目录"), MAIN_USAGE, QStringLiteral("kwillo-cli"));
    set_data_dir(dir);
  }
  if (i >= words.size())
    return usage_error(QStringLiteral("缺少命令"), MAIN_USAGE, QStringLiteral("kwillo-cli"));

  const QString name = words.at(i);
  for (const Command& command : commands()) {
    if (command.name != name) continue;
    // A database or settings failure (a lock held past the busy time-out, a
    // full disk): what was committed before it stays; nothing is half-written.
    try {
      return run_command(command, words.mid(i + 1));
    } catch (const StoreError& e) {
      err(QStringLiteral("数据库操作失败：") + QString::fromUtf8(e.what()));
    } catch (const SettingsError& e) {
      err(QStringLiteral("设置保存失败：") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
      // The general handler has to stay last: SettingsError derives from std::exception, so an
      // earlier one would take it and its own message would be lost.
      err(QStringLiteral("kwillo-cli: ") + QString::fromUtf8(e.what()));
    }
    // Reached only after a caught exception; it keeps a failed command from running on to the
    // unknown-command message.
    return EXIT_REFUSED;
  }
  return usage_error(QStringLiteral("未知命令：%1").arg(name), MAIN_USAGE, QStringLiteral("kwillo-cli"));
}

}  // namespace kwillo::cli
