// Runs the real kwillo-cli on temporary data folders. Every run has its
// standard input fed or closed and a bounded wait, so nothing can hang on a
// terminal prompt.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "app/constants.h"
#include "app/credential_store.h"
#include "app/paths.h"
#include "app/settings.h"
#include "exchange/backup_cipher.h"
#include "exchange/export_import.h"
#include "exchange/listing_text.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::local_ms;
using test::read_file;
using test::write_file;

// What one run left behind. A status of -1 means that the program did not start, did not finish in
// time or crashed, so it cannot be mistaken for an exit code, which is 0 or more.
struct CliRun {
  int status = -1;
  QByteArray out;
  QByteArray err;
  QString err_text() const { return QString::fromUtf8(err); }
};

// input: bytes for standard input, or none for a closed one.
CliRun run_cli(const QStringList& args, const std::optional<QByteArray>& input = std::nullopt) {
  QProcess process;
  process.setProgram(QStringLiteral(KWILLO_CLI));
  process.setArguments(args);
  // The null device gives end of file at once, so a command that reads standard input gets nothing
  // instead of waiting.
  if (!input) process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(10'000)) {
    // A fatal ASSERT can only be used in a function returning void, so the failure is recorded
    // here and the default result, with status -1, goes back to the caller.
    ADD_FAILURE() << "kwillo-cli did not start";
    return {};
  }
  if (input) {
    process.write(*input);
    // Without closing the channel a program that reads to the end of its input would wait until
    // the time-out.
    process.closeWriteChannel();
  }
  if (!process.waitForFinished(60'000)) {
    // The killed process is waited for, so that the QProcess is not destroyed while its child
    // still runs.
    process.kill();
    process.waitForFinished(5'000);
    ADD_FAILURE() << "kwillo-cli did not finish: " << args.join(' ').toStdString();
    return {};
  }
  CliRun run;
  // After a crash exitCode() has no meaning, so it is read only after a normal exit.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// One data folder for the companion, opened by the test through the same store.
class DataFolder {
 public:
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  QString db() const { return file(QStringLiteral("notes.db")); }

  // The folder option goes in front, so args starts with the command name. A test of the program
  // without a data folder calls run_cli directly.
  CliRun cli(const QStringList& args, const std::optional<QByteArray>& input = std::nullopt) const {
    return run_cli(QStringList{QStringLiteral("--data-dir"), path()} + args, input);
  }

  // A repo is opened for each call and dropped right after, so the test sees what the program has
  // written and keeps no repo open while it runs.
  std::vector<Note> notes() const { return NoteRepo(db()).get_all(); }
  // Here the time comes before the optional lock hash, while NoteRepo::insert takes the hash
  // first. Without a hash the note is unlocked.
  qint64 insert(const QString& body, const QString& tag, qint64 created_at,
                const std::optional<QString>& hash = std::nullopt) const {
    return NoteRepo(db()).insert(body, tag, hash, created_at);
  }

  // Everything a command could change: every note, in or out of the trash,
  // and settings.json.
  QByteArray snapshot() const {
    QByteArray text = read_file(file(QStringLiteral("settings.json")));
    // Without a database the snapshot ends here, so taking one does not open a file that is not
    // there.
    if (!QFileInfo::exists(db())) return text;
    NoteRepo repo(db());
    std::vector<Note> all = repo.get_all();
    for (Note& note : repo.get_deleted()) all.push_back(std::move(note));
    for (const Note& n : all) {
      // All nine fields of a note go into the text, so a changed time, pin or trash mark makes two
      // snapshots differ just as a changed body does.
      text += QStringLiteral("|%1 %2 %3 %4 %5 %6 %7 %8 %9")
                  .arg(n.id)
                  .arg(n.content, n.tag)
                  .arg(n.created_at)
                  .arg(n.locked_hash.value_or(QStringLiteral("-")))
                  .arg(n.is_deleted)
                  .arg(n.deleted_at)
                  .arg(n.is_pinned)
                  .arg(n.updated_at)
                  .toUtf8();
    }
    return text;
  }

  // Reads the JSON itself instead of calling load_settings, which would put the default tags in
  // place of a missing list. Here a file without a tag list gives an empty list.
  QStringList saved_tags() const {
    QStringList tags;
    const QJsonDocument doc = QJsonDocument::fromJson(read_file(file(QStringLiteral("settings.json"))));
    for (const auto& tag : doc.object()[QStringLiteral("tags")].toArray()) tags.append(tag.toString());
    return tags;
  }

 private:
  QTemporaryDir dir_;
};

// The outer blanks and the non-ASCII character are there on purpose: if the program trimmed the
// line or read it in another encoding, it would work with a different password than the test.
const QString PASSWORD = QStringLiteral(" 密 pw ");  // blanks are part of it
// The newline only ends the line and is not part of the password.
QByteArray password_line(const QString& password = PASSWORD) { return password.toUtf8() + '\n'; }

// A folder with an unlocked pinned note, a two-line note and a locked note.
class CliTest : public ::testing::Test {
 protected:
  // The in-memory store serves settings calls made inside the test process. The program under test
  // is a process of its own and does not see it.
  void SetUp() override {
    set_credential_store(std::make_shared<MemoryCredentialStore>());
    NoteRepo repo(data_.db());
    // The pinned note is the oldest of the three, so its place at the top of a list can only come
    // from the pin.
    pinned_ = repo.insert(QStringLiteral("置顶的笔记"), QStringLiteral("工作"), std::nullopt,
                          local_ms(2024, 3, 5, 14, 7));
    repo.toggle_pin(pinned_);
    plain_ = repo.insert(QStringLiteral("第一行\n第二行"), QStringLiteral("想法"), std::nullopt,
                         local_ms(2024, 3, 6, 9, 30));
    // The lock password itself is not stored with the note, only its hash.
    locked_ = repo.insert(QStringLiteral("top secret body"), QStringLiteral("待办"),
                          sha256(QStringLiteral("lockpw")), local_ms(2024, 3, 7, 8, 0));
  }
  void TearDown() override { set_credential_store(nullptr); }

  DataFolder data_;
  qint64 pinned_ = 0, plain_ = 0, locked_ = 0;
};

// ------------------------------------------------------------------- add

TEST(CliAdd, ArgumentStdinTagAndPin) {
  DataFolder data;
  // Separate words are joined by one blank into a single note, and standard output holds just the
  // new id.
  EXPECT_EQ(data.cli({QStringLiteral("add"), QStringLiteral("hello"), QStringLiteral("world")}).out, "1\n");
  // Without a text argument the note comes from standard input. What becomes of the blanks and the
  // CR LF is checked further down.
  EXPECT_EQ(data.cli({QStringLiteral("add")}, QByteArray("  line one\r\nline two \n\n")).status, 0);
  EXPECT_FALSE(QFileInfo::exists(data.file(QStringLiteral("settings.json"))));  // no tag added, nothing saved

  const CliRun tagged = data.cli({QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("旅行"),
                                  QStringLiteral("--pin"), QStringLiteral("-")},
                                 QByteArray("行李清单"));
  EXPECT_EQ(tagged.status, 0) << tagged.err.toStdString();
  EXPECT_EQ(data.saved_tags(), DEFAULT_TAGS + QStringList{QStringLiteral("旅行")});
  // The tag is known by now and is given in the other spelling, with an equals sign; the list must
  // not gain a second copy.
  data.cli({QStringLiteral("add"), QStringLiteral("--tag=旅行"), QStringLiteral("again")});
  EXPECT_EQ(data.saved_tags(), DEFAULT_TAGS + QStringList{QStringLiteral("旅行")});

  const std::vector<Note> notes = data.notes();
  // Pinned notes come first, then the newest: the pinned list from standard input, "again", the
  // two lines, "hello world".
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].content, QStringLiteral("行李清单"));
  EXPECT_TRUE(notes[0].pinned());
  EXPECT_EQ(notes[0].tag, QStringLiteral("旅行"));
  EXPECT_FALSE(notes[1].pinned());
  EXPECT_EQ(notes[2].content, QStringLiteral("line one\nline two"));  // stripped, CR LF as LF
  EXPECT_EQ(notes[2].tag, QStringLiteral("随手"));                    // the last tag of the list
  EXPECT_EQ(notes[3].content, QStringLiteral("hello world"));

  const QByteArray before = data.snapshot();
  // Three ways to have no text: an ideographic space among blanks, white space on standard input,
  // and closed input. The last one also names a new tag, which must not be saved for a note that
  // was refused; the snapshot covers settings.json for that.
  for (const auto& [args, input] : std::vector<std::pair<QStringList, std::optional<QByteArray>>>{
           {{QStringLiteral("add"), QStringLiteral(" \u3000 ")}, std::nullopt},
           {{QStringLiteral("add")}, QByteArray(" \n\t\n")},
           {{QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("新"), QStringLiteral("-")},
            std::nullopt}}) {
    const CliRun refused = data.cli(args, input);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err_text().contains(QStringLiteral("内容不能为空")));
    EXPECT_TRUE(refused.out.isEmpty());
  }
  EXPECT_EQ(data.snapshot(), before);
}

