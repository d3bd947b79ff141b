// Construction, layout, shortcuts and closing of the main window.
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/window_util.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/note_card.h"
#include "ui/note_list_model.h"
#include "ui/note_list_view.h"
#include "ui/tag_bar.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {

// Builds the main window and connects its widgets to the actions of App. The constructor opens the
// store and loads the settings, builds both panes, fills the list and puts the placeholder into
// the right pane. Clicks, shortcuts, search changes and the two delayed start-up tasks run through
// run_action, so a store or settings error ends that one action and the window stays usable.
// Closing the window first asks the guard for unsaved changes.
App::App() : QWidget(nullptr) {
  setObjectName(QStringLiteral("main_window"));
  // The store first: a database that cannot be opened ends the construction.
  repo_ = std::make_unique<NoteRepo>();
  settings_ = load_settings();
  // The filter and the batch scheduler are set before refresh() below, which lists notes under
  // this filter.
  current_tag = ALL_TAGS;
  // With this as the timer's context object, Qt drops a batch still waiting when the window is
  // destroyed.
  schedule_batch = [this](std::function<void()> batch) { QTimer::singleShot(1, this, std::move(batch)); };

  // Before any widget exists, so that every widget takes the theme.
  apply_theme(appearance(settings_));

  setWindowTitle(APP_NAME);
  center_window(this, 920, 680);
  setMinimumSize(760, 520);

  // The order matters: refresh() needs the list that _build_ui creates, and the placeholder goes
  // into the layout of the right pane, which is also made there.
  _build_ui();
  refresh();
  _show_editor_placeholder();
  _bind_shortcuts();

  // Both timers wait for the event loop, so nothing here delays the window. The sync is started
  // second but fires first, at 300 ms against 500 ms.
  QTimer::singleShot(500, this, [this] { run_action([this] { _auto_check_update(); }); });
  QTimer::singleShot(300, this, [this] { run_action([this] { _auto_sync_from_cloud(); }); });
}

App::~App() = default;

void App::_build_ui() {
  auto* columns = tight(new QHBoxLayout(this));
  QWidget* left = _build_left_pane();
  columns->addLayout(padded(left, {16, 16, 0, 16}));

  right = new RoundedFrame(16, {"white", "gray16"});
  right->setObjectName(QStringLiteral("right_pane"));
  // This layout stays for the life of the pane; only its contents change. It must remain a
  // QVBoxLayout, because _build_editor casts right->layout() to that type without a check.
  tight(new QVBoxLayout(right));
  columns->addLayout(padded(right, {12, 16, 16, 16}), 1);

  // Comes after the left pane, since it writes to status_label and sync_btn, which are created
  // there.
  _update_account_ui();
}

