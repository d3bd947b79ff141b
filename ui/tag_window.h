#pragma once

#include <QDialog>

class QScrollArea;
class QVBoxLayout;

namespace kwillo {

class App;

// The tag manager: adds tags to the tag list and removes those that are not
// built in. Modal over the main window; deletes itself when closed.
class TagWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TagWindow(App& master);

 private:
  // One row per tag of the tag list, in list order.
  void load();
  void _add();
  void _remove(const QString& tag);
  // Stores the list in the settings record, saves it, then rebuilds this
  // list and the main window's tag bar.
  void store(const QStringList& tags);

  App& master;
  QScrollArea* list = nullptr;
  QVBoxLayout* list_column_ = nullptr;
};

}  // namespace kwillo