// ------------------------------------------------------------ list, show

TEST_F(CliTest, ListLinesAndJsonNeverShowLockedBodies) {
  const CliRun lines = data_.cli({QStringLiteral("list")});
  EXPECT_EQ(lines.status, 0);
  // The pinned note leads although it is the oldest, then 7 March stands before 6 March. The line
  // break in the last body is shown as a blank, so that each note stays on one line.
  EXPECT_EQ(QString::fromUtf8(lines.out), QStringLiteral("%1\t03-05 14:07\t工作\t📌 置顶的笔记\n"
                                                         "%2\t03-07 08:00\t待办\t🔒 内容已锁定\n"
                                                         "%3\t03-06 09:30\t想法\t第一行 第二行\n")
                                              .arg(pinned_)
                                              .arg(locked_)
                                              .arg(plain_));

  const CliRun json = data_.cli({QStringLiteral("list"), QStringLiteral("--json")});
  EXPECT_EQ(json.status, 0);
  // The raw output is searched instead of one member, so the body cannot slip out through another
  // field either.
  EXPECT_FALSE(json.out.contains("top secret"));
  const QJsonArray array = QJsonDocument::fromJson(json.out).array();
  ASSERT_EQ(array.size(), 3);
  const QStringList keys = {"id",         "content",    "tag",       "created_at", "locked_hash",
                            "is_deleted", "deleted_at", "is_pinned", "updated_at"};
  // The same number of keys, with each expected key present, means exactly these nine members and
  // no more.
  EXPECT_EQ(array[0].toObject().keys().size(), keys.size());
  for (const QString& key : keys) EXPECT_TRUE(array[0].toObject().contains(key)) << key.toStdString();
  const QJsonObject locked = array[1].toObject();
  EXPECT_EQ(locked[QStringLiteral("id")].toInteger(), locked_);
  // The body of a locked note is null, not an empty string, so a reader can tell it from an empty
  // note.
  EXPECT_TRUE(locked[QStringLiteral("content")].isNull());
  EXPECT_EQ(locked[QStringLiteral("locked_hash")].toString(), sha256(QStringLiteral("lockpw")));
  EXPECT_EQ(array[0].toObject()[QStringLiteral("content")].toString(), QStringLiteral("置顶的笔记"));
  EXPECT_TRUE(array[0].toObject()[QStringLiteral("locked_hash")].isNull());
  EXPECT_EQ(array[0].toObject()[QStringLiteral("created_at")].toInteger(), local_ms(2024, 3, 5, 14, 7));

  // Filters as the window's list; a search finds a locked note without showing it.
  const struct {
    // Added to list --json. "全部" sets no tag filter, the blanks around a search text are ignored,
    // and letter case counts: "secret" finds the locked note, "SECRET" finds nothing.
    QStringList args;
    QList<qint64> ids;
  } filters[] = {
      {{QStringLiteral("--tag"), QStringLiteral("想法")}, {plain_}},
      {{QStringLiteral("--tag"), QStringLiteral("全部"), QStringLiteral("--query"), QStringLiteral(" 第二 ")},
       {plain_}},
      {{QStringLiteral("--query"), QStringLiteral("secret")}, {locked_}},
      {{QStringLiteral("--query"), QStringLiteral("SECRET")}, {}},
      {{QStringLiteral("--trash")}, {}},
  };
  for (const auto& f : filters) {
    const CliRun filtered = data_.cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} + f.args);
    QList<qint64> ids;
    for (const auto& value : QJsonDocument::fromJson(filtered.out).array())
      ids.append(value.toObject()["id"].toInteger());
    EXPECT_EQ(ids, f.ids) << f.args.join(' ').toStdString();
    EXPECT_FALSE(filtered.out.contains("top secret"));
  }

  NoteRepo(data_.db()).delete_note(plain_);
  const CliRun trash = data_.cli({QStringLiteral("list"), QStringLiteral("--trash")});
  // The deleted note is only moved: it keeps its id and is now the single line of the trash.
  EXPECT_TRUE(trash.out.startsWith(QByteArray::number(plain_) + '\t'));
  EXPECT_EQ(trash.out.count('\n'), 1);
}

