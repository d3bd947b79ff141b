// Export and import as the window runs them: from the settings window and
// the card menu, with every dialog and box answered by the scripted prompts.
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

#include "app/constants.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "exchange/backup_cipher.h"
#include "exchange/export_import.h"
#include "exchange/listing_text.h"
#include "store/codec.h"
#include "tests/ui/settings_fixture.h"

namespace kwillo::test {
namespace {

// The tests drive both directions end to end: they script file names and passwords, start the
// action through run() or the card menu, and compare the complete sequence of dialogs that it
// raised. Then they look at what was left behind, which is the written file for an export, and the
// notes, tags and settings for an import. Exchanged files live in a folder of their own, apart
// from the app's data. Answers are queued before the action because the dialogs are answered while
// it runs, and the fixture's fixed clock makes default names and dates predictable.
const QString EXPLANATION = QStringLiteral(
    "请选择导出格式：\n\n· kwbak（加密备份，可导入恢复）\n· txt（纯文本，仅供阅读）\n· docx（Word "
    "文档，仅供阅读）\n\n"
    "注意：只有 kwbak 格式能被导入。");

PromptRecord info(const QString& title, const QString& text) {
  return {PromptKind::Information, title, text, {}};
}
PromptRecord warning(const QString& title, const QString& text) {
  return {PromptKind::Warning, title, text, {}};
}
PromptRecord error(const QString& title, const QString& text) { return {PromptKind::Error, title, text, {}}; }
PromptRecord password(const QString& title, const QString& prompt) {
  return {PromptKind::Password, title, prompt, {}};
}
// The open dialog suggests no file, so its text is empty, whereas the save dialog's record carries
// the proposed name.
PromptRecord open_dialog() { return {PromptKind::OpenFile, QStringLiteral("导入笔记"), QString(), {}}; }

// Constants of one file are initialised in the order they are written, so this one has to stay
// below EXPLANATION.
const PromptRecord EXPLAINED = info(QStringLiteral("导出说明"), EXPLANATION);
// The fixture's clock stands at 2024-05-17 15:30:00.
const PromptRecord SAVE_DIALOG{
    PromptKind::SaveFile, QStringLiteral("导出笔记"), QStringLiteral("Kwillo导出_20240517_153000.kwbak"), {}};
const PromptRecord FIRST_PASSWORD =
    password(QStringLiteral("设置备份密码"), QStringLiteral("请输入备份密码："));
const PromptRecord SECOND_PASSWORD =
    password(QStringLiteral("确认密码"), QStringLiteral("请再次输入备份密码："));
const PromptRecord BACKUP_PASSWORD =
    password(QStringLiteral("输入备份密码"), QStringLiteral("请输入备份密码："));

class ExchangeUiTest : public SettingsFixture {
 protected:
  QString path(const QString& name) const { return files_.filePath(name); }

