// The editor in the right pane: opening, saving, locking, deleting, the
// unsaved-changes guard and the editor menu.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/text_util.h"
#include "store/codec.h"
#include "store/lock_hash.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/layout_util.h"
#include "ui/password_dialog.h"
#include "ui/prompts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

// Fills the right pane with an editor or a placeholder and keeps track of what is unsaved.
// _show_editor asks about unsaved changes, clears the pane and sets the note's id and lock hash
// before _build_editor runs, because the widgets depend on both. The baseline fields hold text,
// tag and hash as opened or last saved, and dirty_ tells whether the present state differs from
// them. A lock set or removed stays in memory until save_note writes it with the text. A null
// editor_text means that no editor is open.
const QString LOCK_TEXT = QStringLiteral("🔒 锁定");
const QString UNLOCK_TEXT = QStringLiteral("🔓 解锁");

// The editor's text as the user typed it. toPlainText() would turn
// non-breaking spaces into blanks, changing the note on every save.
QString from_editor(QString raw) {
  // Qt's raw text marks a new paragraph with U+2029 and a line break inside one with U+2028. Both
  // become a newline, so "a", U+2029, "b" is stored as "a\nb".
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return raw;
}

// A missing hash and an empty one both mean unlocked; _update_dirty treats them as equal in the
// same way.
bool has_lock(const std::optional<QString>& hash) { return hash && !hash->isEmpty(); }

}  // namespace

void App::new_note() { _show_editor(std::nullopt); }

void App::open_note(const Note& note) {
  // The password is asked before _show_editor touches anything, so a cancelled or wrong entry
  // leaves the note now in the editor, with its unsaved changes, as it was. locked() must imply
  // that locked_hash has a value, since it is dereferenced below.
  if (note.locked()) {
    const std::optional<QString> password = _ask_password(QStringLiteral("请输入密码解锁"));
    if (!password) return;
    if (!lock_hash_matches(*password, *note.locked_hash)) {
      prompts().error(this, QStringLiteral("错误"), QStringLiteral("密码错误"));
      return;
    }
  }
  _show_editor(note);
}

std::optional<QString> App::_ask_password(const QString& prompt) {
  return prompt_password(this, QStringLiteral("解锁"), prompt);
}

// True means the caller may drop the editor's contents. It saves nothing, and No is the default
// answer, so a hasty Enter keeps the text.
bool App::_unsaved_changes_allow(const QString& question) {
  if (!dirty_ || !editor_text) return true;
  return prompts().ask_yes_no(this, APP_NAME, question, DefaultAnswer::No);
}

void App::_show_editor(const std::optional<Note>& note) {
  if (!_unsaved_changes_allow(QStringLiteral("当前笔记有未保存的修改，确定放弃？"))) return;
  _clear_right();
  editing_id_ = note ? std::optional<qint64>(note->id) : std::nullopt;
  editing_locked_hash = note ? note->locked_hash : std::nullopt;
  _build_editor(note);
  refresh();
}

