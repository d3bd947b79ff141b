#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/credential_store.h"
#include "cloud/update_check.h"
#include "tests/support/test_support.h"
#include "tests/ui/scripted_prompts.h"
#include "ui/app.h"
#include "ui/app_access.h"
#include "ui/note_card.h"
#include "ui/note_list_model.h"
#include "ui/note_list_view.h"

namespace kwillo::test {

// Polls (processing events) until pred holds or the bound runs out.
template <typename Pred>
bool wait_until(Pred pred, int timeout_ms = 5000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

// Types text into a widget key by key, as a keyboard with an input method
// would (QTest::keyClicks takes ASCII only).
inline void type_text(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString piece = text.mid(i, n);
    i += n - 1;
    const char c = piece.size() == 1 && piece.at(0).unicode() < 0x80 ? char(piece.at(0).unicode()) : 0;
    if (c >= 0x20 && c < 0x7f) {
      QTest::keyClick(widget, c);
    } else {
      QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, piece, Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, piece, Qt::NoModifier);
    }
  }
}

// A main window on a throw-away data folder, a fixed clock, an in-memory
// credential store and scripted prompts.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : clock_(local_ms(2024, 5, 17, 15, 30)) {
    set_credential_store(std::make_shared<MemoryCredentialStore>());
    // The silent update check fires 500 ms after start: keep it off the
    // network, on a local port that refuses at once.
    set_update_host_for_tests("http://127.0.0.1:9");
  }

  ~AppFixture() override {
    batches_.clear();
    app.reset();
    set_credential_store(nullptr);
    set_update_host_for_tests("");
  }

  App& start() {
    app = std::make_unique<App>();
    app->show();
    // Focus and the window's shortcuts need the active window.
    app->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
    // Before its first paint the list reads only its first cards.
    EXPECT_TRUE(wait_until([&] { return internal().list_painted(); }));
    return *app;
  }

  // What of the window's private side the tests use: see ui/app_access.h.
  AppAccess internal() const { return AppAccess(*app); }

  // The main window's widgets by objectName; nullptr when not shown now.
  template <typename T>
  T* find(const char* name) const {
    return widget<T>(app.get(), QString::fromLatin1(name));
  }
  QLineEdit* search_entry() const { return find<QLineEdit>("search_entry"); }
  QLabel* status_label() const { return find<QLabel>("status_label"); }
  QPushButton* sync_btn() const { return find<QPushButton>("sync_btn"); }
  QPushButton* add_btn() const { return find<QPushButton>("add_btn"); }
  QPlainTextEdit* editor_text() const { return find<QPlainTextEdit>("editor_text"); }
  QComboBox* tag_combo() const { return find<QComboBox>("tag_combo"); }
  QPushButton* lock_btn() const { return find<QPushButton>("lock_btn"); }
  QPushButton* delete_btn() const { return find<QPushButton>("delete_btn"); }
  QPushButton* save_btn() const { return find<QPushButton>("save_btn"); }
  QLabel* char_count_label() const { return find<QLabel>("char_count_label"); }

  std::vector<NoteCard> cards() const { return internal().cards(); }
  NoteListView* list_view() const { return internal().list_view(); }
  std::vector<QPushButton*> tag_buttons() const { return internal().tag_buttons(); }

  // From now on, list batches wait in a queue until step() runs them.
  void hold_batches() {
    internal().set_schedule_batch(
        [this](std::function<void()> batch) { batches_.push_back(std::move(batch)); });
  }
  bool step() {
    if (batches_.empty()) return false;
    auto batch = std::move(batches_.front());
    batches_.pop_front();
    batch();
    return true;
  }
  void run_all_batches() {
    while (step()) {
    }
  }
  size_t pending_batches() const { return batches_.size(); }

  qint64 add(const QString& body, const QString& tag = QStringLiteral("工作"), bool pinned = false,
             const std::optional<QString>& lock = std::nullopt, qint64 created_at = 0) {
    const qint64 id = app->repo().insert(body, tag, lock, created_at);
    if (pinned) app->repo().toggle_pin(id);
    return id;
  }

  Note stored(qint64 id) const { return app->repo().get_by_id(id).value(); }

  QStringList card_texts() const {
    QStringList out;
    for (const NoteCard& card : cards()) out << card.content_text();
    return out;
  }

  std::optional<NoteCard> card_of(qint64 id) const {
    for (const NoteCard& card : cards())
      if (card.note().id == id) return card;
    return std::nullopt;
  }

  // The list row of the note; -1 when it is not shown.
  int row_of(qint64 id) const {
    const NoteListModel* model = list_view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->note(row).id == id) return row;
    return -1;
  }

  // Where pos of the note's card is in the list's viewport.
  QPoint card_point(qint64 id, const QPoint& pos) const {
    return list_view()->card_rect(row_of(id)).topLeft() + pos;
  }

  // A mouse click at pos of the note's card (card coordinates).
  void click_card(qint64 id, Qt::MouseButton button, const QPoint& pos) {
    QTest::mouseClick(list_view()->viewport(), button, {}, card_point(id, pos));
  }

  TempDataDir data_;
  FixedClock clock_;
  ScriptedPrompts prompts_;
  std::unique_ptr<App> app;

 private:
  std::deque<std::function<void()>> batches_;
};

}  // namespace kwillo::test