TEST_F(CliTest, ShowAsksTheLockPassword) {
  const CliRun plain = data_.cli({QStringLiteral("show"), QString::number(plain_)});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(QString::fromUtf8(plain.out), QStringLiteral("第一行\n第二行\n"));

  const QStringList show_locked = {QStringLiteral("show"), QStringLiteral("--password-stdin"),
                                   QString::number(locked_)};
  const CliRun opened = data_.cli(show_locked, QByteArray("lockpw\n"));
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.out, "top secret body\n");

  // Exit status 1 is a refused request, such as a wrong password or an id without a note; 2 is a
  // wrong command line, such as "abc" where a number belongs. "lockpw " with a blank at the end is
  // a wrong password, so the line must not be trimmed.
  const struct {
    QStringList args;
    std::optional<QByteArray> input;
    int status;
    const char* message;
  } refused[] = {
      {show_locked, QByteArray("lockpw \n"), 1, "密码错误"},
      {show_locked, QByteArray(""), 1, "密码错误"},
      {{QStringLiteral("show"), QString::number(locked_)},
       std::nullopt,
       1,
       "--password-stdin"},  // no terminal
      {{QStringLiteral("show"), QStringLiteral("999")}, std::nullopt, 1, "999"},
      {{QStringLiteral("show"), QStringLiteral("abc")}, std::nullopt, 2, "abc"},
  };
  for (const auto& r : refused) {
    const CliRun run = data_.cli(r.args, r.input);
    EXPECT_EQ(run.status, r.status) << r.message;
    EXPECT_TRUE(run.err_text().contains(QString::fromUtf8(r.message))) << run.err.toStdString();
    // A refusal goes to standard error only, so nothing of the note reaches a pipe.
    EXPECT_TRUE(run.out.isEmpty());
  }
}

// -------------------------------------------------------- export, import

TEST_F(CliTest, ExportWritesTheWindowsBytes) {
  // The expected files are built in the test process from the same notes. The comparison relies on
  // backup_file_bytes giving the same bytes for the same notes and password.
  const std::vector<Note> notes = data_.notes();
  const QString password_file = data_.file(QStringLiteral("pw.txt"));
  // Only the first line of a password file counts. If the second were taken too, the bytes for
  // b.md would differ.
  write_file(password_file, password_line() + "ignored second line\n");
  // --format decides over the file name, so c.kwbak becomes a plain listing. Without it the ending
  // decides in any letter case, as for d.TXT, and an ending it does not know, such as .md, gives
  // an encrypted backup.
  const struct {
    QStringList args;
    std::optional<QByteArray> input;
    QString file;
    QByteArray expected;  // empty: a Word package
    const char* message;
  } cases[] = {
      {{QStringLiteral("--format"), QStringLiteral("kwbak"), QStringLiteral("--password-stdin")},
       password_line(),
       QStringLiteral("a.kwbak"),
       backup_file_bytes(notes, PASSWORD),
       "已加密导出 3 条笔记"},
      {{QStringLiteral("--password-file"), password_file},
       std::nullopt,
       QStringLiteral("b.md"),
       backup_file_bytes(notes, PASSWORD),
       "已加密导出 3 条笔记"},
      {{QStringLiteral("--format"), QStringLiteral("txt")},
       std::nullopt,
       QStringLiteral("c.kwbak"),
       listing_file_bytes(notes),
       "已导出 3 条笔记为 txt"},
      {{}, std::nullopt, QStringLiteral("d.TXT"), listing_file_bytes(notes), "已导出 3 条笔记为 txt"},
      {{QStringLiteral("--format=docx")},
       std::nullopt,
       QStringLiteral("e.bin"),
       {},
       "已导出 3 条笔记为 docx"},
  };
  for (const auto& c : cases) {
    const QString out = data_.file(c.file);
    const CliRun run =
        data_.cli(QStringList{QStringLiteral("export"), QStringLiteral("--output"), out} + c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), QString::fromUtf8(c.message) + QLatin1Char('\n'));
    if (c.expected.isEmpty()) {
      // A Word document is a ZIP package and starts with this signature. Only its start is
      // checked, not its content.
      EXPECT_TRUE(read_file(out).startsWith("PK\x03\x04")) << c.file.toStdString();
    } else {
      EXPECT_EQ(read_file(out), c.expected) << c.file.toStdString();
    }
  }
}