  // Three notes: pinned, locked, and one of two lines.
  void add_samples() {
    // Three, two and one minutes old. The pinned note is the oldest on purpose: it comes first
    // only because of its pin, followed by the two-line note and then the locked one.
    add(QStringLiteral("置顶的"), QStringLiteral("工作"), true, std::nullopt, clock_.now() - 3 * 60'000);
    add(QStringLiteral("秘密"), QStringLiteral("想法"), false, sha256(QStringLiteral("pw")),
        clock_.now() - 2 * 60'000);
    add(QStringLiteral("两行\n第二行"), QStringLiteral("待办"), false, std::nullopt, clock_.now() - 60'000);
  }

  // Runs the settings window's export or import; the records, every one of
  // them with the settings window as parent.
  std::vector<PromptRecord> run(const char* item) {
    // The pointer turns null if the window is destroyed meanwhile, so the close below never
    // touches a deleted window.
    QPointer<SettingsWindow> window = open_settings();
    press(window, item);
    // Taking the records also empties the list, so each run starts from nothing and its result
    // holds its own dialogs only.
    std::vector<PromptRecord> records = prompts_.take();
    for (const PromptRecord& r : records) EXPECT_EQ(r.parent, window.data()) << r;
    if (window) window->close();
    return records;
  }

  // Texts alone, whichever button is highlighted, so the result can be compared with a plain list
  // of tags.
  QStringList tag_bar() const {
    QStringList out;
    for (QPushButton* b : tag_buttons()) out << b->text();
    return out;
  }

  // Separate from data_, the app's own folder: a backup written here survives when the round-trip
  // test clears that one.
  QTemporaryDir files_;
};

TEST_F(ExchangeUiTest, NothingToExport) {
  start();
  add(QStringLiteral("在回收站"));
  // The store is not empty, but its one note is in the trash. The export must count live notes
  // only, and must say so before the explanation or the save dialog appears.
  app->repo().delete_note(app->repo().get_all().front().id);
  EXPECT_EQ(run("export_item"),
            std::vector<PromptRecord>{info(QStringLiteral("导出"), QStringLiteral("没有可导出的笔记"))});
}

// The form follows the chosen name's extension, in any letter case; every
// name that is neither .txt nor .docx gives an encrypted backup.
TEST_F(ExchangeUiTest, ExportFormsByExtension) {
  const struct {
    const char* name;
    const char* done;
    bool backup;
  } cases[] = {
      {"all.TXT", "已导出 3 条笔记为 txt", false}, {"all.Docx", "已导出 3 条笔记为 docx", false},
      {"all.md", "已加密导出 3 条笔记", true},     {"all.kwbak", "已加密导出 3 条笔记", true},
      {"all", "已加密导出 3 条笔记", true},
  };
  start();
  add_samples();
  // Read once for all cases, since an export does not change the notes.
  const std::vector<Note> notes = app->repo().get_all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(QString::fromLatin1(c.name));
    prompts_.file(file);
    std::vector<PromptRecord> expected = {EXPLAINED, SAVE_DIALOG};
    // Passwords are queued, and their prompts expected, for encrypted forms only; the readable
    // forms go straight from the save dialog to the result.
    if (c.backup) {
      prompts_.password(QStringLiteral("备份 pw")).password(QStringLiteral("备份 pw"));
      expected.insert(expected.end(), {FIRST_PASSWORD, SECOND_PASSWORD});
    }
    expected.push_back(info(QStringLiteral("导出"), QString::fromUtf8(c.done)));
    EXPECT_EQ(run("export_item"), expected);
    // The suffix is only passed to the dialog. The scripted one returns its path as given, so the
    // case "all" really is written, and read back below, without an extension.
    EXPECT_EQ(prompts_.last_default_suffix, QStringLiteral("kwbak"));
    // An ASSERT, because the lines below index the list.
    ASSERT_EQ(prompts_.last_filters.size(), 3);
    EXPECT_EQ(prompts_.last_filters[0].description, QStringLiteral("加密备份 .kwbak（可导入）"));
    EXPECT_EQ(prompts_.last_filters[0].patterns, QStringLiteral("*.kwbak"));
    EXPECT_EQ(prompts_.last_filters[1].description, QStringLiteral("纯文本 .txt"));
    EXPECT_EQ(prompts_.last_filters[1].patterns, QStringLiteral("*.txt"));
    EXPECT_EQ(prompts_.last_filters[2].description, QStringLiteral("Word 文档 .docx"));
    EXPECT_EQ(prompts_.last_filters[2].patterns, QStringLiteral("*.docx"));

    const QByteArray bytes = read_file(file);
    if (c.backup) {
      // Opening the file with the same password proves that it is a usable backup. The encryption
      // need not give the same bytes twice for this check to hold.
      const DecryptedBackup opened = decrypt_backup(QString::fromUtf8(bytes), QStringLiteral("备份 pw"));
      ASSERT_TRUE(opened.ok());
      EXPECT_EQ(opened.text, build_plain_text(notes));  // pinned first, then newest first
    } else if (QString::fromLatin1(c.name).endsWith(QLatin1String("TXT"))) {
      // The text file is compared byte for byte, so its encoding and line ends are covered as well
      // as its words.
      EXPECT_EQ(bytes, listing_file_bytes(notes));
    } else {
      // A .docx is a ZIP archive, and these four bytes begin its first entry. The document inside
      // is not examined here.
      EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
    }
  }
}

// White space alone counts as no password, yet it is not trimmed from a real one: "pw" and "pw "
// differ. Cancelling the confirmation is reported like a mismatch, while cancelling the first
// prompt ends without a message.
TEST_F(ExchangeUiTest, BackupPasswordsThatAreRefused) {
  const struct {
    const char* name;
    std::optional<QString> first, second;
    std::vector<PromptRecord> tail;  // after the first password prompt
  } cases[] = {
      {"cancelled", std::nullopt, std::nullopt, {}},
      {"blank",
       QStringLiteral(" \t "),
       std::nullopt,
       {warning(QStringLiteral("导出"), QStringLiteral("密码不能为空"))}},
      {"different",
       QStringLiteral("pw"),
       QStringLiteral("pw "),
       {SECOND_PASSWORD, error(QStringLiteral("导出"), QStringLiteral("两次密码不一致"))}},
      {"confirmation cancelled",
       QStringLiteral("pw"),
       std::nullopt,
       {SECOND_PASSWORD, error(QStringLiteral("导出"), QStringLiteral("两次密码不一致"))}},
  };
  start();
  add_samples();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.file(path(QStringLiteral("x.kwbak"))).password(c.first);
    // Only a tail of two records contains the second prompt. For "cancelled" (none) and "blank"
    // (one) the flow ends earlier, and a queued answer would be left over.
    if (c.tail.size() > 1) prompts_.password(c.second);
    std::vector<PromptRecord> expected = {EXPLAINED, SAVE_DIALOG, FIRST_PASSWORD};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(run("export_item"), expected);
    // The password is settled before anything is written, so a refusal leaves no file, not even an
    // empty one.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.kwbak"))));
  }

  // A cancelled save dialog ends the flow; a folder that is missing fails with its path.
  prompts_.file(std::nullopt);
  EXPECT_EQ(run("export_item"), (std::vector<PromptRecord>{EXPLAINED, SAVE_DIALOG}));
  // The name ends in .txt so that no password is asked for and the failure to write is the third
  // record.
  const QString unwritable = path(QStringLiteral("missing/out.txt"));
  prompts_.file(unwritable);
  const auto records = run("export_item");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].kind, PromptKind::Error);
  EXPECT_EQ(records[2].title, QStringLiteral("导出失败"));
  // The message shows the path with the platform's separators. The reason next to it may vary
  // between systems, so only the path is checked.
  EXPECT_TRUE(records[2].text.contains(QDir::toNativeSeparators(unwritable))) << records[2];
}

TEST_F(ExchangeUiTest, CardMenuExportsTheOneNote) {
  start();
  add_samples();
  // Index 1 is the newest unpinned note, behind the pinned one. The ASSERT below guards that
  // assumption about the order.
  const Note plain = app->repo().get_all()[1];
  ASSERT_EQ(plain.content, QStringLiteral("两行\n第二行"));
  std::unique_ptr<QMenu> menu(internal().build_card_menu(plain));
  prompts_.file(path(QStringLiteral("one.txt")));
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("导出")) a->trigger();
  const auto records = prompts_.take();
  EXPECT_EQ(records, (std::vector<PromptRecord>{
                         EXPLAINED, SAVE_DIALOG,
                         info(QStringLiteral("导出"), QStringLiteral("已导出 1 条笔记为 txt"))}));
  // Started from the card menu, the dialogs belong to the main window, not to a settings window as
  // in run().
  for (const PromptRecord& r : records) EXPECT_EQ(r.parent, app.get()) << r;
  // The file holds this one note although the store has three.
  EXPECT_EQ(read_file(path(QStringLiteral("one.txt"))), listing_file_bytes({plain}));
}

