#pragma once

#include <QDialog>
#include <vector>

class QVBoxLayout;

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
  void add_total(qint64 total);
  void add_tag_rows(const std::vector<std::pair<QString, qint64>>& tag_counts);
  // The chart canvas in row 5, drawn from the daily counts, oldest day first.
  void _draw_chart(const std::vector<qint64>& counts);

  NoteRepo& repo;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace kwillo
