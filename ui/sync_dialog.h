#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "cloud/api_client.h"

class QLabel;

namespace kwillo {

class App;

// Today's sync count, upload of every live note, download and merge of the
// account's notes, and logout. Modal over the main window; deletes itself
// when closed. The buttons are never disabled: transfers may overlap.
class SyncDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SyncDialog(App& master);

 private:
  void _load_count();
  void _upload();
  void _download();
  // Runs on the UI thread whether or not the dialog is still open (dialog
  // null or closed then): a successful download is merged into the store and
  // the list refreshed either way; the status line and the count reload only
  // while the dialog is open.
  static void _done(App& master, QPointer<SyncDialog> dialog, const ResultRecord& result,
                    const QString& what);
  void _logout();
  // The login token as stored now; empty when none.
  QString token() const;

  App& master;
  QLabel* info = nullptr;
};

}  // namespace kwillo