// Files that import nothing: the outcome's box, the store and the tag list untouched.
TEST_F(ExchangeUiTest, ImportsThatAddNothing) {
  // A sound backup with one importable note, so in the first two cases nothing but the password
  // can stop the import.
  const QString backup =
      encrypt_backup(QStringLiteral("[工作] 2024-05-01 10:00\n正文\n"), QStringLiteral("pw"));
  const struct {
    const char* name;
    QByteArray bytes;
    // One entry for each prompt the case should raise; an entry without a value is a cancelled
    // prompt. Cases that are not backups have none.
    std::vector<std::optional<QString>> passwords;
    std::vector<PromptRecord> tail;  // after the open dialog
  } cases[] = {
      {"wrong password",
       backup.toUtf8(),
       {QStringLiteral("PW")},
       {BACKUP_PASSWORD, error(QStringLiteral("导入失败"), QStringLiteral("密码错误"))}},
      {"password cancelled", backup.toUtf8(), {std::nullopt}, {BACKUP_PASSWORD}},
      {"damaged backup",
       QStringLiteral("KWBAK1:坏的").toUtf8(),
       {QStringLiteral("pw")},
       {BACKUP_PASSWORD, error(QStringLiteral("导入失败"), QStringLiteral("文件格式错误"))}},
      {"blank file", " \n\t\r\n", {}, {warning(QStringLiteral("导入"), QStringLiteral("文件为空"))}},
      {"empty file", "", {}, {warning(QStringLiteral("导入"), QStringLiteral("文件为空"))}},
      {"headers only",
       "[工作] 2024-05-01 10:00\n\n[想法] 2024-05-02 11:00 置顶\n",
       {},
       {warning(QStringLiteral("导入"), QStringLiteral("没有可导入的内容"))}},
  };
  start();
  // A copy, so that a change made by an import shows up in the comparison.
  const SettingsRecord settings_before = app->settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name ends in .kwbak in every case, yet blank files and the plain listing raise no
    // password prompt: the content decides. The damaged file does start like a backup, so it is
    // asked about first and refused afterwards.
    const QString file = path(QStringLiteral("in.kwbak"));
    write_file(file, c.bytes);
    prompts_.file(file);
    for (const auto& p : c.passwords) prompts_.password(p);
    std::vector<PromptRecord> expected = {open_dialog()};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(run("import_item"), expected);
    EXPECT_TRUE(app->repo().get_all().empty());
    EXPECT_EQ(app->settings(), settings_before);
  }

  // Not UTF-8 (GBK "你好"): the reason and the path.
  write_file(path(QStringLiteral("gbk.txt")), "\xC4\xE3\xBA\xC3");
  // 0xC4 opens a two-byte UTF-8 sequence, but 0xE3 cannot continue one, so decoding fails at the
  // first character.
  prompts_.file(path(QStringLiteral("gbk.txt")));
  auto records = run("import_item");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].kind, PromptKind::Error);
  EXPECT_EQ(records[1].title, QStringLiteral("导入失败"));
  EXPECT_TRUE(records[1].text.contains(QDir::toNativeSeparators(path(QStringLiteral("gbk.txt")))))
      << records[1];

  // A cancelled open dialog ends it silently.
  prompts_.file(std::nullopt);
  EXPECT_EQ(run("import_item"), std::vector<PromptRecord>{open_dialog()});
  ASSERT_EQ(prompts_.last_filters.size(), 5);
  // Each entry is a filter's description and its patterns joined by a space, as the loop below
  // puts them together. The first one covers the three importable kinds at once.
  const QStringList filters = {"备份文件 *.kwbak *.txt *.md", "加密备份 *.kwbak", "文本文件 *.txt",
                               "Markdown *.md", "所有文件 *.*"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(prompts_.last_filters[i].description + QLatin1Char(' ') + prompts_.last_filters[i].patterns,
              filters[i]);
  EXPECT_TRUE(app->repo().get_all().empty());
}

