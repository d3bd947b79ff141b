// The export and import flows without their dialogs, and the card texts.
#include "exchange/export_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <utility>

#include "app/credential_store.h"
#include "app/paths.h"
#include "exchange/backup_cipher.h"
#include "exchange/listing_text.h"
#include "exchange/note_text.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/note_repo.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::local_ms;
using test::read_file;
using test::write_file;

// Answers password prompts from a queue and records what was asked.
struct ScriptedPrompt {
  // Taken from the front, one for each prompt. A nullopt entry stands for a dialog the user
  // dismissed.
  std::deque<std::optional<QString>> answers;
  // Title and text pairs in the order asked. Nothing clears it between flows of one test, so a
  // test that runs several flows compares the whole history.
  std::vector<std::pair<QString, QString>> asked;

  // The returned callable holds this object's address, so the ScriptedPrompt must outlive it. Each
  // call to prompt() shares the same queue and record.
  PasswordPrompt prompt() {
    return [this](const QString& title, const QString& text) -> std::optional<QString> {
      asked.emplace_back(title, text);
      if (answers.empty()) {
        // ADD_FAILURE marks the test as failed but lets it run on. Returning nullopt then ends the
        // flow like a dismissed dialog, where front() on an empty deque would be undefined
        // behaviour.
        ADD_FAILURE() << "unexpected password prompt " << title.toStdString();
        return std::nullopt;
      }
      std::optional<QString> answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

// The optional hash keeps three cases apart: no hash, a hash, and a hash that is present but
// empty. Fields not set here, such as updated_at, keep the defaults of Note.
Note note(qint64 id, const QString& content, const QString& tag, qint64 created_at, bool pinned = false,
          std::optional<QString> hash = std::nullopt) {
  Note n;
  n.id = id;
  n.content = content;
  n.tag = tag;
  n.created_at = created_at;
  n.is_pinned = pinned ? 1 : 0;
  n.locked_hash = std::move(hash);
  return n;
}

// One pinned note, one with a line break and one locked. They are listed pinned first and then
// newest first, the order get_all() gives back, and BackupRecognisedByItsPrefixOnly compares by
// index on that basis.
std::vector<Note> sample_notes() {
  return {note(1, QStringLiteral("置顶的第一条"), QStringLiteral("工作"), local_ms(2024, 3, 5, 14, 7), true),
          note(2, QStringLiteral("两行\n正文"), QStringLiteral("旅行"), local_ms(2024, 3, 4, 9, 0)),
          note(3, QStringLiteral("锁着的"), QStringLiteral("想法"), local_ms(2024, 3, 3, 8, 30), false,
               sha256(QStringLiteral("pw")))};
}

// ------------------------------------------------------------ card texts

TEST(NoteText, FormatTime) {
  const qint64 now = local_ms(2024, 3, 5, 14, 30);
  // The rows sit on the limits of each form. 59,999 ms is the last moment of the first form and
  // 60,000 ms the first full minute; 3,599,999 ms is rounded down to 59 minutes. Past an hour the
  // calendar day decides: 23:00 seen from 00:30 is only 90 minutes old, yet it gets a date.
  const struct {
    qint64 now;
    qint64 ts;
    const char* expected;
  } cases[] = {
      {now, now - 59'999, "刚刚"},
      {now, now + 5'000, "刚刚"},  // a clock running ahead
      {now, now - 60'000, "1分钟前"},
      {now, now - 3'599'999, "59分钟前"},
      {now, now - 2 * 3'600'000, "今天 12:30"},
      {now, local_ms(2024, 3, 3, 9, 5), "03-03 09:05"},
      {local_ms(2024, 3, 5, 0, 30), local_ms(2024, 3, 4, 23, 0),
       "03-04 23:00"},  // under a day, but yesterday
      {now, local_ms(2023, 12, 31, 23, 59), "12-31 23:59"},
  };
  for (const auto& c : cases) {
    // Built anew in each round, so that format_time reads the "now" of its own row and the clock
    // is put back before the next one.
    test::FixedClock clock(c.now);
    EXPECT_EQ(format_time(c.ts), QString::fromUtf8(c.expected)) << c.expected;
  }
}

TEST(NoteText, CardText) {
  // Each emoji takes two UTF-16 units, so this string has 122 units. The expected 60 emoji are 120
  // units, which shows that the limit counts whole characters; a cut at 60 units would leave only
  // 30 emoji.
  const QString sixty_one_emoji = QString(QStringLiteral("😀")).repeated(61);
  // The pin mark comes before the lock mark, and a locked note shows a fixed text in place of its
  // content. Line breaks turn into single blanks so that a card stays on one line.
  const struct {
    Note note;
    QString expected;
  } cases[] = {
      {note(1, QStringLiteral("a\nb\nc"), {}, 0), QStringLiteral("a b c")},
      {note(1, QString(100, QLatin1Char('x')), {}, 0), QString(60, QLatin1Char('x'))},
      {note(1, sixty_one_emoji, {}, 0), QString(QStringLiteral("😀")).repeated(60)},
      {note(1, QStringLiteral("body"), {}, 0, true), QStringLiteral("📌 body")},
      {note(1, QStringLiteral("secret"), {}, 0, true, QStringLiteral("ab")),
       QStringLiteral("📌 🔒 内容已锁定")},
      {note(1, QStringLiteral("secret"), {}, 0, false, QStringLiteral("ab")), QStringLiteral("🔒 内容已锁定")},
      {note(1, QStringLiteral("open"), {}, 0, false, QString()),
       QStringLiteral("open")},  // empty hash: not locked
  };
  for (const auto& c : cases) EXPECT_EQ(card_text(c.note), c.expected);
}

// ---------------------------------------------------------------- export

TEST(ExportForm, ExtensionRule) {
  // The extension runs from the last dot of the file name and is compared in lower case, so
  // "/tmp/a.tar.TXT" gives ".txt". Dots at the very start of the name do not begin one. A name
  // that is neither .txt nor .docx falls to the encrypted backup, so an unknown or absent
  // extension never yields readable text by accident.
  const struct {
    const char* path;
    const char* extension;
    ExportForm form;
  } cases[] = {
      {"notes.TXT", ".txt", ExportForm::ListingText},
      {"notes.Docx", ".docx", ExportForm::Word},
      {"notes.md", ".md", ExportForm::Backup},
      {"notes.kwbak", ".kwbak", ExportForm::Backup},
      {"notes", "", ExportForm::Backup},
      {".txt", "", ExportForm::Backup},  // a hidden name, not an extension
      {"..txt", "", ExportForm::Backup},
      {"a.b/c", "", ExportForm::Backup},  // the dot is in a folder name
      {"/tmp/a.tar.TXT", ".txt", ExportForm::ListingText},
      {"a.", ".", ExportForm::Backup},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_extension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
    EXPECT_EQ(export_form(QString::fromUtf8(c.path)), c.form) << c.path;
  }
}

TEST(ExportForm, PasswordRules) {
  // The ideographic space U+3000 counts as blank just like the ordinary space and the tab.
  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\u3000\t")}) {
    const auto refused = check_backup_password(blank);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, MessageKind::Warning);
    EXPECT_EQ(refused->title, QStringLiteral("导出"));
    EXPECT_EQ(refused->text, QStringLiteral("密码不能为空"));
  }
  // No value means the password is accepted. Blanks around other characters are allowed, and the
  // confirmation below has to repeat them exactly.
  EXPECT_FALSE(check_backup_password(QStringLiteral(" pw ")));

  EXPECT_FALSE(check_password_confirmation(QStringLiteral(" pw "), QStringLiteral(" pw ")));
  // A dismissed second prompt is treated as a mismatch and not as a cancellation. The other value
  // differs from the first entry only by its outer blanks, so a comparison of trimmed texts would
  // wrongly accept it.
  for (const std::optional<QString>& second :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("pw"))}) {
    const auto refused = check_password_confirmation(QStringLiteral(" pw "), second);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, MessageKind::Error);
    EXPECT_EQ(refused->text, QStringLiteral("两次密码不一致"));
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and an
// empty prompt record. The folder is removed with the fixture.
class ExportTest : public ::testing::Test {
 protected:
  // Only joins the name to the folder; nothing is created, so a test can also use it for files
  // that must not exist.
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
  ScriptedPrompt prompt_;
};

TEST_F(ExportTest, BackupIsSealedUnderThePasswordAsTyped) {
  const std::vector<Note> notes = sample_notes();
  // The first answer sets the password and the second confirms it, both with the same outer
  // blanks.
  prompt_.answers = {QStringLiteral(" pw "), QStringLiteral(" pw ")};
  const FlowResult result = export_notes_to(path("all.md"), notes, prompt_.prompt());

  EXPECT_EQ(result.status, FlowStatus::Done);
  EXPECT_EQ(result.kind, MessageKind::Information);
  EXPECT_EQ(result.title, QStringLiteral("导出"));
  EXPECT_EQ(result.text, QStringLiteral("已加密导出 3 条笔记"));
  const std::vector<std::pair<QString, QString>> asked = {
      {QStringLiteral("设置备份密码"), QStringLiteral("请输入备份密码：")},
      {QStringLiteral("确认密码"), QStringLiteral("请再次输入备份密码：")}};
  EXPECT_EQ(prompt_.asked, asked);

  const QByteArray bytes = read_file(path("all.md"));
  // This comparison needs encrypt_backup to give the same result each time for the same text and
  // password.
  EXPECT_EQ(bytes, encrypt_backup(build_plain_text(notes), QStringLiteral(" pw ")).toUtf8());
  EXPECT_FALSE(bytes.endsWith('\n'));
  // The lock hash travels inside the backup; the blanks of the password count.
  const DecryptedBackup opened = decrypt_backup(QString::fromUtf8(bytes), QStringLiteral(" pw "));
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened.text.contains(sha256(QStringLiteral("pw"))));
  EXPECT_FALSE(decrypt_backup(QString::fromUtf8(bytes), QStringLiteral("pw")).ok());
}

TEST_F(ExportTest, RefusedPasswordsCreateNoFile) {
  // Each row queues exactly the answers its flow should use up. A blank first entry is refused
  // before the confirmation is asked, so that row holds one answer. Dismissing the first prompt
  // cancels without a message, while dismissing the second is a refusal with one.
  const struct {
    std::deque<std::optional<QString>> answers;
    FlowStatus status;
    const char* text;
  } cases[] = {
      {{std::nullopt}, FlowStatus::Cancelled, ""},
      {{QStringLiteral("  ")}, FlowStatus::Refused, "密码不能为空"},
      {{QStringLiteral("pw"), std::nullopt}, FlowStatus::Refused, "两次密码不一致"},
      {{QStringLiteral("pw"), QStringLiteral("pw ")}, FlowStatus::Refused, "两次密码不一致"},
  };
  for (const auto& c : cases) {
    prompt_.answers = c.answers;
    const FlowResult result = export_notes_to(path("x.kwbak"), sample_notes(), prompt_.prompt());
    EXPECT_EQ(result.status, c.status) << c.text;
    EXPECT_EQ(result.text, QString::fromUtf8(c.text));
    EXPECT_FALSE(QFileInfo::exists(path("x.kwbak"))) << c.text;
    // An empty queue proves that no expected question was skipped, and ScriptedPrompt itself
    // reports any question too many. Together they fix the number of prompts.
    EXPECT_TRUE(prompt_.answers.empty());
  }
}

TEST_F(ExportTest, TextAndWordForms) {
  const std::vector<Note> notes = sample_notes();
  const FlowResult text = export_notes_to(path("a.TXT"), notes, prompt_.prompt());
  EXPECT_EQ(text.text, QStringLiteral("已导出 3 条笔记为 txt"));
  const QByteArray listing = build_plain_text(notes).toUtf8();
  // Compared with the same call without a line break argument, so the check holds whichever break
  // is the default. The two calls with an explicit break then cover both forms on any platform.
  EXPECT_EQ(read_file(path("a.TXT")), listing_file_bytes(notes));
  EXPECT_EQ(listing_file_bytes(notes, "\n"), listing);
  QByteArray crlf = listing;
  crlf.replace("\n", "\r\n");
  EXPECT_EQ(listing_file_bytes(notes, "\r\n"), crlf);
  EXPECT_FALSE(listing_file_bytes(notes).startsWith("\xEF\xBB\xBF"));

  const FlowResult word = export_notes_to(path("a.Docx"), notes, prompt_.prompt());
  EXPECT_EQ(word.text, QStringLiteral("已导出 3 条笔记为 docx"));
  // A .docx file is a ZIP package, and these four bytes open the first entry of one.
  EXPECT_TRUE(read_file(path("a.Docx")).startsWith("PK\x03\x04"));
  EXPECT_TRUE(prompt_.asked.empty());  // only backups ask for a password
}

TEST_F(ExportTest, FailuresLeaveNoPartialFile) {
  // An empty list is a refusal, decided before the target file is created, and not a failure.
  const FlowResult empty = export_notes_to(path("none.txt"), {}, prompt_.prompt());
  EXPECT_EQ(empty.status, FlowStatus::Refused);
  EXPECT_EQ(empty.text, QStringLiteral("没有可导出的笔记"));
  EXPECT_FALSE(QFileInfo::exists(path("none.txt")));

  // The parent folders do not exist. The export does not create them, and the message has to give
  // the path in the form the platform uses.
  const QString unwritable = path("missing/folder/out.txt");
  const FlowResult failed = export_notes_to(unwritable, sample_notes(), prompt_.prompt());
  EXPECT_EQ(failed.status, FlowStatus::Failed);
  EXPECT_EQ(failed.kind, MessageKind::Error);
  EXPECT_EQ(failed.title, QStringLiteral("导出失败"));
  EXPECT_TRUE(failed.text.contains(QDir::toNativeSeparators(unwritable))) << failed.text.toStdString();

  // Content that cannot be built (a time past the year 9999) keeps the old file whole.
  write_file(path("keep.txt"), "old content");
  std::vector<Note> notes = sample_notes();
  // 400,000,000,000,000 ms is about 12,675 years after 1970, so the year has five digits and does
  // not fit the four-digit form. The bad note follows three good ones, so the failure comes when
  // part of the content could already have been built.
  notes.push_back(note(9, QStringLiteral("far future"), QStringLiteral("工作"), 400'000'000'000'000));
  const FlowResult broken = export_notes_to(path("keep.txt"), notes, prompt_.prompt());
  EXPECT_EQ(broken.status, FlowStatus::Failed);
  EXPECT_EQ(broken.title, QStringLiteral("导出失败"));
  EXPECT_FALSE(broken.text.isEmpty());
  EXPECT_EQ(read_file(path("keep.txt")), "old content");
  // Listing the folder instead of checking one name also catches a visible temporary file left
  // under some other name.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

// Content that cannot be built names the note, in every form; a locked
// note's text is not shown.
TEST_F(ExportTest, FailureNamesTheNote) {
  const qint64 far = 400'000'000'000'000;
  // The first row shows how a note is quoted: leading blanks are dropped, only the first line
  // counts, and after 20 characters the rest becomes an ellipsis. The short text of note 43 is
  // quoted whole without one. The locked note is named by its id and a lock remark alone.
  const struct {
    Note bad;
    const char* file;
    const char* names;
  } cases[] = {
      {note(42, QStringLiteral("  远方的笔记，比二十个字符长得多的一段文字内容\n第二行"), QStringLiteral("工作"), far),
       "a.txt", "笔记 42 “远方的笔记，比二十个字符长得多的一段文字…”"},
      {note(43, QStringLiteral("短"), QStringLiteral("工作"), far), "b.docx", "笔记 43 “短”"},
      {note(44, QStringLiteral("secret"), QStringLiteral("工作"), far, false, sha256(QStringLiteral("pw"))),
       "c.txt", "笔记 44 （已锁定）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<Note> notes = sample_notes();
    notes.push_back(c.bad);
    const FlowResult failed = export_notes_to(path(QString::fromUtf8(c.file)), notes, prompt_.prompt());
    EXPECT_EQ(failed.status, FlowStatus::Failed);
    EXPECT_TRUE(failed.text.contains(QString::fromUtf8(c.names))) << failed.text.toStdString();
    // Checked for each row, but it is the locked note that gives it meaning: its content must not
    // reach the message.
    EXPECT_FALSE(failed.text.contains(QStringLiteral("secret")));
  }
}

// An export replaces only a regular file or creates a new name; anything else
// is refused before a password is asked, and left as it was.
TEST_F(ExportTest, TargetsThatAreNotRegularFilesAreRefused) {
  // Has to come first: DB_PATH() and SETTINGS_PATH() lead into this temporary folder while it
  // lives, and the next lines write to both.
  test::TempDataDir data;
  // Neither file has real content. The refusal goes by where the path leads, so a recognisable
  // text is enough to show later that nothing was overwritten.
  write_file(DB_PATH(), "database");
  write_file(SETTINGS_PATH(), "{}");
  write_file(path("regular.kwbak"), "old");
  ASSERT_TRUE(QDir().mkdir(path("folder.kwbak")));
  // The two links differ only in their targets, a plain file and the database. The first must be
  // accepted and the second refused, so the check has to look at what a link points to.
  ASSERT_TRUE(QFile::link(path("regular.kwbak"), path("link.kwbak")));
  ASSERT_TRUE(QFile::link(DB_PATH(), path("db-link.kwbak")));
  // A named pipe stands for every device: a test must never risk /dev/null.
  ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.kwbak")).constData(), 0600), 0);
  // The row with "/./" names the database by another spelling, which a plain comparison of path
  // strings would miss. Opening a pipe for writing normally blocks until a reader appears, so it
  // has to be turned down before it is opened.
  const struct {
    QString target;
    const char* reason;
  } refused[] = {
      {path("pipe.kwbak"), "不是普通文件"},
      {path("folder.kwbak"), "不是普通文件"},
      {DB_PATH(), "数据文件"},
      {SETTINGS_PATH(), "数据文件"},
      {data.path() + QStringLiteral("/./notes.db"), "数据文件"},
      {path("db-link.kwbak"), "数据文件"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.target.toStdString());
    const FlowResult result = export_notes_to(r.target, sample_notes(), prompt_.prompt());
    EXPECT_EQ(result.status, FlowStatus::Failed);
    EXPECT_EQ(result.title, QStringLiteral("导出失败"));
    EXPECT_TRUE(result.text.contains(QString::fromUtf8(r.reason))) << result.text.toStdString();
    // The .kwbak targets would normally lead to a password prompt, so an empty record shows that
    // the target is checked first.
    EXPECT_TRUE(prompt_.asked.empty());
  }
  EXPECT_EQ(read_file(DB_PATH()), "database");
  EXPECT_EQ(read_file(SETTINGS_PATH()), "{}");
  EXPECT_TRUE(QFileInfo(path("folder.kwbak")).isDir());
  EXPECT_FALSE(QFileInfo(path("pipe.kwbak")).isFile());

  // A regular file, also behind a link, and a new name are written.
  for (const char* name : {"regular.kwbak", "link.kwbak", "new.txt"}) {
    // This prompt gives the same password to each question, so entry and confirmation agree for
    // both backups. The .txt export does not use it.
    const FlowResult result = export_notes_to(path(QString::fromUtf8(name)), sample_notes(),
                                              [](const QString&, const QString&) { return std::optional<QString>(QStringLiteral("pw")); });
    EXPECT_TRUE(result.ok()) << name << ": " << result.text.toStdString();
  }
  // The link is still a link, so the export wrote through it to regular.kwbak and did not put a
  // new file in its place.
  EXPECT_TRUE(QFileInfo(path("link.kwbak")).isSymLink());
}

TEST(ExportTexts, DialogTexts) {
  // split keeps empty parts, so 7 parts mean exactly six line breaks, and a break added at the end
  // would be counted too.
  EXPECT_EQ(export_explanation_text().split(QLatin1Char('\n')).size(), 7);
  // The clock is fixed to the second because the name carries seconds: 14:07:09 becomes 140709,
  // with leading zeros kept.
  test::FixedClock clock(local_ms(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(default_export_file_name(), QStringLiteral("Kwillo导出_20240305_140709.kwbak"));
}

// ---------------------------------------------------------------- import

TEST(ReadImportFile, LineBreaksBomAndEncoding) {
  QTemporaryDir dir;
  const QString file = dir.filePath("in.txt");
  // The byte-order mark stands in a literal of its own because a hex escape takes in as many hex
  // digits as follow; joined to the next text, "\xBF" would swallow the "a".
  write_file(file,
             "\xEF\xBB\xBF"
             "a\r\nb\rc\n\r\n");
  const TextFileResult read = read_import_file(file);
  ASSERT_TRUE(read.text);
  // CR LF and a lone CR each become one line feed, and the blank line at the end stays. The
  // byte-order mark is kept as U+FEFF, which later decides whether a backup is recognised.
  EXPECT_EQ(*read.text, QStringLiteral("\uFEFFa\nb\nc\n\n"));

  // Not valid UTF-8: 0xC4 must be followed by a byte from 0x80 to 0xBF, and 0xE3 is not one. The
  // file is rejected as a whole, with its path in the error.
  write_file(file, "\xC4\xE3\xBA\xC3");  // GBK
  const TextFileResult gbk = read_import_file(file);
  EXPECT_FALSE(gbk.text);
  EXPECT_TRUE(gbk.error.contains(QDir::toNativeSeparators(file)));

  const TextFileResult missing = read_import_file(dir.filePath("missing.txt"));
  EXPECT_FALSE(missing.text);
  EXPECT_FALSE(missing.error.isEmpty());
}

class ImportTest : public ::testing::Test {
 protected:
  // The credential store is global to the process. An in-memory one keeps the tests away from the
  // user's real store, and TearDown takes it out again for the tests that follow.
  void SetUp() override { set_credential_store(std::make_shared<MemoryCredentialStore>()); }
  void TearDown() override { set_credential_store(nullptr); }

  // Calls with the default name overwrite the same file, so a test can import several contents one
  // after another.
  QString file(const QByteArray& bytes, const QString& name = QStringLiteral("in.txt")) {
    const QString path = data_.file(name);
    write_file(path, bytes);
    return path;
  }
  FlowResult import(const QString& path) {
    return import_notes_from(path, repo_, settings_, prompt_.prompt());
  }
  // Reads the tags back from the settings file, so that a change made only to settings_ in memory
  // does not pass for a saved one.
  QStringList saved_tags() const {
    QStringList tags;
    for (const auto& tag :
         QJsonDocument::fromJson(read_file(SETTINGS_PATH())).object()[QStringLiteral("tags")].toArray())
      tags.append(tag.toString());
    return tags;
  }

  // Members are built in the order they are declared and destroyed in reverse. The data folder
  // therefore has to stay ahead of repo_, so that it is there before the repository opens and goes
  // only after it has closed.
  test::TempDataDir data_;
  test::FixedClock clock_{local_ms(2024, 6, 1, 12, 0)};
  NoteRepo repo_;
  SettingsRecord settings_ = default_settings();
  ScriptedPrompt prompt_;
};

TEST_F(ImportTest, ListingTextAddsTagsPinsAndLocks) {
  const QString upper_hash = sha256(QStringLiteral("pw")).toUpper();
  // The tag 旅行 occurs twice to show that it is added once, and the notes are not in the order in
  // which they will be listed.
  const QByteArray text = QStringLiteral(
                              "[工作] 2024-03-05 14:07 置顶\nA\n\n"
                              "[旅行] 2024-03-06 09:00 锁:%1\nB\n\n"
                              "[读书] 2024-03-07 10:00\nC\n\n"
                              "[旅行] 2024-03-08 11:00\nD\n")
                              .arg(upper_hash)
                              .toUtf8();
  const FlowResult result = import(file(text, QStringLiteral("notes.md")));
  EXPECT_EQ(result.status, FlowStatus::Done);
  EXPECT_EQ(result.title, QStringLiteral("导入"));
  EXPECT_EQ(result.text, QStringLiteral("已导入 4 条笔记"));
  EXPECT_TRUE(prompt_.asked.empty());

  // New tags go after the defaults in the order they first occur in the file. 工作 is a default
  // already and adds nothing.
  const QStringList tags = DEFAULT_TAGS + QStringList{QStringLiteral("旅行"), QStringLiteral("读书")};
  EXPECT_EQ(tag_list(settings_), tags);
  EXPECT_EQ(saved_tags(), tags);

  const std::vector<Note> notes = repo_.get_all();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].content, QStringLiteral("A"));
  EXPECT_TRUE(notes[0].pinned());
  EXPECT_EQ(notes[0].created_at, local_ms(2024, 3, 5, 14, 7));
  // The creation time comes from the listing, but the update time is the moment of the import.
  EXPECT_EQ(notes[0].updated_at, clock_.now());
  // The pinned note comes first and the others follow from newest to oldest, which makes the order
  // A, D, C, B although the file has A, B, C, D.
  EXPECT_EQ(notes[1].content, QStringLiteral("D"));
  EXPECT_EQ(notes[3].content, QStringLiteral("B"));
  EXPECT_EQ(notes[3].tag, QStringLiteral("旅行"));
  EXPECT_EQ(notes[3].locked_hash, upper_hash);  // kept as written
  EXPECT_FALSE(notes[3].pinned());
}

TEST_F(ImportTest, BackupRecognisedByItsPrefixOnly) {
  const std::vector<Note> notes = sample_notes();
  const QByteArray backup = backup_file_bytes(notes, QStringLiteral("pw"));

  // Saved under a .txt name, after blank lines: still a backup.
  prompt_.answers = {QStringLiteral("pw")};
  EXPECT_EQ(import(file("\n \n\t" + backup + "\r\n")).text, QStringLiteral("已导入 3 条笔记"));
  const std::vector<std::pair<QString, QString>> asked = {
      {QStringLiteral("输入备份密码"), QStringLiteral("请输入备份密码：")}};
  EXPECT_EQ(prompt_.asked, asked);
  const std::vector<Note> imported = repo_.get_all();
  ASSERT_EQ(imported.size(), 3u);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(imported[i].content, notes[i].content);
    EXPECT_EQ(imported[i].tag, notes[i].tag);
    EXPECT_EQ(imported[i].locked_hash, notes[i].locked_hash);  // opens with its old password
    EXPECT_EQ(imported[i].created_at, notes[i].created_at);
  }

  // A byte-order mark hides the prefix: one "随手" note with mark and backup text.
  const FlowResult marked = import(file("\xEF\xBB\xBF" + backup));
  EXPECT_EQ(marked.text, QStringLiteral("已导入 1 条笔记"));
  // Still the one question from the first import: the marked file was taken as plain text without
  // asking for a password.
  EXPECT_EQ(prompt_.asked.size(), 1u);
  // The argument narrows the result to notes containing the backup prefix, which leaves out the
  // three imported before.
  const std::vector<Note> all = repo_.get_all(QStringLiteral("KWBAK1:"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].tag, QStringLiteral("随手"));
  EXPECT_EQ(all[0].content, QStringLiteral("\uFEFF") + QString::fromUtf8(backup));
  // Text without a listing header carries no time of its own, so the note gets the time of the
  // import.
  EXPECT_EQ(all[0].created_at, clock_.now());
}

TEST_F(ImportTest, RefusedFilesImportNothing) {
  const QByteArray backup = backup_file_bytes(sample_notes(), QStringLiteral("pw"));
  // A file of blanks alone, U+3000 included, counts as empty, while headers without any body give
  // a different message. A wrong password and a damaged backup are failures, not refusals, and
  // have separate texts.
  const struct {
    QByteArray bytes;
    std::deque<std::optional<QString>> answers;
    FlowStatus status;
    MessageKind kind;
    const char* title;
    const char* text;  // empty: only the title is checked
  } cases[] = {
      {"", {}, FlowStatus::Refused, MessageKind::Warning, "导入", "文件为空"},
      {" \n\t\r\n\u3000", {}, FlowStatus::Refused, MessageKind::Warning, "导入", "文件为空"},
      {"[工作] 2024-03-05 14:07\n\n[想法] 2024-03-05 14:08\n  \n",
       {},
       FlowStatus::Refused,
       MessageKind::Warning,
       "导入",
       "没有可导入的内容"},
      {backup, {QStringLiteral("wrong")}, FlowStatus::Failed, MessageKind::Error, "导入失败", "密码错误"},
      {backup, {std::nullopt}, FlowStatus::Cancelled, MessageKind::None, "", ""},
      {"KWBAK1:abc",
       {QStringLiteral("pw")},
       FlowStatus::Failed,
       MessageKind::Error,
       "导入失败",
       "文件格式错误"},
      {"KWBAK1:数据",
       {QStringLiteral("pw")},
       FlowStatus::Failed,
       MessageKind::Error,
       "导入失败",
       "文件格式错误"},
      {"\xC4\xE3\xBA\xC3\n", {}, FlowStatus::Failed, MessageKind::Error, "导入失败", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.left(20).toStdString());
    prompt_.answers = c.answers;
    const FlowResult result = import(file(c.bytes));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.title, QString::fromUtf8(c.title));
    if (*c.text) {
      EXPECT_EQ(result.text, QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(prompt_.answers.empty());
  }
  const FlowResult missing = import(data_.file(QStringLiteral("missing.kwbak")));
  EXPECT_EQ(missing.title, QStringLiteral("导入失败"));

  // The repository is shared by the whole table, so this one check after the loop covers each row:
  // a note left by any of them would show here.
  EXPECT_TRUE(repo_.get_all().empty());
  EXPECT_FALSE(QFileInfo::exists(SETTINGS_PATH()));
}

// A store failure on the third of four notes: none of them stays, no tag is
// added, so importing the file again gives every note exactly once.
TEST_F(ImportTest, ImportIsOneTransaction) {
  // Each note has a different time, which lets the trigger below pick out the third one by
  // created_at.
  const QString path = file(QStringLiteral("[旅行] 2024-03-05 14:07 置顶\nA\n\n"
                                           "[读书] 2024-03-06 09:00\nB\n\n"
                                           "[工作] 2024-03-07 10:00\nC\n\n"
                                           "[电影] 2024-03-08 11:00\nD\n")
                                .toUtf8());
  // In SQLite, RAISE(ABORT) undoes only the statement that failed and leaves the transaction open
  // with its earlier inserts. Notes A and B therefore vanish only if the import itself rolls back.
  repo_.database().exec(
      QStringLiteral("CREATE TRIGGER fail_third BEFORE INSERT ON notes WHEN NEW.created_at = %1 "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
          .arg(local_ms(2024, 3, 7, 10, 0))
          .toStdString());
  // A store error leaves the import as an exception and is not turned into a FlowResult, so
  // callers have to catch it.
  EXPECT_THROW(import(path), StoreError);
  EXPECT_TRUE(repo_.get_all().empty());
  // The tags in memory must be unchanged as well; otherwise the next save would write tags of
  // notes that were never stored.
  EXPECT_EQ(tag_list(settings_), DEFAULT_TAGS);
  EXPECT_FALSE(QFileInfo::exists(SETTINGS_PATH()));

  // With the trigger gone the same file goes in whole. Had A and B stayed from the first try,
  // there would now be six notes.
  repo_.database().exec("DROP TRIGGER fail_third;");
  EXPECT_EQ(import(path).text, QStringLiteral("已导入 4 条笔记"));
  const std::vector<Note> notes = repo_.get_all();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_TRUE(notes[0].pinned());
  EXPECT_EQ(saved_tags(), DEFAULT_TAGS + QStringList({QStringLiteral("旅行"), QStringLiteral("读书"),
                                                      QStringLiteral("电影")}));
}

TEST(AdoptTag, AppendsInOrderAndFallsBack) {
  // adopt_tag returns the tag a note should carry and extends the list in place when the tag is
  // new. An empty tag becomes 随手.
  QStringList tags = DEFAULT_TAGS;
  EXPECT_EQ(adopt_tag(tags, QStringLiteral("旅行")), QStringLiteral("旅行"));
  EXPECT_EQ(adopt_tag(tags, QStringLiteral("工作")), QStringLiteral("工作"));
  EXPECT_EQ(adopt_tag(tags, QString()), QStringLiteral("随手"));
  EXPECT_EQ(adopt_tag(tags, QStringLiteral("旅行")), QStringLiteral("旅行"));
  EXPECT_EQ(tags, DEFAULT_TAGS + QStringList{QStringLiteral("旅行")});

  QStringList without_fallback = {QStringLiteral("工作")};
  // The fallback tag is returned even when the list lacks it, and it is not added, so importing
  // does not bring it back into such a list.
  EXPECT_EQ(adopt_tag(without_fallback, QStringLiteral("随手")), QStringLiteral("随手"));
  EXPECT_EQ(without_fallback, QStringList{QStringLiteral("工作")});
}

}  // namespace
}  // namespace kwillo