TEST_F(CliTest, BackupsTravelBetweenCompanionAndWindowFlows) {
  const std::vector<Note> notes = data_.notes();

  // Companion -> the window's import flow.
  const QString from_cli = data_.file(QStringLiteral("cli.kwbak"));
  ASSERT_EQ(data_
                .cli({QStringLiteral("export"), QStringLiteral("--output"), from_cli,
                      QStringLiteral("--password-stdin")},
                     password_line())
                .status,
            0);
  {
    // The repo below is built without a path, so the temporary data folder has to be in place
    // before it.
    test::TempDataDir window_data;
    NoteRepo repo;
    SettingsRecord settings = default_settings();
    int asked = 0;
    const FlowResult result =
        import_notes_from(from_cli, repo, settings, [&](const QString&, const QString&) {
          ++asked;
          return std::optional<QString>(PASSWORD);
        });
    EXPECT_EQ(result.text, QStringLiteral("已导入 3 条笔记"));
    // One question means that the first answer opened the backup. A second one would mean that the
    // password had been refused.
    EXPECT_EQ(asked, 1);
    const std::vector<Note> imported = repo.get_all();
    ASSERT_EQ(imported.size(), notes.size());
    // Comparing by index checks the order as well. Ids and times are not compared here.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(imported[i].content, notes[i].content);
      EXPECT_EQ(imported[i].tag, notes[i].tag);
      EXPECT_EQ(imported[i].is_pinned, notes[i].is_pinned);
      EXPECT_EQ(imported[i].locked_hash, notes[i].locked_hash);
    }
  }

  // The window's export flow -> companion import and backup open.
  const QString from_window = data_.file(QStringLiteral("window.kwbak"));
  // The callback takes the place of the window's password question, so the export runs without a
  // dialog.
  const FlowResult exported = export_notes_to(
      from_window, notes, [](const QString&, const QString&) { return std::optional<QString>(PASSWORD); });
  ASSERT_TRUE(exported.ok()) << exported.text.toStdString();

  // Runs without --data-dir: opening a backup prints its text and needs no notes of its own.
  const CliRun opened = run_cli(
      {QStringLiteral("backup"), QStringLiteral("open"), QStringLiteral("--password-stdin"), from_window},
      password_line());
  EXPECT_EQ(opened.status, 0) << opened.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(opened.out), build_plain_text(notes));

  DataFolder other;
  other.insert(QStringLiteral("已有的"), QStringLiteral("工作"), local_ms(2024, 1, 1));
  const CliRun imported =
      other.cli({QStringLiteral("import"), QStringLiteral("--password-stdin"), from_window}, password_line());
  EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(imported.out), QStringLiteral("已导入 3 条笔记\n"));
  const std::vector<Note> after = other.notes();
  // The import adds to what is there: one note from before and three from the backup.
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].content, notes[0].content);
  EXPECT_TRUE(after[0].pinned());
  // The pinned note comes first, then the newest, which is the locked one of 7 March. It is still
  // locked with the same hash.
  EXPECT_EQ(after[1].locked_hash, sha256(QStringLiteral("lockpw")));
  // The list is read from settings.json itself, so this import has written the file although its
  // tags are all default ones. An add without a new tag writes none.
  EXPECT_EQ(other.saved_tags(), DEFAULT_TAGS);

  // A .txt export with a new tag comes back through the companion too.
  DataFolder third;
  const QString listing = data_.file(QStringLiteral("notes.txt"));
  // A listing carries the tag and the time in a header line above the body. The tag is not a
  // default one, so it must be appended to the saved list.
  write_file(listing, "[旅行] 2024-05-01 10:00\n海边\n");
  EXPECT_EQ(third.cli({QStringLiteral("import"), listing}).out, QStringLiteral("已导入 1 条笔记\n").toUtf8());
  EXPECT_EQ(third.saved_tags(), DEFAULT_TAGS + QStringList{QStringLiteral("旅行")});
  EXPECT_EQ(third.notes().at(0).created_at, local_ms(2024, 5, 1, 10, 0));
}

// ------------------------------------------------------------- bad input