TEST_F(ExchangeUiTest, ListingImportAddsTagsPinsAndLocks) {
  // The listing carries the lock as a hash, which the import has to take over as it stands;
  // hashing it again would make the note impossible to open.
  const QString hash = sha256(QStringLiteral("pw"));
  const QByteArray listing = QStringLiteral(
                                 "[工作] 2024-05-01 09:30 置顶\n第一条\n第二行\n\n"
                                 "[新甲] 2024-05-02 10:00 锁:%1\n秘密\n\n"
                                 "[新乙] 2024-05-03 11:00\n乙\n\n"
                                 "[新甲] 2024-05-04 12:00\n再来\n\n"
                                 "[随手] 2024-05-05 13:00\n随手记\n")
                                 .arg(hash)
                                 .toUtf8();
  start();
  write_file(path(QStringLiteral("notes.txt")), listing);
  // The second round imports the same file again: the notes double from 5 to 10, but the tags must
  // not.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    prompts_.file(path(QStringLiteral("notes.txt")));
    EXPECT_EQ(run("import_item"),
              (std::vector<PromptRecord>{open_dialog(),
                                         info(QStringLiteral("导入"), QStringLiteral("已导入 5 条笔记"))}));
    // Nothing is matched against notes already there.
    EXPECT_EQ(app->repo().get_all().size(), size_t(5 * round));
    // The four default tags keep their places and new ones follow in order of first appearance. 新甲
    // occurs twice in the file and is added once.
    const QStringList tags = {"工作", "想法", "待办", "随手", "新甲", "新乙"};
    EXPECT_EQ(tag_list(app->settings()), tags);
    // Read back from the settings file, since a tag list changed only in memory would be lost at
    // the next start.
    EXPECT_EQ(
        tag_list(SettingsRecord::parse(read_file(data_.file(QStringLiteral("settings.json"))).toStdString())),
        tags);
    EXPECT_EQ(tag_bar(), QStringList{ALL_TAGS} + tags);
    EXPECT_EQ(cards().size(), size_t(5 * round));
  }
  const std::vector<Note> notes = app->repo().get_all();
  // After two rounds there are two pinned copies with the same date. They are alike in all that is
  // checked, so it does not matter which comes first.
  const Note& first = notes.front();  // pinned first
  EXPECT_TRUE(first.pinned());
  EXPECT_EQ(first.content, QStringLiteral("第一条\n第二行"));
  EXPECT_EQ(first.created_at, local_ms(2024, 5, 1, 9, 30));
  int locked = 0;
  for (const Note& n : notes)
    if (n.content == QStringLiteral("秘密")) {
      ++locked;
      EXPECT_EQ(n.locked_hash, hash);
      EXPECT_EQ(n.tag, QStringLiteral("新甲"));
      EXPECT_EQ(n.created_at, local_ms(2024, 5, 2, 10, 0));
    }
  // One locked note from each of the two rounds; the count also proves that the checks inside the
  // loop ran at all.
  EXPECT_EQ(locked, 2);
}

