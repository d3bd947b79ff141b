/*
 * Lists the tags held in the settings record and lets the user add or remove them. load builds the
 * rows from that record. _add and _remove each fetch the current list, change their copy and pass
 * it to store, which writes it back and calls load again. The window keeps no tag list of its own,
 * so the rows follow the record.
 */
#include "ui/tag_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "app/window_util.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/note_format.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {

TagWindow::TagWindow(App& master) : QDialog(&master), master(master) {
  setObjectName(QStringLiteral("tag_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("标签管理"), 360, 420);

  auto* rows = tight(new QVBoxLayout(this));
  rows->addLayout(
      padded(text_label(QStringLiteral("标签管理"), QStringLiteral("tag_title"), ui_font(17, true)),
             {24, 20, 24, 8}, Qt::AlignLeft));

  list = transparent_scroll_area(QStringLiteral("tag_list"));
  list_column_ = scroll_column(list, QStringLiteral("tag_list_content"));
  // Stretch 1 gives the spare height to the list; the heading and the button keep theirs.
  rows->addLayout(padded(list, {16, 0, 16, 0}), 1);

  QPushButton* add =
      accent_button(QStringLiteral("＋ 新增标签"), QStringLiteral("add_tag_btn"), ui_font(12, true));
  add->setFixedHeight(38);
  rows->addLayout(padded(add, {24, 12, 24, 12}));
  connect(add, &QPushButton::clicked, this, [this] { run_action([this] { _add(); }); });

  load();
}

void TagWindow::load() {
  // The old rows go first, because load also runs after each change and would otherwise append a
  // second set.
  clear_layout(list_column_);
  for (const QString& tag : tag_list(master.settings())) {
    auto* row = new RoundedFrame(10, {"gray90", "gray17"});
    row->setObjectName(QStringLiteral("tag_row"));
    row->setProperty("tag", tag);
    auto* columns = tight(new QHBoxLayout(row));
    columns->addLayout(padded(elided_text_label(QStringLiteral("● ") + tag, QStringLiteral("tag_row_label"),
                                                ui_font(13), tag_color(tag)),
                              {12, 8, 12, 8}, Qt::AlignLeft),
                       1);
    // Only tags outside DEFAULT_TAGS get a delete button. _remove does not test this itself, so
    // another caller would have to.
    if (!DEFAULT_TAGS.contains(tag)) {
      QPushButton* remove = styled_button(QStringLiteral("删除"), QStringLiteral("remove_tag_btn"),
                                          {6, "transparent", DANGER, {"gray80", "gray30"}}, ui_font(11));
      remove->setFixedSize(56, 26);
      columns->addLayout(padded(remove, {8, 0, 8, 0}, Qt::AlignVCenter));
      // tag is captured by value, since the loop variable is gone by the time the button is
      // clicked.
      connect(remove, &QPushButton::clicked, this,
              [this, tag] { run_action([this, tag] { _remove(tag); }); });
    }
    list_column_->addLayout(padded(row, {0, 3, 0, 3}));
  }
}

void TagWindow::_add() {
  // A cancelled prompt returns no value; it becomes an empty name and ends below without a
  // message.
  const QString name = strip(
      prompts().input_text(this, QStringLiteral("新增标签"), QStringLiteral("标签名：")).value_or(QString()));
  if (name.isEmpty()) return;
  QStringList tags = tag_list(master.settings());
  // The comparison is exact and case-sensitive, so Work and work count as two tags.
  if (tags.contains(name)) {
    prompts().warning(this, QStringLiteral("提示"), QStringLiteral("标签已存在"));
    return;
  }
  tags.append(name);
  store(tags);
}

void TagWindow::_remove(const QString& tag) {
  // Declining leaves the settings untouched; No is the preset answer.
  if (!prompts().ask_yes_no(this, QStringLiteral("删除标签"),
                            QStringLiteral("删除「%1」标签？已有笔记的标签不变。").arg(tag),
                            DefaultAnswer::No))
    return;
  QStringList tags = tag_list(master.settings());
  // removeOne drops the first match and does nothing if the tag is no longer in the list.
  tags.removeOne(tag);
  store(tags);
}

void TagWindow::store(const QStringList& tags) {
  // The record has to change first: the save writes it out and load reads the tags back from it.
  set_tag_list(master.settings(), tags);
  save_settings(master.settings());
  load();
  master._build_tags();
}

}  // namespace kwillo
