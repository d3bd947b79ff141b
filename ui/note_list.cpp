// The note list, its cards and their menu, the tag bar and the search.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/constants.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/note_card.h"
#include "ui/note_list_model.h"
#include "ui/note_list_view.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {

void App::refresh() {
  // Read first: when the store fails, the list keeps what it showed.
  NoteFeed feed = list_painted_ ? NoteFeed::read(*repo_, search_text, current_tag)
                                : NoteFeed::first(*repo_, FIRST_BATCH, search_text, current_tag);
  ++_render_token;
  // Under the same filter (a note opened, saved, pinned, locked, deleted)
  // the list keeps its place; a new search text or tag starts at the top.
  const std::pair<QString, QString> filter(search_text, current_tag);
  std::optional<NoteListView::Place> place;
  if (shown_filter_ == filter) place = list_frame->place();
  shown_filter_ = filter;

  size_t rows = FIRST_BATCH;
  if (place) rows = std::max(rows, size_t(place->rows_needed() + list_frame->rows_per_page()));
  list_model_->reset(std::move(feed), rows, editing_id_);
  if (place)
    list_frame->restore(*place);
  else
    list_frame->scroll_to_top();
  if (list_model_->rowCount() == 0) {
    _show_empty_list();
    return;
  }
  empty_title_->hide();
  empty_hint_->hide();
  if (!list_model_->all_shown())
    schedule_batch([this, next = size_t(list_model_->rowCount()), token = _render_token] {
      _render_batch(next, token);
    });
}

void App::_render_batch(size_t start, int token) {
  if (token != _render_token) return;  // a newer rebuild has begun
  const size_t target = start + LATER_BATCH;
  const size_t rows = size_t(list_model_->rowCount());
  const size_t shown = list_model_->show_more(target > rows ? target - rows : 0);
  if (!list_model_->all_shown()) schedule_batch([this, shown, token] { _render_batch(shown, token); });
}

void App::_on_list_painted() {
  repo_->load_listing();
  // The rest of a list that showed only its first cards; its place is kept.
  if (list_model_->partial()) refresh();
}

void App::_show_empty_list() {
  empty_title_->show();
  empty_hint_->show();
}

std::vector<QWidget*> App::list_items() const { return {empty_title_, empty_hint_}; }

std::vector<NoteCard> App::cards() const {
  std::vector<NoteCard> out;
  const int width = list_frame->viewport()->width();
  for (int row = 0; row < list_model_->rowCount(); ++row)
    out.emplace_back(list_model_->note(row), list_model_->is_selected(row), width);
  return out;
}

void App::_on_card_click(const Note& note) { open_note(note); }

QMenu* App::build_card_menu(const Note& note) {
  QMenu* menu = themed_menu(this, QStringLiteral("card_menu"));
  auto add = [this, menu](const QString& text, auto action) {
    QAction* a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [action] { run_action(action); });
  };
  if (note.locked()) {
    add(QStringLiteral("🔒 解锁查看"), [this, note] { open_note(note); });
  } else {
    add(QStringLiteral("打开"), [this, note] { open_note(note); });
    add(QStringLiteral("复制内容"), [this, note] { _copy(note); });
    add(QStringLiteral("导出"), [this, note] { _export_note(note); });
  }
  add(note.pinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶"),
      [this, id = note.id] { _toggle_pin(id); });
  menu->addSeparator();
  add(QStringLiteral("删除"), [this, id = note.id] { _delete(id); });
  return menu;
}

void App::_card_menu(const QPoint& global_pos, const Note& note) {
  QMenu* menu = build_card_menu(note);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global_pos);
}

void App::_copy(const Note& note) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(note.content);
}

void App::_toggle_pin(qint64 id) {
  repo_->toggle_pin(id);
  refresh();
}

void App::_delete(qint64 id) {
  if (!prompts().ask_yes_no(this, QStringLiteral("删除笔记"),
                            QStringLiteral("确定删除这条笔记？删除后可到回收站恢复。"), DefaultAnswer::No))
    return;
  repo_->delete_note(id);
  refresh();
  if (editing_id_ && *editing_id_ == id) _show_editor_placeholder();
}

void App::_build_tags() {
  // Rebuilding shrinks the row for a moment: hold the bar where it stands.
  const int scrolled = tag_frame->horizontalScrollBar()->value();
  // A tag button's own click may be what rebuilds the bar: delete later.
  for (QPushButton* b : tag_buttons_) {
    b->hide();
    b->deleteLater();
  }
  tag_buttons_.clear();
  auto* layout = static_cast<QHBoxLayout*>(tag_row_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) delete item;

  QStringList tags = tag_list(settings_);
  tags.prepend(ALL_TAGS);
  const QFont font = ui_font(12);
  const QFontMetrics metrics(font);
  const QString chosen = button_style({14, PRIMARY, "white", PRIMARY_HOVER});
  const QString other = button_style({14, {"gray85", "gray20"}, {"gray30", "gray70"}, {"gray80", "gray25"}});
  QPushButton* chosen_button = nullptr;
  for (const QString& tag : tags) {
    // "&&": a tag's "&" is shown as is and makes no keyboard shortcut.
    auto* b = new QPushButton(QString(tag).replace(QLatin1Char('&'), QLatin1String("&&")), tag_row_);
    b->setObjectName(QStringLiteral("tag_btn"));
    b->setFont(font);
    b->setFixedSize(std::max(48, metrics.horizontalAdvance(tag) + 28), 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(tag == current_tag ? chosen : other);
    b->setProperty("selected", tag == current_tag);
    b->setProperty("tag", tag);
    connect(b, &QPushButton::clicked, this, [this, tag] { run_action([this, tag] { _select_tag(tag); }); });
    layout->addWidget(b, 0, Qt::AlignVCenter);
    layout->addSpacing(6);
    // Shown now, not on the next pass of the loop, so the row lays out now.
    b->show();
    tag_buttons_.push_back(b);
    if (tag == current_tag && !chosen_button) chosen_button = b;
  }
  // Lay the row out now (the bar's range follows), so that the chosen
  // button can be brought into view.
  layout->activate();
  QEvent relayout(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(tag_frame, &relayout);
  tag_frame->horizontalScrollBar()->setValue(scrolled);
  if (chosen_button) tag_frame->ensureWidgetVisible(chosen_button, 6, 0);
}

std::vector<QPushButton*> App::tag_buttons() const { return tag_buttons_; }

void App::_select_tag(const QString& tag) {
  current_tag = tag;
  _build_tags();
  refresh();
}

void App::_on_search() {
  search_text = search_entry->text();
  refresh();
}

}  // namespace kwillo
