#pragma once

#include <QDialog>

namespace kwillo {

class App;

// The tag manager: adds tags to the tag list and removes those that are not
// built in. Modal over the main window; deletes itself when closed.
class TagWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TagWindow(App& master);

 private:
  [[maybe_unused]] App& master;
};

}  // namespace kwillo