TEST_F(CliTest, BadInputChangesNothing) {
  const QString backup = data_.file(QStringLiteral("good.kwbak"));
  write_file(backup, backup_file_bytes(data_.notes(), PASSWORD));
  const QString damaged = data_.file(QStringLiteral("damaged.kwbak"));
  // This has the head of a backup but no valid rest, so it is reported as damaged. plain.md lacks
  // the head, so backup open says instead that it is no encrypted backup.
  write_file(damaged, "KWBAK1:qqq");
  const QString plain = data_.file(QStringLiteral("plain.md"));
  write_file(plain, "just text");
  const QString empty = data_.file(QStringLiteral("empty.txt"));
  write_file(empty, "\n  \n");
  const QString headers = data_.file(QStringLiteral("headers.txt"));
  // A header without a body holds no note. That is a different message from the one for a file of
  // nothing but blank lines.
  write_file(headers, "[工作] 2024-03-05 14:07\n\n");
  const QString gbk = data_.file(QStringLiteral("gbk.txt"));
  // These bytes are not valid UTF-8: 0xC4 needs a continuation byte after it, and 0xE3 is none.
  // The import has to refuse the file instead of storing replacement characters.
  write_file(gbk, "\xC4\xE3\xBA\xC3");
  const QString missing = data_.file(QStringLiteral("missing.kwbak"));
  const QString out = data_.file(QStringLiteral("out.kwbak"));
  const QString pw = QStringLiteral("--password-stdin");

  // Status 1 is for requests that failed while being carried out, 2 for command lines that are
  // wrong in themselves. The message is only a fragment of standard error, often the option or
  // file at fault, so the rest of the wording may change freely.
  const struct {
    QStringList args;
    std::optional<QByteArray> input;
    int status;
    const char* message;
  } cases[] = {
      {{QStringLiteral("import"), pw, backup}, QByteArray("wrong\n"), 1, "密码错误"},
      {{QStringLiteral("import"), pw, damaged}, password_line(), 1, "文件格式错误"},
      {{QStringLiteral("import"), missing}, std::nullopt, 1, "导入失败"},
      {{QStringLiteral("import"), empty}, std::nullopt, 1, "文件为空"},
      {{QStringLiteral("import"), headers}, std::nullopt, 1, "没有可导入的内容"},
      {{QStringLiteral("import"), gbk}, std::nullopt, 1, "导入失败"},
      {{QStringLiteral("import"), backup}, std::nullopt, 1, "--password-stdin"},  // no terminal to ask
      {{QStringLiteral("backup"), QStringLiteral("open"), pw, backup}, QByteArray("wrong\n"), 1, "密码错误"},
      {{QStringLiteral("backup"), QStringLiteral("open"), pw, damaged}, password_line(), 1, "文件格式错误"},
      {{QStringLiteral("backup"), QStringLiteral("open"), plain}, std::nullopt, 1, "不是加密备份文件"},
      {{QStringLiteral("backup"), QStringLiteral("open"), missing}, std::nullopt, 1, "missing.kwbak"},
      {{QStringLiteral("export"), QStringLiteral("--output"), out, pw},
       QByteArray("   \n"),
       1,
       "密码不能为空"},
      {{QStringLiteral("export"), QStringLiteral("--output"), out, QStringLiteral("--password-file"),
        missing},
       std::nullopt,
       1,
       "missing.kwbak"},
      {{QStringLiteral("export"), QStringLiteral("--output"), data_.file(QStringLiteral("no/such/dir.txt"))},
       std::nullopt,
       1,
       "导出失败"},
      {{QStringLiteral("frobnicate")}, std::nullopt, 2, "未知命令"},
      {{}, std::nullopt, 2, "缺少命令"},
      {{QStringLiteral("list"), QStringLiteral("--bogus")}, std::nullopt, 2, "--bogus"},
      {{QStringLiteral("list"), QStringLiteral("--tag")}, std::nullopt, 2, "--tag"},
      {{QStringLiteral("add"), QStringLiteral("--pin=yes"), QStringLiteral("x")}, std::nullopt, 2, "--pin"},
      {{QStringLiteral("export")}, std::nullopt, 2, "--output"},
      {{QStringLiteral("export"), QStringLiteral("--output"), out, QStringLiteral("--format"),
        QStringLiteral("pdf")},
       std::nullopt,
       2,
       "pdf"},
      {{QStringLiteral("export"), QStringLiteral("--output"), out, pw, QStringLiteral("--password-file"),
        backup},
       std::nullopt,
       2,
       "--password-file"},
      {{QStringLiteral("backup")}, std::nullopt, 2, "open"},
      {{QStringLiteral("backup"), QStringLiteral("close"), backup}, std::nullopt, 2, "close"},
      {{QStringLiteral("import")}, std::nullopt, 2, "import"},
      {{QStringLiteral("add"), QStringLiteral("--password"), QStringLiteral("x")},
       std::nullopt,
       2,
       "--password"},
  };
  // Taken after the input files are written. It covers the notes and settings.json, not those
  // files.
  const QByteArray before = data_.snapshot();
  // All cases run on the same folder and the snapshot is compared once at the end, so a mismatch
  // says that some case changed the data, but not which.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = data_.cli(c.args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.err_text().contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
  EXPECT_EQ(data_.snapshot(), before);
  // Several cases name this target and fail on the password or on the options. None of them may
  // leave an empty or partial file behind.
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(CliHelp, EveryCommandHasHelp) {
  const QStringList commands[] = {{},
                                  {QStringLiteral("add")},
                                  {QStringLiteral("list")},
                                  {QStringLiteral("show")},
                                  {QStringLiteral("export")},
                                  {QStringLiteral("import")},
                                  {QStringLiteral("backup")},
                                  {QStringLiteral("backup"), QStringLiteral("open")}};
  // The empty list asks for the general help, where value(0) is an empty string. For "backup open"
  // only the first word is compared, so the help of backup itself would pass here as well.
  for (const QStringList& command : commands) {
    const CliRun run = run_cli(command + QStringList{QStringLiteral("--help")});
    EXPECT_EQ(run.status, 0) << command.join(' ').toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(run.out).startsWith(QStringLiteral("用法：kwillo-cli ") + command.value(0)));
    EXPECT_TRUE(run.err.isEmpty());
  }
}

