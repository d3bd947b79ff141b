#pragma once

#include <QDialog>

namespace kwillo {

class App;
class NoteRepo;

// The statistics of the notes outside the trash: the total, the tags and the
// last seven days. Read once when built. Modal over the main window; deletes
// itself when closed.
class StatsWindow : public QDialog {
  Q_OBJECT

 public:
  StatsWindow(App& master, NoteRepo& repo);

 private:
  [[maybe_unused]] NoteRepo& repo;
};

}  // namespace kwillo
