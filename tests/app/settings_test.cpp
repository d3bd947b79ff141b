/*
 * Checks how the settings record is loaded from and saved to settings.json, byte for byte where
 * the layout matters, and how the login token is kept out of that file. The tests put raw bytes
 * into a temporary data folder, load a record, change it through the setters and then compare the
 * saved file or the in-memory credential store. That store is process-wide state: the fixture
 * installs it before the test body and takes it out afterwards. Loading is expected to change
 * nothing on disk; what the file lacks or holds wrongly is dealt with at the next save.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/constants.h"
#include "app/credential_store.h"
#include "app/paths.h"
#include "tests/support/test_support.h"

namespace kwillo {
namespace {

using test::read_file;
using test::write_file;

// In C++20 a u8 literal is made of char8_t, which QByteArray does not take, hence the cast. The
// length is found from the terminating NUL, so a text with a NUL inside would be cut there.
QByteArray utf8(const char8_t* text) { return QByteArray(reinterpret_cast<const char*>(text)); }

// Holds its own reference to the store it installs, so a test can look at the entry and the
// counters or make the store unreachable. The destructor sets the store back to null, or the next
// test would start with this one's token.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : keyring(std::make_shared<MemoryCredentialStore>()) { set_credential_store(keyring); }
  ~SettingsTest() override { set_credential_store(nullptr); }

  // Goes past save_settings, so that a test can put content there that a save would not write.
  void write_settings(const QByteArray& bytes) { write_file(SETTINGS_PATH(), bytes); }
  QByteArray saved() const { return read_file(SETTINGS_PATH()); }

  test::TempDataDir dir;
  std::shared_ptr<MemoryCredentialStore> keyring;
};

// The exact bytes of a first save: two blanks per level, non-ASCII text unescaped, an empty token
// and no newline at the end. Whole files are compared with it, so a change in member order or in a
// default shows up as well.
const QByteArray DEFAULT_FILE = utf8(
    u8"{\n"
    u8"  \"tags\": [\n"
    u8"    \"工作\",\n"
    u8"    \"想法\",\n"
    u8"    \"待办\",\n"
    u8"    \"随手\"\n"
    u8"  ],\n"
    u8"  \"appearance\": \"light\",\n"
    u8"  \"token\": \"\",\n"
    u8"  \"username\": \"\"\n"
    u8"}");

TEST_F(SettingsTest, NoFileGivesDefaultRecordAndCreatesNothingUntilSaved) {
  const SettingsRecord record = load_settings();
  EXPECT_EQ(record, default_settings());
  EXPECT_EQ(tag_list(record), DEFAULT_TAGS);
  // Has to stand before the save, since it shows that loading alone writes no file.
  EXPECT_FALSE(QFile::exists(SETTINGS_PATH()));

  save_settings(record);
  EXPECT_EQ(saved(), DEFAULT_FILE);
}

TEST_F(SettingsTest, UnusableFileGivesDefaultRecordAndStaysUntouched) {
  // An empty file, JSON cut short, plain text, and valid JSON whose top level is not an object:
  // array, string, number and null.
  const QByteArray cases[] = {
      "",
      "{\"appearance\": \"dark\"",  // cut short
      "not json",
      "[\"tags\", \"appearance\"]",
      "\"dark\"",
      "42",
      "null",
  };
  for (const QByteArray& bytes : cases) {
    write_settings(bytes);
    EXPECT_EQ(load_settings(), default_settings()) << bytes.constData();
    EXPECT_EQ(saved(), bytes);
  }

  // A folder where the file should be is unreadable too.
  QFile::remove(SETTINGS_PATH());
  // The file of the last case is removed first because mkdir fails while the name is taken.
  ASSERT_TRUE(QDir().mkdir(SETTINGS_PATH()));
  EXPECT_EQ(load_settings(), default_settings());
}

// Nesting past SETTINGS_MAX_DEPTH is malformed: a file nested 100,000 levels
// deep used to overflow the stack at start. Brackets inside strings, and
// nesting up to the limit, are fine.
TEST_F(SettingsTest, NestingBeyondTheLimitIsMalformed) {
  // depth counts the outer object too, so depth - 1 brackets go inside it: nested(3, '[', ']')
  // ends in "x": [[]]}. depth must be at least 1.
  const auto nested = [](int depth, char open, char close) {
    return "{\"appearance\": \"dark\", \"x\": " + QByteArray(depth - 1, open) + QByteArray(depth - 1, close) + "}";
  };
  // SETTINGS_MAX_DEPTH + 1 is the smallest depth that must be refused; the accepted case below
  // uses the limit itself, so the two pin the boundary from both sides.
  for (const QByteArray& bytes : {nested(100000, '[', ']'), nested(SETTINGS_MAX_DEPTH + 1, '[', ']'),
                                  QByteArray("{\"a\": ") + QByteArray(100000, '{')}) {
    write_settings(bytes);
    EXPECT_EQ(load_settings(), default_settings()) << bytes.size();
    EXPECT_EQ(saved(), bytes);
  }

  const QByteArray deep_but_fine = nested(SETTINGS_MAX_DEPTH, '[', ']');
  // In the file the string reads [[[... followed by \"{ and its closing quote. A depth count that
  // took the escaped quote for the end of the string would see the brace as nesting.
  const QByteArray brackets_in_strings =
      "{\"appearance\": \"dark\", \"x\": \"" + QByteArray(100000, '[') + "\\\"{\"}";
  for (const QByteArray& bytes : {deep_but_fine, brackets_in_strings}) {
    write_settings(bytes);
    // "dark" proves that the file was really read, because the defaults are "light".
    EXPECT_EQ(appearance(load_settings()), "dark") << bytes.left(80).constData();
  }
}

// Loaded as the defaults, but never silently replaced: the first save keeps
// the unusable file beside it under a dated name; later saves do not again.
TEST_F(SettingsTest, FirstSaveKeepsAnUnusableFileBesideIt) {
  test::FixedClock clock(test::local_ms(2024, 3, 5, 14, 7, 9));
  // The comma after "mine" is what makes this invalid JSON.
  const QByteArray broken = "{\"tags\": [\"mine\",], \"appearance\": \"dark\"}";
  write_settings(broken);
  const SettingsRecord record = load_settings();
  EXPECT_EQ(record, default_settings());
  const QString kept = SETTINGS_PATH() + QStringLiteral(".broken-20240305-140709");
  // The result is the path of the file set aside, or nullopt when there was nothing to keep. The
  // clock is fixed at 14:07:09 on 5 March 2024, which gives 20240305-140709.
  EXPECT_EQ(save_settings(record), std::optional<QString>(kept));
  EXPECT_EQ(read_file(kept), broken);
  EXPECT_EQ(saved(), DEFAULT_FILE);

  EXPECT_EQ(save_settings(record), std::nullopt);
  // A second broken file in the same second gets a name of its own.
  write_settings("[]");
  // No load comes between writing "[]" and this save, so the save itself has to look at the file
  // on disk. The clock stands still, so the first name is taken and must not be overwritten.
  EXPECT_EQ(save_settings(record), std::optional<QString>(kept + QStringLiteral("-2")));
  EXPECT_EQ(read_file(kept), broken);
  EXPECT_EQ(read_file(kept + QStringLiteral("-2")), "[]");
  EXPECT_FALSE(QFile::exists(SETTINGS_PATH() + QStringLiteral(".lock")));
}

TEST_F(SettingsTest, UnknownMembersSurviveInOrderAndNonAsciiStaysItself) {
  write_settings(utf8(
      u8R"({"zeta":{"b":[1,2.5,true,null],"a":{}},"appearance":"dark","名字":"值 😀","list":[],"username":"小明"})"));
  SettingsRecord record = load_settings();
  EXPECT_EQ(appearance(record), "dark");
  EXPECT_EQ(tag_list(record), DEFAULT_TAGS);  // absent: not added at load
  EXPECT_FALSE(record.contains("tags"));
  EXPECT_EQ(settings_string(record, "username"), QStringLiteral("小明"));

  save_settings(record);
  // The file had no token, so an empty one is appended at the end. The missing tag list is not
  // filled in.
  EXPECT_EQ(saved(), utf8(u8"{\n"
                          u8"  \"zeta\": {\n"
                          u8"    \"b\": [\n"
                          u8"      1,\n"
                          u8"      2.5,\n"
                          u8"      true,\n"
                          u8"      null\n"
                          u8"    ],\n"
                          u8"    \"a\": {}\n"
                          u8"  },\n"
                          u8"  \"appearance\": \"dark\",\n"
                          u8"  \"名字\": \"值 😀\",\n"
                          u8"  \"list\": [],\n"
                          u8"  \"username\": \"小明\",\n"
                          u8"  \"token\": \"\"\n"
                          u8"}"));

  // Adding the tag list appends it; changing it later keeps its place.
  set_tag_list(record, DEFAULT_TAGS + QStringList{QStringLiteral("读书")});
  set_tag_list(record, {QStringLiteral("工作"), QStringLiteral("读书")});
  save_settings(record);
  const SettingsRecord again = load_settings();
  EXPECT_EQ(tag_list(again), (QStringList{QStringLiteral("工作"), QStringLiteral("读书")}));
  EXPECT_EQ(again.begin().key(), "zeta");
  // tags comes after token, although its value was set twice: the second call replaced the value
  // in place.
  EXPECT_EQ((--again.end()).key(), "tags");
}

TEST_F(SettingsTest, AppearanceOtherThanDarkReadsAsLight) {
  // The comparison is exact: "Dark", an unknown word, a number and a missing member all give
  // "light".
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {R"({"appearance":"dark"})", "dark"},  {R"({"appearance":"light"})", "light"},
      {R"({"appearance":"Dark"})", "light"}, {R"({"appearance":"system"})", "light"},
      {R"({"appearance":1})", "light"},      {R"({})", "light"},
  };
  for (const auto& c : cases) {
    write_settings(c.file);
    EXPECT_EQ(appearance(load_settings()), QString::fromLatin1(c.expected)) << c.file;
  }
}

TEST_F(SettingsTest, MalformedTagsReadAsDefaultsAndStayUntilTheListChanges) {
  // A string, a list without one usable entry, an object and null. [1, 2] gives the default tags,
  // not an empty list.
  const QByteArray cases[] = {
      R"("工作")", R"([1, 2])", R"({"a": "b"})", R"(null)",
  };
  for (const QByteArray& tags : cases) {
    write_settings("{\"tags\": " + tags + ", \"username\": \"u\"}");
    SettingsRecord record = load_settings();
    EXPECT_EQ(tag_list(record), DEFAULT_TAGS) << tags.constData();

    save_settings(record);
    // Parsed values are compared instead of bytes because the save lays the file out anew, one
    // entry per line.
    EXPECT_EQ(SettingsRecord::parse(saved().constData())["tags"], SettingsRecord::parse(tags.constData()))
        << tags.constData();

    set_tag_list(record, {QStringLiteral("随手")});
    save_settings(record);
    EXPECT_EQ(tag_list(load_settings()), QStringList{QStringLiteral("随手")}) << tags.constData();
  }
}

// One entry of another type costs only that entry: the user's tags are what a
// later change of the list saves.
TEST_F(SettingsTest, TagEntryOfAnotherTypeIsSkipped) {
  write_settings(R"({"tags": ["工作", 3, "R&D", null, "读书"]})");
  SettingsRecord record = load_settings();
  // The number and the null drop out and the three strings keep their order. The default tags are
  // not used, since usable entries remain.
  EXPECT_EQ(tag_list(record), (QStringList{QStringLiteral("工作"), QStringLiteral("R&D"), QStringLiteral("读书")}));
  QStringList tags = tag_list(record);
  tags << QStringLiteral("新");
  set_tag_list(record, tags);
  save_settings(record);
  EXPECT_EQ(tag_list(load_settings()),
            (QStringList{QStringLiteral("工作"), QStringLiteral("R&D"), QStringLiteral("读书"), QStringLiteral("新")}));
}

TEST_F(SettingsTest, InvalidUtf8CostsOnlyTheBadBytes) {
  // The six escaped bytes are valid UTF-8 for 工作, while 0xFF cannot occur in UTF-8 and is read as
  // U+FFFD.
  write_settings("{\"tags\": [\"\xe5\xb7\xa5\xe4\xbd\x9c\", \"a\xff\"], \"appearance\": \"dark\"}");
  const SettingsRecord record = load_settings();
  EXPECT_EQ(appearance(record), "dark");
  EXPECT_EQ(tag_list(record), (QStringList{QStringLiteral("工作"), QStringLiteral("a\uFFFD")}));

  // A string that is not UTF-8 (only reachable through the JSON API) still saves.
  SettingsRecord bad = record;
  // 0xC3 opens a two-byte sequence that is never completed. The save writes U+FFFD in its place,
  // the bytes EF BF BD.
  bad["username"] = std::string("x\xc3");
  ASSERT_NO_THROW(save_settings(bad));
  EXPECT_TRUE(saved().contains("\"username\": \"x\xef\xbf\xbd\""));
}

TEST_F(SettingsTest, TokenNeverStandsInTheFile) {
  SettingsRecord record = load_settings();
  set_settings_string(record, "token", QStringLiteral("tok-123"));
  set_settings_string(record, "username", QStringLiteral("alice"));
  save_settings(record);
  EXPECT_FALSE(saved().contains("tok-123"));
  EXPECT_TRUE(saved().contains("\"token\": \"\""));
  EXPECT_EQ(keyring->entry, QStringLiteral("tok-123"));
  EXPECT_EQ(settings_string(record, "token"), QStringLiteral("tok-123"));  // the record is unchanged

  // The next run reads it back from the storage.
  set_credential_store(keyring);
  // The file holds an empty token, so this value can only come from the store.
  EXPECT_EQ(settings_string(load_settings(), "token"), QStringLiteral("tok-123"));

  // Signing out removes the entry.
  set_settings_string(record, "token", QString());
  set_settings_string(record, "username", QString());
  save_settings(record);
  EXPECT_FALSE(keyring->entry.has_value());
  set_credential_store(keyring);
  EXPECT_EQ(settings_string(load_settings(), "token"), QString());
}

TEST_F(SettingsTest, TokenInTheFileMovesIntoTheStorageOnTheNextSave) {
  keyring->entry = QStringLiteral("older");
  write_settings(R"({"token": "from-file", "username": "bob"})");
  SettingsRecord record = load_settings();
  // When both hold a token, the one in the file wins over the older entry.
  EXPECT_EQ(settings_string(record, "token"), QStringLiteral("from-file"));
  EXPECT_EQ(keyring->entry, QStringLiteral("older"));  // loading changes nothing

  save_settings(record);
  EXPECT_EQ(keyring->entry, QStringLiteral("from-file"));
  // Only the token is blanked; the members the file never had, tags and appearance, are not added.
  EXPECT_EQ(saved(), QByteArray("{\n  \"token\": \"\",\n  \"username\": \"bob\"\n}"));
}

TEST_F(SettingsTest, SavesThatKeepTheTokenDoNotGoToTheStorageAgain) {
  SettingsRecord record = load_settings();
  set_settings_string(record, "token", QStringLiteral("t"));
  save_settings(record);
  set_tag_list(record, {QStringLiteral("工作")});
  save_settings(record);
  // The second save changes only the tags, so the count stays at one write.
  EXPECT_EQ(keyring->writes, 1);

  // Known absent after a load that found nothing: no removal for a signed-out save.
  set_credential_store(keyring);
  // The entry is taken out directly, so that the load below finds nothing.
  keyring->entry.reset();
  record = load_settings();
  save_settings(record);
  EXPECT_EQ(keyring->removes, 0);
}

TEST_F(SettingsTest, UnreachableStorageKeepsTheTokenForThisRunOnly) {
  keyring->available = false;
  SettingsRecord record = load_settings();
  EXPECT_EQ(settings_string(record, "token"), QString());

  set_settings_string(record, "token", QStringLiteral("secret"));
  save_settings(record);
  EXPECT_FALSE(saved().contains("secret"));
  // Neither the file nor the store has the token at this point, so it comes from the memory of
  // this process.
  EXPECT_EQ(settings_string(load_settings(), "token"), QStringLiteral("secret"));

  // Once the storage answers again the token goes there.
  keyring->available = true;
  // The record is the same as at the last save. The token must still count as unsaved, or the
  // skipping of repeated writes would keep it out of the store for good.
  save_settings(record);
  EXPECT_EQ(keyring->entry, QStringLiteral("secret"));
}

TEST_F(SettingsTest, SaveCreatesAMissingDataFolder) {
  // Two levels are missing, so the save has to create a as well as a/b.
  const QString nested = dir.file(QStringLiteral("a/b"));
  set_data_dir(nested);
  save_settings(default_settings());
  EXPECT_EQ(read_file(nested + QStringLiteral("/settings.json")), DEFAULT_FILE);
}

TEST_F(SettingsTest, FailedSaveThrowsAndLeavesWhatWasThere) {
  // The data folder would have to be made below a regular file.
  const QString blocker = dir.file(QStringLiteral("blocker"));
  write_file(blocker, "keep");
  // No folder can be made below a regular file whatever the user's rights are, so the failure does
  // not depend on who runs the test.
  set_data_dir(blocker + QStringLiteral("/data"));
  EXPECT_THROW(save_settings(default_settings()), SettingsError);
  EXPECT_EQ(read_file(blocker), QByteArray("keep"));

  // settings.json is a folder: neither replaced nor emptied.
  set_data_dir(dir.path());
  // The inner folder makes settings.json a folder with content, and its survival shows that
  // nothing was cleared away.
  ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("settings.json/inner"))));
  EXPECT_THROW(save_settings(default_settings()), SettingsError);
  EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("settings.json/inner"))).isDir());
}

}  // namespace
}  // namespace kwillo