TEST(CliData, ReadingCommandsCreateNothing) {
  QTemporaryDir parent;
  const QString dir = parent.filePath(QStringLiteral("absent"));
  for (const QStringList& args :
       {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("list"), QStringLiteral("--json")},
        QStringList{QStringLiteral("show"), QStringLiteral("1")}}) {
    // The results are ignored on purpose, since show has no note to find. What matters is that the
    // folder still does not exist after these runs.
    run_cli(QStringList{QStringLiteral("--data-dir"), dir} + args);
  }
  // A missing folder reads as an empty list, not as an error.
  EXPECT_EQ(
      run_cli({QStringLiteral("--data-dir"), dir, QStringLiteral("list"), QStringLiteral("--json")}).out,
      "[]\n");
  EXPECT_FALSE(QFileInfo::exists(dir));
}

// While another program holds the write lock (the window in the middle of a
// save), the companion waits the store's busy time-out, then fails cleanly.
TEST_F(CliTest, LockedDatabaseFailsWithoutDamage) {
  const QByteArray before = data_.snapshot();
  sqlite3* db = nullptr;
  // A plain SQLite connection in the test process plays the other program. It writes nothing and
  // only holds the lock.
  ASSERT_EQ(sqlite3_open(data_.db().toUtf8().constData(), &db), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take it only at the first writing
  // statement, and the add would go through.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const CliRun run = data_.cli(
      {QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("新标签"), QStringLiteral("blocked")});
  // The lock must be given up before the checks below, so that they see the database as any later
  // run would.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.err.isEmpty());
  // The snapshot includes settings.json, so the new tag must not have been saved for a note that
  // could not be stored.
  EXPECT_EQ(data_.snapshot(), before);
  EXPECT_EQ(data_.cli({QStringLiteral("list")}).out.count('\n'), 3);
}

// ------------------------------------------------------------ data safety

