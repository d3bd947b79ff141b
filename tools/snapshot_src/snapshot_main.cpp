// Renders the main window (empty, and with a list of 65 notes and one open in
// the editor), the password dialog, the settings window, the trash (empty and
// with notes), the statistics over a week of notes, the tag manager, the
// login dialog in both modes and the sync dialog, in the light and the dark
// appearance, to PNG files: kwillo_snapshot OUTDIR. Runs on the offscreen
// platform.
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdio>

#include "app/clock.h"
#include "app/paths.h"
#include "cloud/api_client.h"
#include "store/codec.h"
#include "ui/app.h"
#include "ui/app_access.h"
#include "ui/login_dialog.h"
#include "ui/note_card.h"
#include "ui/password_dialog.h"
#include "ui/settings_window.h"
#include "ui/stats_window.h"
#include "ui/sync_dialog.h"
#include "ui/tag_window.h"
#include "ui/trash_window.h"

namespace {

using kwillo::App;

// Runs several rounds because handling one event can post another, such as a layout request that
// leads to a repaint; a single pass could leave the window half updated.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Settles first so that pending layout and text changes are in the picture. A failed write is
// printed and returned but does not stop the run; callers collect the result in their own flag.
bool save(QWidget* w, const QString& path) {
  settle();
  const bool ok = w->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// Must run before the App for this data directory is built, so the settings file is already there
// when it starts. The appearance goes into the JSON unescaped, so it has to be a plain word such
// as light or dark. If the file cannot be opened, nothing is written.
void write_settings(const QString& dir, const QString& appearance) {
  QFile f(QDir(dir).filePath(QStringLiteral("settings.json")));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  f.write(QStringLiteral("{\n  \"appearance\": \"%1\"\n}").arg(appearance).toUtf8());
}

// Leaves exactly 65 notes: the 7 samples plus 58 numbered ones. The caller waits for that many
// cards, so the two numbers have to change together. It writes straight to the store, so the
// window needs a refresh afterwards.
void fill(App& app, qint64 now) {
  const qint64 minute = 60'000;
  const qint64 day = 86'400'000;
  struct Sample {
    const char* body;
    const char* tag;
    // Milliseconds before now, not a point in time.
    qint64 age;
    bool pinned;
    bool locked;
  };
  const Sample samples[] = {
      {"周五前交季度报告，记得附上数据表", "工作", 3 * minute, true, false},
      {"银行卡密码提示", "随手", 2 * day, true, true},
      {"刚刚想到的点子：把笔记按颜色分组", "想法", 20'000, false, false},
      {"买牛奶\n买面包\n取快递", "待办", 45 * minute, false, false},
      {"这是一条很长的笔记，用来看看卡片如何截断超过六十个字符的正文内容，后面的文字不应该出现在卡片上，"
       "而是只显示前六十个字符。",
       "想法", 5 * 3'600'000, false, false},
      {"Meeting notes: discuss the roadmap with the team 🚀", "工作", day + 7 * 3'600'000, false, false},
      {"私人日记", "随手", 3 * day, false, true},
  };
  for (const Sample& s : samples) {
    // The explicit std::optional gives both branches of the conditional a common type. Each locked
    // sample gets the hash of the same password, 1234.
    const qint64 id = app.repo().insert(
        QString::fromUtf8(s.body), QString::fromUtf8(s.tag),
        s.locked ? std::optional<QString>(kwillo::sha256(QStringLiteral("1234"))) : std::nullopt,
        now - s.age);
    // The insert call carries no pin state, so pinning is a second step that needs the new id.
    if (s.pinned) app.repo().toggle_pin(id);
  }
  const QStringList tags = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                            QStringLiteral("随手")};
  // Ages start at 4 days, past the oldest sample's 3, and grow by a day and an hour each: i = 1 is
  // 5 days 1 hour old, and the last, i = 57, is 61 days 57 hours. The samples therefore stay the
  // newest notes.
  for (int i = 0; int(std::size(samples)) + i < 65; ++i)
    app.repo().insert(QStringLiteral("第 %1 条笔记：整理一下今天的事情").arg(i + 1), tags[i % 4],
                      std::nullopt, now - (i + 4) * day - i * 3'600'000);
}

// Shows a secondary window, saves it and closes it (which deletes it).
bool save_window(QWidget* window, const QString& path) {
  window->show();
  const bool ok = save(window, path);
  // The caller must not use the pointer after this; settling lets the close finish before the next
  // window is opened.
  window->close();
  settle();
  return ok;
}

// The statistics of the notes (a week of them); the trash, empty and then
// with a few notes of the list; the tag manager with one tag of the user's own.
bool save_aux_windows(App& app, const QString& out, const QString& appearance) {
  bool ok = true;
  // Taken before any note goes to the trash below, so the figures cover the full set.
  ok &= save_window(new kwillo::StatsWindow(app, app.repo()),
                    QDir(out).filePath(QStringLiteral("stats_%1.png").arg(appearance)));

  app.open_trash();
  ok &= save_window(kwillo::open_window<kwillo::TrashWindow>(&app),
                    QDir(out).filePath(QStringLiteral("trash_empty_%1.png").arg(appearance)));
  // Picks four notes. The last prefix matches only note 1: in note 10 a 0 follows the 1, where the
  // prefix has a space.
  for (const kwillo::Note& note : app.repo().get_all())
    if (note.content.startsWith(QStringLiteral("买牛奶")) ||
        note.content.startsWith(QStringLiteral("这是一条")) || note.content == QStringLiteral("私人日记") ||
        note.content.startsWith(QStringLiteral("第 1 条")))
      app.repo().delete_note(note.id);
  // The notes were deleted through the store, behind the window's back, so the list has to be read
  // again.
  app.refresh();
  app.open_trash();
  ok &= save_window(kwillo::open_window<kwillo::TrashWindow>(&app),
                    QDir(out).filePath(QStringLiteral("trash_%1.png").arg(appearance)));

  // Appends to the current tags instead of replacing them, then rebuilds the main window's tags,
  // since only the settings were changed.
  QStringList tags = kwillo::tag_list(app.settings());
  tags << QStringLiteral("读书");
  kwillo::set_tag_list(app.settings(), tags);
  app._build_tags();
  ok &= save_window(new kwillo::TagWindow(app),
                    QDir(out).filePath(QStringLiteral("tags_%1.png").arg(appearance)));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwillo_snapshot OUTDIR\n");
    return 2;
  }
  // Has to be set before QApplication is constructed, which is when Qt picks its platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // A fixed "now", so the time texts are the same in every run.
  const qint64 now = QDateTime(QDate(2024, 5, 17), QTime(15, 30)).toMSecsSinceEpoch();
  // The same value is passed to fill, so a sample's age is exactly what the window computes from
  // its clock.
  kwillo::set_clock([now] { return now; });

  // Collected with &=, which evaluates its right side even when ok is already false, so one failed
  // picture does not skip the rest.
  bool ok = true;
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    // Declared before app and so destroyed after it: the directory outlives the window that keeps
    // its data there. A new one per appearance means the dark run starts without the light run's
    // notes and tags.
    QTemporaryDir dir;
    kwillo::set_data_dir(dir.path());
    write_settings(dir.path(), appearance);

    App app;
    app.show();
    ok &= save(&app, QDir(out).filePath(QStringLiteral("main_empty_%1.png").arg(appearance)));

    fill(app, now);
    app.refresh();
    kwillo::AppAccess internal(app);
    // Waits until the cards of all 65 notes exist; a smaller number here could take the picture
    // with the list still filling.
    for (int i = 0; i < 1000 && internal.cards().size() < 65; ++i)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const kwillo::NoteCard& card : internal.cards())
      if (card.note().content.startsWith(QStringLiteral("买牛奶"))) {
        app.open_note(card.note());
        break;
      }
    if (auto* editor = kwillo::widget<QPlainTextEdit>(&app, QStringLiteral("editor_text"))) {
      // Moves to the end first so the new text becomes the note's fourth line wherever the cursor
      // was.
      editor->moveCursor(QTextCursor::End);
      editor->insertPlainText(QStringLiteral("\n交电费"));
    }
    ok &= save(&app, QDir(out).filePath(QStringLiteral("main_notes_%1.png").arg(appearance)));