// A backup is known by its prefix, whatever the name; a byte-order mark in
// front makes the file plain text; text without headers is one "随手" note.
TEST_F(ExchangeUiTest, WhatTheFileHoldsDecides) {
  const QString backup =
      encrypt_backup(QStringLiteral("[想法] 2024-05-01 10:00\n备份里的\n"), QStringLiteral(" pw "));
  const struct {
    const char* name;
    const char* file;
    QByteArray bytes;
    // In these cases a password prompt is the visible sign that the file was taken for a backup.
    bool asks_password;
    QString content, tag;
    qint64 created_at;
  } cases[] = {
      {"backup named .txt after blank lines", "b.txt", "\n\n  \t" + backup.toUtf8() + "\r\n", true,
       QStringLiteral("备份里的"), QStringLiteral("想法"), local_ms(2024, 5, 1, 10, 0)},
      {"marked backup", "m.kwbak", "\xEF\xBB\xBF" + backup.toUtf8(), false, QStringLiteral("\uFEFF") + backup,
       QStringLiteral("随手"), local_ms(2024, 5, 17, 15, 30)},
      {"markdown", "n.md", "\n# 标题\r\n正文\n\n", false, QStringLiteral("# 标题\n正文"),
       QStringLiteral("随手"), local_ms(2024, 5, 17, 15, 30)},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path(QString::fromLatin1(c.file)), c.bytes);
    prompts_.file(path(QString::fromLatin1(c.file)));
    std::vector<PromptRecord> expected = {open_dialog()};
    if (c.asks_password) {
      // The spaces belong to the password that encrypted the backup, so the import fails if they
      // are trimmed on the way.
      prompts_.password(QStringLiteral(" pw "));
      expected.push_back(BACKUP_PASSWORD);
    }
    expected.push_back(info(QStringLiteral("导入"), QStringLiteral("已导入 1 条笔记")));
    EXPECT_EQ(run("import_item"), expected);
    const std::vector<Note> notes = app->repo().get_all();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().content, c.content);
    EXPECT_EQ(notes.front().tag, c.tag);
    // The backup's note keeps the date from its header. Text without a header gets the time of the
    // import, which is the fixture clock's 15:30.
    EXPECT_EQ(notes.front().created_at, c.created_at);
    // Moves the note to the trash so that front() in the next case is the note that case imported.
    for (const Note& n : notes) app->repo().delete_note(n.id);
  }
}