// add is all or nothing: whatever fails, no note is left behind and the
// failure is reported; "全部" is the all-tags filter, never a tag.
TEST(CliAdd, AllOrNothing) {
  // Each case breaks one step in a fresh folder through prepare, then runs a single add that needs
  // this step.
  const struct {
    const char* name;
    std::function<void(const DataFolder&)> prepare;
    QStringList args;
    const char* message;
  } cases[] = {
      {"tag list cannot be saved",
       [](const DataFolder& d) { QDir().mkpath(d.file(QStringLiteral("settings.json/inner"))); },
       {QStringLiteral("--tag"), QStringLiteral("新标签"), QStringLiteral("body")},
       "设置保存失败"},
      {"pin fails",
       [](const DataFolder& d) {
         // The trigger stops only updates of the pin column, so the note can still be inserted and
         // the pinning after it fails. The inserted note has to be taken back.
         NoteRepo(d.db()).database().exec(
             "CREATE TRIGGER no_pin BEFORE UPDATE OF is_pinned ON notes BEGIN SELECT RAISE(ABORT, 'no'); END;");
       },
       {QStringLiteral("--pin"), QStringLiteral("body")},
       "数据库操作失败"},
      {"the all-tags filter", [](const DataFolder&) {}, {QStringLiteral("--tag"), QStringLiteral("全部"), QStringLiteral("body")},
       "全部"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder data;
    c.prepare(data);
    const CliRun run = data.cli(QStringList{QStringLiteral("add")} + c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err_text().contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    EXPECT_TRUE(data.notes().empty());
    // isFile is used instead of exists because the first case has put a folder under this name.
    EXPECT_FALSE(QFileInfo(data.file(QStringLiteral("settings.json"))).isFile());
  }
}

// Companions adding new tags at the same time: every tag reaches the list.
TEST(CliAdd, ParallelCompanionsLoseNoTag) {
  DataFolder data;
  // Six shells run at the same time, and each adds 12 notes one after another with a new tag each:
  // 72 notes and 72 tags.
  constexpr int RUNNERS = 6, ADDS = 12;
  std::vector<std::unique_ptr<QProcess>> runners;
  for (int r = 0; r < RUNNERS; ++r) {
    auto p = std::make_unique<QProcess>();
    p->setStandardInputFile(QProcess::nullDevice());
    // The program path and the data folder are handed to the shell as $0 and $1, so blanks or
    // quotes in them need no escaping. %1 is the number of rounds, %2 the runner, and $i goes from
    // 1 to 12. The first failed add ends the loop with status 1.
    p->start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              QStringLiteral("i=0; while [ $i -lt %1 ]; do i=$((i+1)); "
                             "\"$0\" --data-dir \"$1\" add --tag \"标签-%2-$i\" body || exit 1; done")
                  .arg(ADDS)
                  .arg(r),
              QStringLiteral(KWILLO_CLI), data.path()});
    // The next runner is started without waiting for this one; the overlap is what puts the tag
    // list at risk.
    runners.push_back(std::move(p));
  }
  for (auto& p : runners) {
    ASSERT_TRUE(p->waitForFinished(120'000)) << "a runner did not finish";
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const QStringList tags = data.saved_tags();
  // Adding a tag means reading the list, extending it and writing it back. If two programs did
  // this without excluding each other, the later write would drop the other's tag and the size
  // would fall below the default count plus 72.
  EXPECT_EQ(tags.size(), DEFAULT_TAGS.size() + RUNNERS * ADDS);
  for (int r = 0; r < RUNNERS; ++r) {
    // Together with the size this shows that each tag is there exactly once.
    for (int i = 1; i <= ADDS; ++i) EXPECT_TRUE(tags.contains(QStringLiteral("标签-%1-%2").arg(r).arg(i)));
  }
  EXPECT_EQ(data.notes().size(), std::size_t(RUNNERS * ADDS));
}

// A settings.json that does not parse is never silently replaced: the first
// save keeps it beside, under a dated name, and says so.
TEST(CliSettings, BrokenFileIsKeptBeforeTheFirstSave) {
  DataFolder data;
  // The comma after the last tag makes this invalid JSON, a slip that is easily made when editing
  // by hand.
  const QByteArray broken = "{\n  \"tags\": [\"我的\", \"标签\",],\n  \"appearance\": \"dark\"\n}";
  const QString settings = data.file(QStringLiteral("settings.json"));
  write_file(settings, broken);
  // Lists the files set aside, so the same check can run before the first save, after it and after
  // the second.
  auto kept_files = [&] {
    return QDir(data.path()).entryList({QStringLiteral("settings.json.broken-*")}, QDir::Files);
  };

  // Neither command has a setting to save: the first adds no new tag, the second only reads.
  EXPECT_EQ(data.cli({QStringLiteral("add"), QStringLiteral("no new tag")}).status, 0);
  EXPECT_EQ(data.cli({QStringLiteral("list")}).status, 0);
  EXPECT_EQ(read_file(settings), broken);  // nothing saved yet, nothing moved
  EXPECT_TRUE(kept_files().isEmpty());

  const CliRun first = data.cli({QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("新"), QStringLiteral("x")});
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  const QStringList kept = kept_files();
  ASSERT_EQ(kept.size(), 1);
  // The program runs on the real clock, so only the form of the name can be checked: eight digits
  // for the date and six for the time.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^settings\\.json\\.broken-\\d{8}-\\d{6}$")).match(kept[0]).hasMatch())
      << kept[0].toStdString();
  EXPECT_EQ(read_file(data.file(kept[0])), broken);
  EXPECT_TRUE(first.err_text().contains(kept[0])) << first.err.toStdString();
  // The tags in the broken file cannot be read, so the new list starts from the default ones. The
  // old ones remain in the kept file.
  EXPECT_EQ(data.saved_tags(), DEFAULT_TAGS + QStringList{QStringLiteral("新")});

  const CliRun second = data.cli({QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("另"), QStringLiteral("y")});
  EXPECT_EQ(second.status, 0);
  // The file is valid by now, so there is nothing to keep and nothing to report.
  EXPECT_TRUE(second.err.isEmpty()) << second.err.toStdString();
  EXPECT_EQ(kept_files(), kept);
}

// The companion never changes the login token: one still kept in the file
// (an old installation) stays there, and the rest of the file with it.
TEST(CliSettings, TokenInTheFileStaysAsItIs) {
  DataFolder data;
  const QString settings = data.file(QStringLiteral("settings.json"));
  // Already laid out as a save writes it, two blanks per level and no newline at the end, so that
  // the added tags are the only difference. The extra member is one the program does not know.
  const QByteArray before =
      "{\n  \"tags\": [\n    \"工作\"\n  ],\n  \"appearance\": \"dark\",\n  \"token\": \"old-token-Ä1\",\n"
      "  \"username\": \"alice\",\n  \"extra\": {\n    \"k\": [\n      1,\n      2\n    ]\n  }\n}";
  write_file(settings, before);
  const QString listing = data.file(QStringLiteral("in.txt"));
  write_file(listing, "[旅行] 2024-05-01 10:00\n海边\n");

  // Both ways of adding a tag are tried on the same file, add first and then import, because
  // either of them saves the settings.
  ASSERT_EQ(data.cli({QStringLiteral("add"), QStringLiteral("--tag"), QStringLiteral("新"), QStringLiteral("x")}).status, 0);
  ASSERT_EQ(data.cli({QStringLiteral("import"), listing}).status, 0);
  QByteArray expected = before;
  // The expected file is the old one with two more tag lines. Comparing it whole covers the token,
  // the unknown member and the order at once. save_settings in the test process would blank the
  // token and move it to the credential store.
  expected.replace("    \"工作\"\n", "    \"工作\",\n    \"新\",\n    \"旅行\"\n");
  EXPECT_EQ(read_file(settings), expected);
}

TEST_F(CliTest, ExportTargetsAreRegularFilesOrNewNames) {
  const QString pipe = data_.file(QStringLiteral("pipe.kwbak"));
  // Opening a pipe for writing blocks until someone reads from it, so an export that merely tried
  // would hang until the time-out of run_cli.
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QByteArray before = data_.snapshot();
  // The raw bytes are kept as well, because the snapshot only shows the notes as read through the
  // repo.
  const QByteArray db_bytes = read_file(data_.db());
  // settings.json does not exist in this folder, yet it is refused as a target like the database.
  for (const QString& target : {pipe, data_.db(), data_.file(QStringLiteral("settings.json"))}) {
    SCOPED_TRACE(target.toStdString());
    const CliRun run = data_.cli({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"),
                                  QStringLiteral("--output"), target});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err_text().startsWith(QStringLiteral("导出失败："))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
  // The pipe must not have been replaced by a regular file of the same name.
  EXPECT_FALSE(QFileInfo(pipe).isFile());
  EXPECT_EQ(read_file(data_.db()), db_bytes);
  EXPECT_EQ(data_.snapshot(), before);

  // /dev/stdout behind a shell redirection: what was written there stays.
  const QString redirected = data_.file(QStringLiteral("log.txt"));
  write_file(redirected, "earlier output\n");
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  // Append mode is what >> does in a shell. If the program opened /dev/stdout anew and emptied it,
  // the earlier line would be lost.
  process.setStandardOutputFile(redirected, QIODevice::Append);
  process.start(QStringLiteral(KWILLO_CLI), {QStringLiteral("--data-dir"), data_.path(), QStringLiteral("export"),
                                             QStringLiteral("--format"), QStringLiteral("txt"),
                                             QStringLiteral("--output"), QStringLiteral("/dev/stdout")});
  ASSERT_TRUE(process.waitForFinished(60'000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("标准输入或输出")));
  EXPECT_EQ(read_file(redirected), "earlier output\n");
}

TEST_F(CliTest, ExportToStandardOutput) {
  const std::vector<Note> notes = data_.notes();
  const CliRun text = data_.cli({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"),
                                 QStringLiteral("--output"), QStringLiteral("-")});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, listing_file_bytes(notes));
  // With "-" as the target standard output carries only the file, so the report moves to standard
  // error. Mixed into the output it would spoil the listing or the backup.
  EXPECT_EQ(text.err_text(), QStringLiteral("已导出 3 条笔记为 txt\n"));

  const CliRun backup =
      data_.cli({QStringLiteral("export"), QStringLiteral("--output"), QStringLiteral("-"), QStringLiteral("--password-stdin")},
                password_line());
  EXPECT_EQ(backup.status, 0);
  EXPECT_EQ(backup.out, backup_file_bytes(notes, PASSWORD));
  EXPECT_EQ(backup.err_text(), QStringLiteral("已加密导出 3 条笔记\n"));
  // "-" must not be taken as a file name within the data folder.
  EXPECT_FALSE(QFileInfo::exists(data_.file(QStringLiteral("-"))));

  const CliRun help = run_cli({QStringLiteral("export"), QStringLiteral("--help")});
  EXPECT_TRUE(QString::fromUtf8(help.out).contains(QStringLiteral("不是原子写入")));
}

// Upper-case lock hashes (as a listing text may carry them) open as well.
TEST_F(CliTest, ShowComparesTheLockHashWithoutLetterCase) {
  // The stored hash is in upper case, while the hash worked out from the typed password need not
  // be, so the two have to be compared without regard to case.
  const qint64 upper = data_.insert(QStringLiteral("大写的锁"), QStringLiteral("工作"), local_ms(2024, 4, 1),
                                    sha256(QStringLiteral("pw")).toUpper());
  const QStringList show = {QStringLiteral("show"), QStringLiteral("--password-stdin"), QString::number(upper)};
  const CliRun opened = data_.cli(show, QByteArray("pw\n"));
  EXPECT_EQ(opened.status, 0) << opened.err.toStdString();
  EXPECT_EQ(opened.out, QStringLiteral("大写的锁\n").toUtf8());
  // Only the hash is compared without letter case. The password itself is not: "PW" has a
  // different hash from "pw".
  EXPECT_EQ(data_.cli(show, QByteArray("PW\n")).status, 1);
}

// A byte-order mark at the head of a password file is not part of the password.
TEST_F(CliTest, PasswordFileByteOrderMarkIsNotPartOfThePassword) {
  const QString password_file = data_.file(QStringLiteral("pw.txt"));
  // These three bytes are the UTF-8 byte-order mark, which some editors put in front of a text
  // unasked.
  write_file(password_file, "\xEF\xBB\xBF" + password_line());
  const QString out = data_.file(QStringLiteral("bom.kwbak"));
  ASSERT_EQ(data_.cli({QStringLiteral("export"), QStringLiteral("--output"), out, QStringLiteral("--password-file"),
                       password_file})
                .status,
            0);
  // Decrypting in the test with the bare password is the real proof. The program alone would also
  // succeed if it took the mark as part of the password both when writing and when opening.
  EXPECT_TRUE(decrypt_backup(QString::fromUtf8(read_file(out)), PASSWORD).ok());
  const CliRun opened = run_cli({QStringLiteral("backup"), QStringLiteral("open"), QStringLiteral("--password-file"),
                                 password_file, out});
  EXPECT_EQ(opened.status, 0) << opened.err.toStdString();
}

// Reading commands on a zero-byte notes.db leave it as they found it.
TEST(CliData, ReadingCommandsLeaveAnEmptyDatabaseAlone) {
  DataFolder data;
  // SQLite accepts a file of no bytes as an empty database, so a command that set up its tables
  // would succeed and make the file grow.
  write_file(data.db(), QByteArray());
  const QString backup = data.file(QStringLiteral("b.kwbak"));
  // The backup is built from a note made up in memory, so the database is not touched before the
  // runs.
  write_file(backup, backup_file_bytes({test::make_note(QStringLiteral("工作"), local_ms(2024, 1, 1), QStringLiteral("x"))},
                                       PASSWORD));
  const struct {
    QStringList args;
    std::optional<QByteArray> input;
  } runs[] = {
      {{QStringLiteral("list")}, std::nullopt},
      {{QStringLiteral("list"), QStringLiteral("--json")}, std::nullopt},
      {{QStringLiteral("list"), QStringLiteral("--trash")}, std::nullopt},
      {{QStringLiteral("show"), QStringLiteral("1")}, std::nullopt},
      {{QStringLiteral("export"), QStringLiteral("--output"), data.file(QStringLiteral("out.txt"))}, std::nullopt},
      {{QStringLiteral("backup"), QStringLiteral("open"), QStringLiteral("--password-stdin"), backup}, password_line()},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args.join(' ').toStdString());
    data.cli(r.args, r.input);
    // The results of the runs are not looked at; only the size after each one counts, so the trace
    // above names the command that wrote.
    EXPECT_EQ(QFileInfo(data.db()).size(), 0);
  }
  // The empty file reads as no notes, not as an error, just like a missing folder.
  EXPECT_EQ(data.cli({QStringLiteral("list"), QStringLiteral("--json")}).out, "[]\n");
}

}  // namespace
}  // namespace kwillo