void App::_build_editor(const std::optional<Note>& note) {
  const QStringList tags = tag_list(settings_);
  // With the tags A, B, C, a note tagged B opens with B, while a new note or one whose tag is no
  // longer listed gets C, the last. The baseline is taken from tag_var later, so this substitution
  // alone does not count as a change.
  if (note && tags.contains(note->tag))
    tag_var = note->tag;
  else
    tag_var = tags.isEmpty() ? FALLBACK_TAG : tags.last();

  auto* pane = static_cast<QVBoxLayout*>(right->layout());

  // Row 0: tag and lock.
  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("editor_top_bar"));
  auto* top_row = tight(new QHBoxLayout(top));
  top_row->setContentsMargins(20, 20, 20, 12);
  tag_combo = new ChevronComboBox;
  tag_combo->setObjectName(QStringLiteral("tag_combo"));
  tag_combo->setEditable(false);
  tag_combo->setFont(ui_font(12));
  tag_combo->setFixedHeight(34);
  tag_combo->setStyleSheet(combo_style(10));
  // Sized by the pane, not by its longest entry: a tag of a few hundred
  // characters would otherwise widen the whole window past the screen.
  tag_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  tag_combo->setMinimumContentsLength(6);
  tag_combo->addItems(tags);
  // With an empty tag list there is nothing to pick, and the fallback shows.
  tag_combo->setPlaceholderText(FALLBACK_TAG);
  // A tag missing from the list, as when the list is empty, gives index -1: no entry is selected
  // and the placeholder text shows.
  tag_combo->setCurrentIndex(int(tags.indexOf(tag_var)));
  // Connected only after the box is filled; otherwise addItems and setCurrentIndex would run the
  // handler while the baseline still belongs to the previous note.
  connect(tag_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    // An empty text means that no entry is selected, and the last tag is kept.
    if (text.isEmpty()) return;
    tag_var = text;
    _update_dirty();
  });
  lock_btn = grey_button(has_lock(editing_locked_hash) ? UNLOCK_TEXT : LOCK_TEXT, QStringLiteral("lock_btn"),
                         {"gray20", "gray80"});
  lock_btn->setFixedSize(82, 34);
  connect(lock_btn, &QPushButton::clicked, this, [this] { run_action([this] { toggle_lock(); }); });
  top_row->addWidget(tag_combo, 1);
  top_row->addSpacing(10);
  top_row->addWidget(lock_btn);
  pane->addWidget(top);

  // Row 1: the body.
  auto* box = new QPlainTextEdit;
  editor_text = box;
  box->setObjectName(QStringLiteral("editor_text"));
  box->setFont(ui_font(14));
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setStyleSheet(textbox_style(10));
  box->setFrameShape(QFrame::NoFrame);
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(box, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (editor_text) _editor_menu(editor_text->mapToGlobal(pos));
  });
  auto* body_row = new QWidget;
  body_row->setObjectName(QStringLiteral("editor_body"));
  auto* body_layout = tight(new QHBoxLayout(body_row));
  body_layout->setContentsMargins(20, 0, 20, 0);
  body_layout->addWidget(box);
  pane->addWidget(body_row, 1);

  // Row 2: delete (saved notes only), count, save.
  auto* bottom = new QWidget;
  bottom->setObjectName(QStringLiteral("editor_bottom_bar"));
  auto* bottom_row = tight(new QHBoxLayout(bottom));
  bottom_row->setContentsMargins(20, 16, 20, 16);
  if (editing_id_) {
    delete_btn = grey_button(QStringLiteral("删除"), QStringLiteral("delete_btn"), DANGER);
    delete_btn->setFixedSize(80, 38);
    connect(delete_btn, &QPushButton::clicked, this, [this] { run_action([this] { delete_current(); }); });
    bottom_row->addWidget(delete_btn);
    bottom_row->addSpacing(6);
  }
  char_count_label = new QLabel;
  char_count_label->setObjectName(QStringLiteral("char_count_label"));
  char_count_label->setFont(ui_font(10));
  char_count_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  set_text_color(char_count_label, "gray50");
  bottom_row->addLayout(padded(char_count_label, {12, 0, 12, 0}), 1);
  save_btn = accent_button(QStringLiteral("保存"), QStringLiteral("save_btn"), ui_font(13, true));
  save_btn->setFixedSize(110, 38);
  connect(save_btn, &QPushButton::clicked, this, [this] { run_action([this] { save_note(); }); });
  bottom_row->addWidget(save_btn);
  pane->addWidget(bottom);

  if (note && !note->content.isEmpty()) {
    box->setPlainText(note->content);
    // Open at the start: the first lines are what the user wrote first.
    box->moveCursor(QTextCursor::Start);
  }
  // Read back from the text box and not taken from note->content, because the box may normalise
  // the text: "a\r\nb" comes back as "a\nb", which must not count as an edit.
  baseline_text_ = editor_content();
  baseline_tag_ = tag_var;
  baseline_locked_hash_ = editing_locked_hash;
  dirty_ = false;
  // Every real change of the text, whether typed, cut, pasted, undone or
  // deleted; moving the cursor or a shortcut changes nothing.
  connect(box->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (removed != 0 || added != 0) _on_editor_change();
  });
}

