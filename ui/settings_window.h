#pragma once

#include <QDialog>

class QPushButton;

namespace kwillo {

class App;

// The settings: one list of six items (tags, statistics, appearance, update
// check, export of all notes, import). Modal over the main window; deletes
// itself when closed.
class SettingsWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsWindow(App& master);

 private:
  // One item button in the item style, running command when pressed.
  QPushButton* item(const QString& text, const QString& name, void (SettingsWindow::*command)());

  void _tags();
  void _stats();
  void _toggle_appearance();
  void _check_update();
  void _export();
  void _import();

  App& master;
};

}  // namespace kwillo
