/*
 * Runs the cloud requests on a worker and applies their results on the UI thread. _upload and
 * _download both end in the static _done, which merges a successful download into the store and
 * then updates the dialog if it is still open. These transfers use the main window as their
 * context, while the count request uses the dialog, since its answer matters only there. Count and
 * transfer messages share the one status label, so the latest text replaces the one before.
 */
#include "ui/sync_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/settings.h"
#include "app/window_util.h"
#include "app/worker.h"
#include "cloud/true_like.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {

SyncDialog::SyncDialog(App& master) : QDialog(&master), master(master) {
  setObjectName(QStringLiteral("sync_dialog"));
  // Closing leads to deletion, which is why the transfer callbacks hold the dialog through a
  // QPointer and not through this.
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("云同步"), 360, 280);

  auto* rows = tight(new QVBoxLayout(this));
  auto* heading = new QLabel(QStringLiteral("云同步"));
  heading->setObjectName(QStringLiteral("sync_title"));
  heading->setFont(ui_font(18, true));
  rows->addLayout(padded(heading, {24, 24, 24, 6}, Qt::AlignHCenter));

  // The status line carries the service's own error texts: never rich text.
  info = new QLabel;
  info->setObjectName(QStringLiteral("info"));
  info->setTextFormat(Qt::PlainText);
  info->setAlignment(Qt::AlignCenter);
  info->setFont(ui_font(12));
  set_text_color(info, "gray50");
  rows->addLayout(padded(info, {0, 0, 0, 12}, Qt::AlignHCenter));

  QPushButton* upload =
      accent_button(QStringLiteral("⬆ 上传到云端"), QStringLiteral("upload_btn"), ui_font(13, true), 12);
  upload->setFixedHeight(40);
  rows->addLayout(padded(upload, {24, 6, 24, 6}));
  connect(upload, &QPushButton::clicked, this, [this] { run_action([this] { _upload(); }); });

  QPushButton* download = grey_button(QStringLiteral("⬇ 从云端下载"), QStringLiteral("download_btn"),
                                      {"gray20", "gray80"}, ui_font(13), 12);
  download->setFixedHeight(40);
  rows->addLayout(padded(download, {24, 6, 24, 6}));
  // _download itself only sets the label and starts the worker; the store write that follows in
  // _done has its own run_action.
  connect(download, &QPushButton::clicked, this, [this] { _download(); });

  QPushButton* logout = styled_button(QStringLiteral("退出登录"), QStringLiteral("logout_btn"),
                                      {8, "transparent", DANGER, {"gray85", "gray25"}}, ui_font(12));
  logout->setFixedHeight(34);
  rows->addLayout(padded(logout, {24, 8, 24, 0}, Qt::AlignHCenter));
  connect(logout, &QPushButton::clicked, this, [this] { run_action([this] { _logout(); }); });
  rows->addStretch(1);

  _load_count();
}

// Read afresh on each call, so a request uses the token stored at the moment it starts.
QString SyncDialog::token() const { return settings_string(master.settings(), "token"); }

void SyncDialog::_load_count() {
  // The token is copied into the lambda on the UI thread, so the worker does not touch the
  // settings record.
  run_in_worker([token = token()] { return ApiClient::sync_count(token); }, this,
                [this](const ResultRecord& result) {
                  // A closed dialog is hidden at once but deleted later by the event loop, so an
                  // answer can still reach a hidden one.
                  if (!isVisible()) return;
                  // ok is not consulted: a failed count reads 0/20.
                  info->setText(QStringLiteral("今日已同步 %1/%2 次")
                                    .arg(result_int(result, "count", 0))
                                    .arg(result_int(result, "total", 20)));
                });
}

void SyncDialog::_upload() {
  // The list is taken on the UI thread and then moved into the worker's lambda. Notes edited while
  // the upload runs are not part of it.
  nlohmann::ordered_json notes = master.repo().to_cloud_list();
  // With nothing to send, no request is made and the status line keeps its text.
  if (notes.empty()) {
    prompts().information(this, QStringLiteral("提示"), QStringLiteral("没有需要上传的笔记"));
    return;
  }
  info->setText(QStringLiteral("上传中…"));
  // The dialog may be deleted before the answer comes. The QPointer then reads as null, which
  // _done can test, whereas a captured this would dangle.
  run_in_worker([token = token(), notes = std::move(notes)] { return ApiClient::upload(token, notes); },
                &master,
                [app = &master, dialog = QPointer<SyncDialog>(this)](const ResultRecord& result) {
                  _done(*app, dialog, result, QStringLiteral("上传"));
                });
}

void SyncDialog::_download() {
  info->setText(QStringLiteral("下载中…"));
  // The main window is the context: a download that arrives after the dialog
  // closed is still merged.
  run_in_worker([token = token()] { return ApiClient::download(token); }, &master,
                [app = &master, dialog = QPointer<SyncDialog>(this)](const ResultRecord& result) {
                  _done(*app, dialog, result, QStringLiteral("下载"));
                });
}

// what is both the start of the message and the switch for the merge, so the callers must pass
// exactly the words compared here. A new transfer kind with another word would skip the merge.
void SyncDialog::_done(App& master, QPointer<SyncDialog> dialog, const ResultRecord& result,
                       const QString& what) {
  const bool open = dialog && dialog->isVisible();
  if (!is_true_like(result, "ok")) {
    // The service's own error text comes first; without one the line reads, for an upload, 上传失败.
    if (open) dialog->info->setText(result_error(result).value_or(what + QStringLiteral("失败")));
    return;
  }
  // result is const, so the lookup below cannot create a missing key; contains makes sure that it
  // exists.
  if (what == QStringLiteral("下载") && result.contains("notes")) {
    // A failing store write ends the merge without a message; the status
    // line then says nothing of success.
    bool merged = false;
    // merged is set last, so it stays false if either the store write or the refresh breaks off.
    run_action([&] {
      master.repo().upsert_from_cloud(result["notes"]);  // null or not a list: nothing to merge
      master.refresh();
      merged = true;
    });
    if (!merged) return;
  }
  // Tested anew instead of reusing open, which was taken before the merge.
  if (!dialog || !dialog->isVisible()) return;
  dialog->info->setText(what + QStringLiteral("成功"));
  // The success text stays only until the new count arrives, because _load_count writes to the
  // same label.
  dialog->_load_count();
}

void SyncDialog::_logout() {
  // The main window handles the logout first; close() then hides the dialog and schedules its
  // deletion.
  master.on_logout();
  close();
}

}  // namespace kwillo