QString App::editor_content() const {
  return editor_text ? from_editor(editor_text->document()->toRawText()) : QString();
}

void App::_on_editor_change() {
  if (!editor_text) return;
  _update_dirty();
  // Counts code points of the stripped text, not QChars: an emoji such as U+1F600 takes two QChars
  // but counts as 1.
  if (char_count_label)
    char_count_label->setText(QString::number(code_point_count(strip(editor_content()))) +
                              QStringLiteral(" 字"));
}

// Compares with the baseline instead of just noting that something happened, so typing a letter
// and deleting it again makes the note clean once more.
void App::_update_dirty() {
  if (!editor_text) {
    dirty_ = false;
    return;
  }
  // A lock set or removed is a change to save, like an edit of the text.
  dirty_ = editor_content() != baseline_text_ || tag_var != baseline_tag_ ||
           editing_locked_hash.value_or(QString()) != baseline_locked_hash_.value_or(QString());
}

void App::save_note() {
  if (!editor_text) return;
  const QString body = strip(editor_content());
  if (body.isEmpty()) {
    prompts().warning(this, APP_NAME, QStringLiteral("内容不能为空"));
    return;
  }
  const QString tag = tag_var;
  // If the store throws, the lines below are not reached: the baseline and dirty_ stay as they
  // were, and the edits still count as unsaved. After a first save editing_id_ holds the new id,
  // so the next save updates that note and does not insert a second one.
  if (editing_id_)
    repo_->update(*editing_id_, body, tag, editing_locked_hash);
  else
    editing_id_ = repo_->insert(body, tag, editing_locked_hash);
  // The store gets the stripped body, but the baseline takes the text as it stands in the box.
  // With " abc" in the editor, "abc" is stored and " abc" becomes the baseline; using the stripped
  // text would leave the note dirty right after saving.
  baseline_text_ = editor_content();
  baseline_tag_ = tag;
  baseline_locked_hash_ = editing_locked_hash;
  // Cleared before refresh(), so a failure while listing does not mark a stored note as unsaved.
  dirty_ = false;
  refresh();
}

void App::toggle_lock() {
  if (!editor_text) return;
  if (has_lock(editing_locked_hash)) {
    const std::optional<QString> password = _ask_password(QStringLiteral("输入当前密码解锁"));
    // Cancelling ends quietly, whereas an empty password here falls through to the error message.
    // When a lock is being set, an empty password counts as cancelling.
    if (!password) return;
    if (!password->isEmpty() && lock_hash_matches(*password, *editing_locked_hash)) {
      editing_locked_hash.reset();
      if (lock_btn) lock_btn->setText(LOCK_TEXT);
    } else {
      prompts().error(this, QStringLiteral("错误"), QStringLiteral("密码错误"));
    }
  } else {
    const std::optional<QString> password = _ask_password(QStringLiteral("设置锁定密码（留空取消）"));
    if (!password || password->isEmpty()) return;
    // Only the hash is kept, not the password. _update_dirty below then marks the note as changed,
    // so that leaving without a save brings up the question.
    editing_locked_hash = sha256(*password);
    if (lock_btn) lock_btn->setText(UNLOCK_TEXT);
  }
  _update_dirty();
}