// As a user would: export everything, lose the data folder, start again and
// import the backup.
TEST_F(ExchangeUiTest, RoundTripThroughABackup) {
  start();
  // Two tags beyond the defaults, to see whether the import brings them back from the notes alone;
  // a backup holds no tag list of its own here, only the listing text.
  QStringList tags = DEFAULT_TAGS;
  tags << QStringLiteral("旅行") << QStringLiteral("读书");
  set_tag_list(app->settings(), tags);
  save_settings(app->settings());
  // The empty line inside the body matters, because the listing also puts empty lines between
  // notes: the import must not split this note there. The 42 seconds are for the rounding check
  // below.
  add(QStringLiteral("置顶的工作\n第二行\n\n第四行"), QStringLiteral("工作"), true, std::nullopt,
      local_ms(2024, 5, 10, 8, 15, 42));
  add(QStringLiteral("上锁的旅行计划"), QStringLiteral("旅行"), true, sha256(QStringLiteral("旅行pw")),
      local_ms(2024, 5, 11, 9, 0, 5));
  add(QStringLiteral("读书笔记 😀"), QStringLiteral("读书"), false, std::nullopt,
      local_ms(2023, 12, 31, 23, 59, 59));
  // Stored with its outer white space, which the import strips; the comparison below allows for
  // that.
  add(QStringLiteral("  随手一记  \n"), QStringLiteral("随手"), false, sha256(QStringLiteral("x")),
      local_ms(2024, 5, 17, 15, 29));
  add(QStringLiteral("想法"), QStringLiteral("想法"), false, std::nullopt, local_ms(2024, 1, 1, 0, 0));
  const std::vector<Note> before = app->repo().get_all();

  const QString file = path(QStringLiteral("全部.kwbak"));
  prompts_.file(file).password(QStringLiteral("备份")).password(QStringLiteral("备份"));
  ASSERT_EQ(run("export_item").back(), info(QStringLiteral("导出"), QStringLiteral("已加密导出 5 条笔记")));

  // A new machine: neither the database nor the settings survive.
  app.reset();
  // The app is destroyed first, so its database is closed when the files go. Only the data folder
  // is cleared, not the one with the backup.
  for (const QString& name : QDir(data_.path()).entryList(QDir::Files)) QFile::remove(data_.file(name));
  start();
  ASSERT_TRUE(app->repo().get_all().empty());
  // Shows that the new start really knows nothing of the old tags, so whatever appears later came
  // from the backup.
  EXPECT_EQ(tag_bar(), QStringList{ALL_TAGS} + DEFAULT_TAGS);

  prompts_.file(file).password(QStringLiteral("备份"));
  EXPECT_EQ(run("import_item"),
            (std::vector<PromptRecord>{open_dialog(), BACKUP_PASSWORD,
                                       info(QStringLiteral("导入"), QStringLiteral("已导入 5 条笔记"))}));
  const std::vector<Note> after = app->repo().get_all();
  ASSERT_EQ(after.size(), before.size());
  // Comparing by position works because both lists are sorted by pin and then by date, and no two
  // notes share a minute, so the lost seconds cannot swap them.
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].content.toStdString());
    EXPECT_EQ(after[i].content, strip(before[i].content));
    EXPECT_EQ(after[i].tag, before[i].tag);
    EXPECT_EQ(after[i].pinned(), before[i].pinned());
    EXPECT_EQ(after[i].locked_hash, before[i].locked_hash);
    // The listing has no seconds. Integer division drops them: 08:15:42 comes back as 08:15:00,
    // and 23:59:59 as 23:59:00 on the same day.
    EXPECT_EQ(after[i].created_at, before[i].created_at / 60'000 * 60'000);  // to the minute
  }
  // The order comes out right because the export puts the pinned 旅行 note first and the 读书 note,
  // the oldest, last.
  EXPECT_EQ(tag_list(app->settings()), tags);  // new tags in order of first appearance
  EXPECT_EQ(tag_bar(), QStringList{ALL_TAGS} + tags);
  EXPECT_EQ(cards().size(), 5u);

  // The lock still opens with its own password.
  ASSERT_EQ(after[0].content, QStringLiteral("上锁的旅行计划"));  // the newer of the pinned
  // The hash came through the backup unchanged, so the note's own password opens it; the backup's
  // password plays no part here.
  prompts_.password(QStringLiteral("旅行pw"));
  app->open_note(after[0]);
  ASSERT_TRUE(editor_text());
  EXPECT_EQ(internal().editor_content(), QStringLiteral("上锁的旅行计划"));
}

}  // namespace
}  // namespace kwillo::test
