#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "store/note.h"
#include "store/note_repo.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kwillo {

class CardStack;
class NoteCard;
class RoundedFrame;

// The main window: owner of the note store and the settings record for the
// whole run. Left pane: title, account, search, tag bar, note list, bottom
// bar; right pane: the editor or a placeholder.
class App : public QWidget {
  Q_OBJECT

 public:
  // Opens the store (a StoreError ends the construction) and loads the
  // settings; see app_window.cpp for the order.
  App();
  ~App() override;

  // ---- owned for the whole run; every other window reaches them here
  std::unique_ptr<NoteRepo> repo;
  SettingsRecord settings;

  // ---- list state
  QString current_tag;
  QString search_text;
  int _render_token = 0;

  // ---- editor state (editor_pane.cpp)
  std::optional<qint64> editing_id;
  std::optional<QString> editing_locked_hash;
  QPointer<QPlainTextEdit> editor_text;
  QString tag_var;
  QPointer<QComboBox> tag_combo;
  QPointer<QPushButton> lock_btn;
  QPointer<QPushButton> delete_btn;
  QPointer<QPushButton> save_btn;
  bool dirty = false;
  QPointer<QLabel> char_count_label;

  // ---- widgets of the left and right pane
  QLabel* title_label = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* trash_btn = nullptr;
  QPushButton* settings_btn = nullptr;
  QLineEdit* search_entry = nullptr;
  QScrollArea* tag_frame = nullptr;
  QScrollArea* list_frame = nullptr;
  QPushButton* sync_btn = nullptr;
  QPushButton* add_btn = nullptr;
  RoundedFrame* right = nullptr;

  // ---- list (note_list.cpp)
  void refresh();
  void _render_batch(std::shared_ptr<const std::vector<Note>> notes, size_t start, int token);
  void _add_card(const Note& note);
  void _build_tags();
  void _select_tag(const QString& tag);
  void _on_search();
  void _on_card_click(const Note& note);
  void _card_menu(const QPoint& global_pos, const Note& note);
  // The card menu's entries, connected; _card_menu shows it. Owned by the caller.
  QMenu* build_card_menu(const Note& note);
  void _copy(const Note& note);
  void _toggle_pin(qint64 id);
  void _delete(qint64 id);
  // What the list shows now, top to bottom: cards or the empty-list texts.
  std::vector<QWidget*> list_items() const;
  std::vector<NoteCard*> cards() const;
  // The tag buttons, "全部" first.
  std::vector<QPushButton*> tag_buttons() const;
  // Schedules the next batch; a 1 ms single-shot timer. Tests step batches
  // one at a time through this seam.
  std::function<void(std::function<void()>)> schedule_batch;

  // ---- editor (editor_pane.cpp)
  void new_note();
  void open_note(const Note& note);
  void _show_editor(const std::optional<Note>& note);
  void save_note();
  void delete_current();
  void toggle_lock();
  std::optional<QString> _ask_password(const QString& prompt);
  void _on_editor_change();
  // The text box's content exactly as typed; empty without an editor.
  QString editor_content() const;
  void _editor_menu(const QPoint& global_pos);
  QMenu* build_editor_menu();
  void _editor_copy();
  void _editor_cut();
  void _editor_paste();
  void _select_all();
  // Closes the window after the closing guard; true when it closed.
  bool _on_close();
  void _show_editor_placeholder();
  void _clear_right();

  // ---- account (account.cpp)
  void _update_account_ui();
  void on_login(const QString& token, const QString& username);
  void on_logout();
  void _on_sync_click();

  // ---- other windows and flows (entry_points.cpp)
  void open_trash();
  void open_settings();
  void _open_login_dialog();
  void _open_sync_dialog();
  void _export_note(const Note& note);

  // ---- start-up work (startup_tasks.cpp)
  void _auto_sync_from_cloud();
  void _auto_check_update();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build_ui();
  QWidget* _build_left_pane();
  void _bind_shortcuts();
  void _clear_list();
  void _show_empty_list();
  bool _unsaved_changes_allow(const QString& question);
  void _update_dirty();
  void _build_editor(const std::optional<Note>& note);

  QWidget* list_host_ = nullptr;
  CardStack* list_stack_ = nullptr;
  QWidget* tag_row_ = nullptr;
  std::vector<QPushButton*> tag_buttons_;
  // What the editor opened with, so only real changes count as unsaved.
  QString baseline_text_;
  QString baseline_tag_;
  std::optional<QString> baseline_locked_hash_;
};

}  // namespace kwillo
