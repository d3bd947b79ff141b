// The note list, its cards and their menu, the tag bar and the search.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/constants.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/note_card.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

constexpr size_t kBatch = 30;

}  // namespace

void App::refresh() {
  // Read first: when the store fails, the list keeps what it showed.
  auto notes = std::make_shared<const std::vector<Note>>(repo_->get_all(search_text, current_tag));
  ++_render_token;
  _clear_list();
  if (notes->empty()) {
    _show_empty_list();
    return;
  }
  _render_batch(std::move(notes), 0, _render_token);
}

void App::_render_batch(std::shared_ptr<const std::vector<Note>> notes, size_t start, int token) {
  if (token != _render_token) return;  // a newer rebuild has begun
  const size_t end = std::min(start + kBatch, notes->size());
  for (size_t i = start; i < end; ++i) _add_card((*notes)[i]);
  if (start + kBatch < notes->size())
    schedule_batch([this, notes = std::move(notes), next = start + kBatch, token]() mutable {
      _render_batch(std::move(notes), next, token);
    });
}

void App::_clear_list() {
  auto* layout = static_cast<QVBoxLayout*>(list_host_->layout());
  layout->removeWidget(list_stack_);
  list_stack_->dispose();
  list_stack_ = new CardStack(list_host_);
  layout->insertWidget(0, list_stack_);
  list_stack_->show();
}

void App::_show_empty_list() {
  auto* title = new QLabel(QStringLiteral("还没有笔记"));
  title->setObjectName(QStringLiteral("empty_title"));
  title->setFont(ui_font(16, true));
  set_text_color(title, "gray50");
  auto* hint = new QLabel(QStringLiteral("点右下角 ＋ 开始记录"));
  hint->setObjectName(QStringLiteral("empty_hint"));
  hint->setFont(ui_font(13));
  set_text_color(hint, "gray50");
  list_stack_->add(title, {0, 80, 0, 4}, Qt::AlignHCenter);
  list_stack_->add(hint, {0, 0, 0, 0}, Qt::AlignHCenter);
}

void App::_add_card(const Note& note) {
  auto* card = new NoteCard(note, editing_id_ && *editing_id_ == note.id);
  connect(card, &NoteCard::clicked, this, [this](const Note& n) {
    const Note copy = n;
    run_action([&] { _on_card_click(copy); });
  });
  connect(card, &NoteCard::menu_requested, this, [this](const QPoint& pos, const Note& n) {
    const Note copy = n;
    run_action([&] { _card_menu(pos, copy); });
  });
  list_stack_->add(card, {0, 4, 0, 4});
}

std::vector<QWidget*> App::list_items() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < list_stack_->count(); ++i) out.push_back(list_stack_->at(i));
  return out;
}

std::vector<NoteCard*> App::cards() const {
  std::vector<NoteCard*> out;
  for (QWidget* item : list_items())
    if (auto* card = qobject_cast<NoteCard*>(item)) out.push_back(card);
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
  for (const QString& tag : tags) {
    auto* b = new QPushButton(tag, tag_row_);
    b->setObjectName(QStringLiteral("tag_btn"));
    b->setFont(font);
    b->setFixedSize(std::max(48, metrics.horizontalAdvance(tag) + 28), 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(tag == current_tag ? chosen : other);
    b->setProperty("selected", tag == current_tag);
    connect(b, &QPushButton::clicked, this, [this, tag] { run_action([this, tag] { _select_tag(tag); }); });
    layout->addWidget(b, 0, Qt::AlignVCenter);
    layout->addSpacing(6);
    tag_buttons_.push_back(b);
  }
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
