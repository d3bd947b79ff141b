#pragma once

// For tests and tools only (never included by the program's own windows):
// the lookup of named widgets, and in one place the internals of App that
// tests, the snapshot tool and the benchmarks may reach.

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/app.h"
#include "ui/note_card.h"
#include "ui/note_list_model.h"

class QMenu;
class QPushButton;

namespace kwillo {

class NoteListView;

// Widgets that a pending deleteLater removes are gone first, as after one
// pass of the event loop; a window's rebuilt parts otherwise meet their
// predecessors of the same name.
inline void drop_deleted_widgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The widget named `name` inside parent's window, not inside the secondary
// windows opened over it (those are children of their parent too); nullptr
// when there is none.
template <typename T = QWidget>
T* widget(const QWidget* parent, const QString& name) {
  drop_deleted_widgets();
  const QWidget* window = parent->window();
  for (T* w : parent->findChildren<T*>(name))
    if (w->window() == window) return w;
  return nullptr;
}

// The open (shown) secondary window of type T whose parent is parent; nullptr
// when there is none. A closed window is gone: they delete themselves.
template <typename T>
T* open_window(const QWidget* parent) {
  drop_deleted_widgets();
  for (T* w : parent->findChildren<T*>(Qt::FindDirectChildrenOnly))
    if (w->isWindow() && w->isVisible()) return w;
  return nullptr;
}

// What of App's private side tests and tools use; the program itself never does.
class AppAccess {
 public:
  explicit AppAccess(App& app) : app_(app) {}

  // ---- list
  std::vector<NoteCard> cards() const { return app_.cards(); }
  NoteListView* list_view() const { return app_.list_frame; }
  // The list has painted once (it reads only its first cards before).
  bool list_painted() const { return app_.list_painted_; }
  // Every note of the listing is shown (not only the first cards).
  bool list_complete() const { return app_.list_model_->all_shown() && !app_.list_model_->partial(); }
  std::vector<QWidget*> list_items() const { return app_.list_items(); }
  std::vector<QPushButton*> tag_buttons() const { return app_.tag_buttons(); }
  const QString& current_tag() const { return app_.current_tag; }
  const QString& search_text() const { return app_.search_text; }
  void set_search_text(const QString& text) { app_.search_text = text; }
  void _select_tag(const QString& tag) { app_._select_tag(tag); }
  QMenu* build_card_menu(const Note& note) { return app_.build_card_menu(note); }
  // Replaces the 1 ms timer between list batches.
  void set_schedule_batch(std::function<void(std::function<void()>)> schedule) {
    app_.schedule_batch = std::move(schedule);
  }

  // ---- editor
  std::optional<QString> editing_locked_hash() const { return app_.editing_locked_hash; }
  QString editor_content() const { return app_.editor_content(); }
  QMenu* build_editor_menu() { return app_.build_editor_menu(); }
  void _editor_copy() { app_._editor_copy(); }
  void _editor_cut() { app_._editor_cut(); }
  void _editor_paste() { app_._editor_paste(); }
  void _select_all() { app_._select_all(); }
  void toggle_lock() { app_.toggle_lock(); }
  void delete_current() { app_.delete_current(); }
  void _show_editor_placeholder() { app_._show_editor_placeholder(); }
  bool _on_close() { return app_._on_close(); }

  // ---- start-up work
  void _auto_sync_from_cloud() { app_._auto_sync_from_cloud(); }

 private:
  App& app_;
};

}  // namespace kwillo