void App::delete_current() {
  // A new note that was never saved has no id and nothing to delete in the store.
  if (!editing_id_) return;
  if (!prompts().ask_yes_no(this, QStringLiteral("删除笔记"),
                            QStringLiteral("确定删除这条笔记？删除后可到回收站恢复。"), DefaultAnswer::No))
    return;
  // The deletion comes first: if it throws, the editor stays open with its text. The
  // unsaved-changes guard is not asked, since the placeholder resets dirty_ after the user has
  // agreed to delete.
  repo_->delete_note(*editing_id_);
  refresh();
  _show_editor_placeholder();
}

void App::_clear_right() {
  // Runs inside handlers of the pane's own buttons: hide now, delete later.
  clear_layout(right->layout());
}

void App::_show_editor_placeholder() {
  _clear_right();
  editing_id_.reset();
  editing_locked_hash.reset();
  // Set to null by hand, because the old widgets are only hidden so far and their QPointers would
  // stay valid until the deferred deletion. Until then save_note and the menu actions would still
  // work on the old text box.
  editor_text = nullptr;
  char_count_label = nullptr;
  tag_combo = nullptr;
  lock_btn = nullptr;
  delete_btn = nullptr;
  save_btn = nullptr;
  dirty_ = false;

  auto* label = new QLabel(QStringLiteral("选择左侧笔记查看\n或点 ＋ 新建"));
  label->setObjectName(QStringLiteral("editor_placeholder"));
  label->setFont(ui_font(14));
  label->setAlignment(Qt::AlignCenter);
  set_text_color(label, "gray50");
  right->layout()->addWidget(label);
}

// ---- editor menu

QMenu* App::build_editor_menu() {
  QMenu* menu = themed_menu(this, QStringLiteral("editor_menu"));
  // These actions skip run_action: they touch only the text box and the clipboard, not the store
  // or the settings.
  auto add = [this, menu](const QString& text, void (App::*action)()) {
    QAction* a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, action] { (this->*action)(); });
  };
  add(QStringLiteral("剪切"), &App::_editor_cut);
  add(QStringLiteral("复制"), &App::_editor_copy);
  add(QStringLiteral("粘贴"), &App::_editor_paste);
  menu->addSeparator();
  add(QStringLiteral("全选"), &App::_select_all);
  return menu;
}

void App::_editor_menu(const QPoint& global_pos) {
  QMenu* menu = build_editor_menu();
  // popup() returns while the menu is still open, so the menu cannot be deleted here; the
  // attribute removes it once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global_pos);
}

void App::_editor_copy() {
  if (!editor_text) return;
  const QTextCursor cursor = editor_text->textCursor();
  // Without a selection the whole text is copied. selectedText() uses the same paragraph
  // separators as the raw text, hence from_editor.
  const QString text = cursor.hasSelection() ? from_editor(cursor.selectedText()) : editor_content();
  if (text.isEmpty()) return;
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

void App::_editor_cut() {
  if (!editor_text) return;
  QTextCursor cursor = editor_text->textCursor();
  // Unlike copying, cutting without a selection does nothing, so the whole note cannot vanish by
  // mistake.
  if (!cursor.hasSelection()) return;
  const QString text = from_editor(cursor.selectedText());
  if (text.isEmpty()) return;
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
  cursor.removeSelectedText();  // reaches _on_editor_change as a change of the text
  editor_text->setTextCursor(cursor);
}

void App::_editor_paste() {
  if (!editor_text) return;
  // Takes plain text only; a clipboard without text, such as an image, gives an empty string and
  // changes nothing.
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  QTextCursor cursor = editor_text->textCursor();
  cursor.insertText(text);  // replaces the selection
  // textCursor() returned a copy, so the caret in the box follows only when the cursor is set
  // back.
  editor_text->setTextCursor(cursor);
}

void App::_select_all() {
  if (!editor_text) return;
  QTextCursor cursor = editor_text->textCursor();
  // The first move takes position and anchor to the start; the second keeps the anchor there and
  // moves only the position, which selects everything between.
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  editor_text->setTextCursor(cursor);
  editor_text->setFocus(Qt::OtherFocusReason);
}

}  // namespace kwillo