// Returns the pane without a parent; the layout it is added to in _build_ui takes it into the
// window. The member pointers set here are plain pointers to widgets that the window owns through
// that tree.
QWidget* App::_build_left_pane() {
  auto* left = new QWidget;
  left->setObjectName(QStringLiteral("left_pane"));
  left->setFixedWidth(340);
  auto* rows = tight(new QVBoxLayout(left));

  // Row 0: title and account status; trash and settings.
  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("top_bar"));
  auto* top_row = tight(new QHBoxLayout(top));
  auto* titles = tight(new QVBoxLayout);
  title_label = new QLabel(APP_NAME);
  title_label->setObjectName(QStringLiteral("title_label"));
  title_label->setFont(ui_font(18, true));
  status_label = new QLabel;
  status_label->setObjectName(QStringLiteral("status_label"));
  // The user name comes from the service: shown as typed, never as markup.
  status_label->setTextFormat(Qt::PlainText);
  status_label->setFont(ui_font(10));
  set_text_color(status_label, "gray50");
  titles->addWidget(title_label, 0, Qt::AlignLeft);
  titles->addWidget(status_label, 0, Qt::AlignLeft);
  top_row->addLayout(titles, 1);
  trash_btn = icon_button(QStringLiteral("🗑"), QStringLiteral("trash_btn"));
  settings_btn = icon_button(QStringLiteral("⚙"), QStringLiteral("settings_btn"));
  top_row->addSpacing(3);
  top_row->addWidget(trash_btn, 0, Qt::AlignVCenter);
  top_row->addSpacing(3);
  top_row->addWidget(settings_btn, 0, Qt::AlignVCenter);
  rows->addWidget(top);
  rows->addSpacing(8);
  // Handlers are wrapped because an exception must not travel out of a slot through Qt's signal
  // dispatch.
  connect(trash_btn, &QPushButton::clicked, this, [this] { run_action([this] { open_trash(); }); });
  connect(settings_btn, &QPushButton::clicked, this, [this] { run_action([this] { open_settings(); }); });

  // Row 1: the search box.
  auto* search = new RoundedFrame(10, {"gray90", "gray17"});
  search->setObjectName(QStringLiteral("search_frame"));
  search_entry = new QLineEdit;
  search_entry->setObjectName(QStringLiteral("search_entry"));
  search_entry->setPlaceholderText(QStringLiteral("搜索笔记…"));
  search_entry->setFont(ui_font(13));
  search_entry->setFixedHeight(28);
  search_entry->setStyleSheet(bare_entry_style());
  // Every change of the text searches: typing, an input method's commit,
  // paste, cut, undo, clearing.
  connect(search_entry, &QLineEdit::textChanged, this, [this] { run_action([this] { _on_search(); }); });
  auto* search_row = new QHBoxLayout(search);
  search_row->setContentsMargins(12, 7, 12, 7);
  search_row->addWidget(search_entry);
  rows->addWidget(search);
  rows->addSpacing(8);

  // Row 2: the tag bar, scrolling sideways.
  tag_frame = transparent_scroll_area(QStringLiteral("tag_frame"), Qt::Horizontal);
  tag_frame->setFixedHeight(36);
  scroll_sideways_on_wheel(tag_frame);
  tag_row_ = new QWidget;
  tag_row_->setObjectName(QStringLiteral("tag_row"));
  tag_row_->setAutoFillBackground(false);
  auto* tag_layout = tight(new QHBoxLayout(tag_row_));
  tag_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The row gets its layout before it is handed to the scroll area; a layout added afterwards
  // would leave the row invisible.
  tag_frame->setWidget(tag_row_);
  rows->addWidget(tag_frame);
  rows->addSpacing(8);
  _build_tags();

  // Row 3: the note list, taking the spare height.
  list_frame = new NoteListView;
  list_frame->setObjectName(QStringLiteral("list_frame"));
  list_model_ = new NoteListModel(list_frame);
  list_frame->set_model(list_model_);
  list_frame->set_delegate(new NoteCardDelegate(list_frame));
  // Acts on the first paint only. The flag is set at once, so further paints that arrive before
  // the zero timer fires schedule nothing, and the loading itself runs from the event loop, not
  // inside the paint signal.
  connect(list_frame, &NoteListView::painted, this, [this] {
    if (list_painted_) return;
    list_painted_ = true;
    // Once the first cards are on the screen.
    QTimer::singleShot(0, this, [this] { run_action([this] { _on_list_painted(); }); });
  });
  connect(list_frame, &NoteListView::clicked, this, [this](const Note& n) {
    // Opening a note ends in refresh(), which rebuilds the list while the action is still running.
    // The action therefore works on its own copy and not on the reference that came with the
    // signal.
    const Note copy = n;
    run_action([&] { _on_card_click(copy); });
  });
  connect(list_frame, &NoteListView::menu_requested, this, [this](const QPoint& pos, const Note& n) {
    const Note copy = n;
    run_action([&] { _card_menu(pos, copy); });
  });
  empty_title_ = new QLabel(QStringLiteral("还没有笔记"));
  empty_title_->setObjectName(QStringLiteral("empty_title"));
  empty_title_->setFont(ui_font(16, true));
  set_text_color(empty_title_, "gray50");
  empty_hint_ = new QLabel(QStringLiteral("点右下角 ＋ 开始记录"));
  empty_hint_->setObjectName(QStringLiteral("empty_hint"));
  empty_hint_->setFont(ui_font(13));
  set_text_color(empty_hint_, "gray50");
  // The layout sits on the list's viewport, so the two texts take the place of the cards, starting
  // 80 pixels from the top.
  auto* empty_column = tight(new QVBoxLayout(list_frame->viewport()));
  empty_column->addSpacing(80);
  empty_column->addWidget(empty_title_, 0, Qt::AlignHCenter);
  empty_column->addSpacing(4);
  empty_column->addWidget(empty_hint_, 0, Qt::AlignHCenter);
  empty_column->addStretch(1);
  // Hidden from the start, so they cannot show over cards before the list is known to be empty.
  empty_title_->hide();
  empty_hint_->hide();
  rows->addWidget(list_frame, 1);

  // Row 4: sync and new note.
  rows->addSpacing(8);
  auto* bottom = new QWidget;
  bottom->setObjectName(QStringLiteral("bottom_bar"));
  auto* bottom_row = tight(new QHBoxLayout(bottom));
  // Created without a text: _update_account_ui supplies it according to the login state.
  sync_btn = accent_button(QString(), QStringLiteral("sync_btn"), ui_font(12, true));
  sync_btn->setFixedHeight(38);
  add_btn = accent_button(QStringLiteral("＋"), QStringLiteral("add_btn"), ui_font(18, true));
  add_btn->setFixedSize(52, 38);
  bottom_row->addWidget(sync_btn, 1);
  bottom_row->addSpacing(8);
  bottom_row->addWidget(add_btn);
  rows->addWidget(bottom);
  connect(sync_btn, &QPushButton::clicked, this, [this] { run_action([this] { _on_sync_click(); }); });
  connect(add_btn, &QPushButton::clicked, this, [this] { run_action([this] { new_note(); }); });

  return left;
}

void App::_bind_shortcuts() {
  // The inner lambda copies action, because bind's parameter is gone by the time the shortcut
  // fires.
  auto bind = [this](const QKeySequence& keys, auto action) {
    auto* shortcut = new QShortcut(keys, this);
    // Works wherever the focus is inside this window, the text box included. Ctrl+S without an
    // open editor does nothing, as save_note checks for that itself.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [action] { run_action(action); });
  };
  bind(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save_note(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { new_note(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { search_entry->setFocus(Qt::ShortcutFocusReason); });
}

bool App::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

// close() sends the close event to closeEvent below and returns false when it is ignored, that is,
// when the user chose to stay.
bool App::_on_close() { return close(); }

// Without unsaved changes the guard agrees without a question. Nothing is saved here: a Yes drops
// the edits, a No keeps the window and the editor as they are.
void App::closeEvent(QCloseEvent* event) {
  if (_unsaved_changes_allow(QStringLiteral("当前笔记有未保存的修改，确定退出？")))
    event->accept();
  else
    event->ignore();
}

}  // namespace kwillo
