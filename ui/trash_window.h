#pragma once

#include <QDialog>
#include <QtGlobal>

class QScrollArea;
class QVBoxLayout;

namespace kwillo {

class App;
class NoteRepo;
struct Note;

// The trash: the notes moved there, to restore one or all, delete one for
// good or empty it. Modal over the main window; deletes itself when closed.
class TrashWindow : public QDialog {
  Q_OBJECT

 public:
  TrashWindow(App& master, NoteRepo& repo);

 private:
  // Rebuilds the list from the store, newest deletion first.
  void load();
  void _restore(qint64 id);
  void _restore_all();
  void _delete(qint64 id);
  void _empty();

  QWidget* card(const Note& note);

  App& master;
  NoteRepo& repo;
  QScrollArea* list = nullptr;
  QVBoxLayout* list_column_ = nullptr;
};

}  // namespace kwillo
