/*
 * Shows the deleted notes as cards and restores or permanently deletes them, singly or together.
 * The constructor builds the heading and the scroll area once, then load() fills the column from
 * the repository. Each button reaches its handler through run_action; the handler changes the
 * repository first and then calls load(), so the cards are redrawn from stored data and not edited
 * in place. The two restoring handlers refresh the main window as well.
 */
#include "ui/trash_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/text_util.h"
#include "app/window_util.h"
#include "store/note_repo.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

// Counted in code points, not in QString's UTF-16 units: an emoji stored as a surrogate pair uses
// up one of the 40, not two.
constexpr qsizetype kTrashTextLength = 40;

// A trashed note in one line: the lock text for a locked note, never its
// body; otherwise the body's first 40 code points, line feeds as blanks.
QString trash_text(const Note& note) {
  if (note.locked()) return QStringLiteral("🔒 内容已锁定");
  // The replacement works on a copy, so the note itself keeps its line feeds; "a\nb" is shown as
  // "a b".
  QString body = note.content;
  body.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return left_code_points(body, kTrashTextLength);
}

}  // namespace

TrashWindow::TrashWindow(App& master, NoteRepo& repo) : QDialog(&master), master(master), repo(repo) {
  setObjectName(QStringLiteral("trash_window"));
  // Qt deletes the window once it is closed, so it must be created with new and not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("回收站"), 420, 540);

  auto* rows = tight(new QVBoxLayout(this));

  // Row 0: the heading and the two actions on the whole trash.
  auto* heading = new QWidget;
  heading->setObjectName(QStringLiteral("trash_heading"));
  auto* heading_row = tight(new QHBoxLayout(heading));
  heading_row->addWidget(
      text_label(QStringLiteral("回收站"), QStringLiteral("trash_title"), ui_font(17, true)), 1,
      Qt::AlignLeft | Qt::AlignVCenter);
  QPushButton* restore_all =
      accent_button(QStringLiteral("全部恢复"), QStringLiteral("restore_all_btn"), ui_font(11), 8);
  restore_all->setFixedSize(80, 32);
  QPushButton* empty = danger_button(QStringLiteral("清空"), QStringLiteral("empty_btn"), ui_font(11), 8);
  empty->setFixedSize(60, 32);
  heading_row->addSpacing(4);
  heading_row->addWidget(restore_all);
  heading_row->addSpacing(4);
  heading_row->addWidget(empty);
  rows->addLayout(padded(heading, {20, 20, 20, 8}));
  connect(restore_all, &QPushButton::clicked, this, [this] { run_action([this] { _restore_all(); }); });
  connect(empty, &QPushButton::clicked, this, [this] { run_action([this] { _empty(); }); });

  // Row 2 (row 1 stays empty): the cards, taking the spare height.
  list = transparent_scroll_area(QStringLiteral("trash_list"));
  list_column_ = scroll_column(list, QStringLiteral("trash_list_content"));
  rows->addLayout(padded(list, {12, 8, 12, 8}), 1);

  // Comes last because load() writes into list_column_, which is null until the scroll column
  // exists.
  load();
}

void TrashWindow::load() {
  // Read first: when the store fails, the list stays as last drawn.
  const std::vector<Note> notes = repo.get_deleted();
  clear_layout(list_column_);
  if (notes.empty()) {
    QLabel* label =
        text_label(QStringLiteral("回收站是空的"), QStringLiteral("trash_empty"), ui_font(14), "gray50");
    list_column_->addLayout(padded(label, {0, 60, 0, 60}, Qt::AlignHCenter));
    return;
  }
  // The column has no spacing of its own: 4 below one card and 4 above the next leave 8 between
  // them.
  for (const Note& note : notes) list_column_->addLayout(padded(card(note), {0, 4, 0, 4}));
}

// The frame starts without a parent; it gets one when load() adds it to the column.
QWidget* TrashWindow::card(const Note& note) {
  auto* frame = new RoundedFrame(12, theme::frame_bg());
  frame->setObjectName(QStringLiteral("trash_card"));
  frame->setProperty("note_id", note.id);
  auto* columns = tight(new QHBoxLayout(frame));

  // A line longer than the card ends at the buttons, which keep their place.
  auto* text = new ElidedLabel(trash_text(note));
  text->setObjectName(QStringLiteral("trash_card_text"));
  text->setFont(ui_font(13));
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->addLayout(padded(text, {12, 10, 12, 10}), 1);

  QPushButton* restore = accent_button(QStringLiteral("恢复"), QStringLiteral("restore_btn"), ui_font(11), 8);
  restore->setFixedSize(56, 28);
  columns->addLayout(padded(restore, {4, 0, 4, 0}, Qt::AlignVCenter));
  QPushButton* remove =
      danger_button(QStringLiteral("彻底删除"), QStringLiteral("permanent_delete_btn"), ui_font(11), 8);
  remove->setFixedSize(76, 28);
  columns->addLayout(padded(remove, {0, 0, 8, 0}, Qt::AlignVCenter));

  // The click handlers outlive the note, a reference into load()'s local vector, so they capture a
  // copy of the id.
  const qint64 id = note.id;
  connect(restore, &QPushButton::clicked, this, [this, id] { run_action([this, id] { _restore(id); }); });
  connect(remove, &QPushButton::clicked, this, [this, id] { run_action([this, id] { _delete(id); }); });
  return frame;
}

// If the repository call throws, neither the list nor the main window is redrawn.
void TrashWindow::_restore(qint64 id) {
  repo.restore(id);
  load();
  master.refresh();
}

void TrashWindow::_restore_all() {
  repo.restore_all();
  load();
  master.refresh();
}

// Only this window is redrawn; master.refresh() is left to the handlers that bring notes back.
void TrashWindow::_delete(qint64 id) {
  repo.permanent_delete(id);
  load();
}

// Without a yes, this returns before the store is touched; No is the preselected answer.
void TrashWindow::_empty() {
  if (!prompts().ask_yes_no(this, QStringLiteral("清空回收站"),
                            QStringLiteral("彻底删除所有笔记？此操作不可恢复！"), DefaultAnswer::No))
    return;
  repo.empty_trash();
  load();
}

}  // namespace kwillo
