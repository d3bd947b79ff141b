#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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

class NoteCard;
class NoteListModel;
class NoteListView;
class RoundedFrame;
class AppAccess;

// The main window: owner of the note store and the settings record for the
// whole run. Left pane: title, account, search, tag bar, note list, bottom
// bar; right pane: the editor or a placeholder.
//
// Other windows, main and the card menu use the public side only. Widgets
// and the list and editor state are private; tests and tools find widgets by
// objectName and reach the rest through AppAccess (ui/app_access.h).
class App : public QWidget {
  Q_OBJECT

 public:
  // Opens the store (a StoreError ends the construction) and loads the
  // settings; see app_window.cpp for the order.
  App();
  ~App() override;

  // Owned for the whole run; every other window reaches them here.
  NoteRepo& repo() { return *repo_; }
  const NoteRepo& repo() const { return *repo_; }
  // Every change is followed by save_settings.
  SettingsRecord& settings() { return settings_; }
  const SettingsRecord& settings() const { return settings_; }

  // Rebuilds the note list from the store under the current filter.
  void refresh();
  // Rebuilds the tag bar from the settings record's tag list.
  void _build_tags();

  // The editor's entry points.
  void new_note();
  void open_note(const Note& note);
  void save_note();
  // The note open in the editor; no value for the placeholder or a new note.
  std::optional<qint64> editing_id() const { return editing_id_; }
  // The editor holds unsaved changes.
  bool dirty() const { return dirty_; }

  // The account area.
  void on_login(const QString& token, const QString& username);
  void on_logout();

  // Other windows and flows (entry_points.cpp).
  void open_trash();
  void open_settings();
  // The card menu's "导出" of one unlocked note.
  void _export_note(const Note& note);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class AppAccess;

  // ---- construction (app_window.cpp)
  void _build_ui();
  QWidget* _build_left_pane();
  void _bind_shortcuts();
  // Closes the window after the closing guard; true when it closed.
  bool _on_close();

  // ---- list (note_list.cpp)
  // Shows rows from start on, one batch, and schedules the next.
  void _render_batch(size_t start, int token);
  // After the list's first paint: the store loads the whole listing, and a
  // list of the first cards only gets the rest.
  void _on_list_painted();
  void _select_tag(const QString& tag);
  void _on_search();
  void _on_card_click(const Note& note);
  void _card_menu(const QPoint& global_pos, const Note& note);
  // The card menu's entries, connected; _card_menu shows it. Owned by the caller.
  QMenu* build_card_menu(const Note& note);
  void _copy(const Note& note);
  void _toggle_pin(qint64 id);
  void _delete(qint64 id);
  void _show_empty_list();
  // The list's own widgets: the two empty-list texts (hidden while it
  // shows cards).
  std::vector<QWidget*> list_items() const;
  // The cards the list shows now, top to bottom, as they are painted.
  std::vector<NoteCard> cards() const;
  // The tag buttons, "全部" first.
  std::vector<QPushButton*> tag_buttons() const;

  // ---- editor (editor_pane.cpp)
  void _show_editor(const std::optional<Note>& note);
  void _build_editor(const std::optional<Note>& note);
  void delete_current();
  void toggle_lock();
  std::optional<QString> _ask_password(const QString& prompt);
  void _on_editor_change();
  void _update_dirty();
  bool _unsaved_changes_allow(const QString& question);
  // The text box's content exactly as typed; empty without an editor.
  QString editor_content() const;
  void _editor_menu(const QPoint& global_pos);
  QMenu* build_editor_menu();
  void _editor_copy();
  void _editor_cut();
  void _editor_paste();
  void _select_all();
  void _show_editor_placeholder();
  void _clear_right();

  // ---- account (account.cpp)
  void _update_account_ui();
  void _on_sync_click();
  void _open_login_dialog();
  void _open_sync_dialog();

  // ---- start-up work (startup_tasks.cpp)
  void _auto_sync_from_cloud();
  void _auto_check_update();

  // ---- owned for the whole run
  std::unique_ptr<NoteRepo> repo_;
  SettingsRecord settings_;

  // ---- list state
  QString current_tag;
  QString search_text;
  int _render_token = 0;
  // The filter the list shows: a refresh under the same one keeps its place.
  std::optional<std::pair<QString, QString>> shown_filter_;
  // Until the list first paints, refresh reads only the first cards.
  bool list_painted_ = false;
  // Schedules the next batch; a 1 ms single-shot timer. Tests step batches
  // one at a time through this seam.
  std::function<void(std::function<void()>)> schedule_batch;

  // ---- editor state
  std::optional<qint64> editing_id_;
  std::optional<QString> editing_locked_hash;
  QPointer<QPlainTextEdit> editor_text;
  QString tag_var;
  QPointer<QComboBox> tag_combo;
  QPointer<QPushButton> lock_btn;
  QPointer<QPushButton> delete_btn;
  QPointer<QPushButton> save_btn;
  bool dirty_ = false;
  QPointer<QLabel> char_count_label;
  // What the editor opened with, so only real changes count as unsaved.
  QString baseline_text_;
  QString baseline_tag_;
  std::optional<QString> baseline_locked_hash_;

  // ---- widgets of the left and right pane
  QLabel* title_label = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* trash_btn = nullptr;
  QPushButton* settings_btn = nullptr;
  QLineEdit* search_entry = nullptr;
  QScrollArea* tag_frame = nullptr;
  NoteListView* list_frame = nullptr;
  QPushButton* sync_btn = nullptr;
  QPushButton* add_btn = nullptr;
  RoundedFrame* right = nullptr;
  NoteListModel* list_model_ = nullptr;
  QLabel* empty_title_ = nullptr;
  QLabel* empty_hint_ = nullptr;
  QWidget* tag_row_ = nullptr;
  std::vector<QPushButton*> tag_buttons_;
};

}  // namespace kwillo
