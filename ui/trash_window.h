#pragma once

#include <QDialog>

namespace kwillo {

class App;
class NoteRepo;

// The trash: the notes moved there, to restore one or all, delete one for
// good or empty it. Modal over the main window; deletes itself when closed.
class TrashWindow : public QDialog {
  Q_OBJECT

 public:
  TrashWindow(App& master, NoteRepo& repo);

 private:
  [[maybe_unused]] App& master;
  [[maybe_unused]] NoteRepo& repo;
};

}  // namespace kwillo