    auto* dialog = new kwillo::PasswordDialog(&app, QStringLiteral("解锁"), QStringLiteral("请输入密码解锁"));
    dialog->entry->setText(QStringLiteral("secret"));
    ok &= save(dialog, QDir(out).filePath(QStringLiteral("password_%1.png").arg(appearance)));
    dialog->_cancel();
    settle();

    // Built with the parent alone, so this picture shows the dialog's default texts.
    auto* defaults = new kwillo::PasswordDialog(&app);
    ok &= save(defaults, QDir(out).filePath(QStringLiteral("password_default_%1.png").arg(appearance)));
    defaults->_cancel();
    settle();

    auto* settings = new kwillo::SettingsWindow(app);
    settings->show();
    ok &= save(settings, QDir(out).filePath(QStringLiteral("settings_%1.png").arg(appearance)));
    settings->close();
    settle();

    ok &= save_aux_windows(app, out, appearance);

    auto* login = new kwillo::LoginDialog(app);
    login->show();
    ok &= save(login, QDir(out).filePath(QStringLiteral("login_%1.png").arg(appearance)));
    // Filled only after the login picture, which therefore shows the fields untouched; the same
    // dialog is then switched over for the second picture.
    if (auto* user = kwillo::widget<QLineEdit>(login, QStringLiteral("user_entry")))
      user->setText(QStringLiteral("小明"));
    if (auto* pwd = kwillo::widget<QLineEdit>(login, QStringLiteral("pwd_entry")))
      pwd->setText(QStringLiteral("secret"));
    if (auto* other = kwillo::widget<QPushButton>(login, QStringLiteral("switch_btn"))) other->click();
    ok &= save(login, QDir(out).filePath(QStringLiteral("register_%1.png").arg(appearance)));
    login->close();
    settle();

    // The count goes to a local port that refuses at once: the line shows
    // what an offline start shows.
    kwillo::set_base_url_for_tests("http://127.0.0.1:9");
    auto* sync = new kwillo::SyncDialog(app);
    sync->show();
    auto* info = kwillo::widget<QLabel>(sync, QStringLiteral("info"));
    // Waits at most 5 seconds for the line to get its text, handling events in slices of up to 10
    // ms. On expiry the picture is taken as it stands.
    for (QDeadlineTimer deadline(5000); info && info->text().isEmpty() && !deadline.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ok &= save(sync, QDir(out).filePath(QStringLiteral("sync_%1.png").arg(appearance)));
    sync->close();
    settle();
    kwillo::set_base_url_for_tests("");
  }
  return ok ? 0 : 1;
}
