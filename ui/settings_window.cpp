#include "ui/settings_window.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/constants.h"
#include "app/restart.h"
#include "app/settings.h"
#include "app/window_util.h"
#include "ui/action_guard.h"
#include "ui/app.h"
#include "ui/export_flow.h"
#include "ui/layout_util.h"
#include "ui/prompts.h"
#include "ui/stats_window.h"
#include "ui/tag_window.h"
#include "ui/theme.h"
#include "ui/update_prompts.h"
#include "ui/widgets.h"

namespace kwillo {
namespace {

// The item texts begin with an emoji: the emoji font right after the text
// fonts, so that the symbol comes in colour and at the text's size.
QFont item_font() {
  QFont font = ui_font(13);
  font.setFamilies(font.families() + emoji_font(13).families());
  return font;
}

}  // namespace

SettingsWindow::SettingsWindow(App& master) : QDialog(&master), master(master) {
  setObjectName(QStringLiteral("settings_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setup_secondary_window(this, &master, QStringLiteral("设置"), 380, 560);

  auto* rows = tight(new QVBoxLayout(this));
  auto* heading = new QLabel(QStringLiteral("设置"));
  heading->setObjectName(QStringLiteral("settings_title"));
  heading->setFont(ui_font(17, true));
  rows->addLayout(padded(heading, {24, 20, 24, 12}, Qt::AlignLeft));

  auto add = [rows](QPushButton* b) { rows->addLayout(padded(b, {24, 4, 24, 4})); };
  add(item(QStringLiteral("🏷 标签管理"), QStringLiteral("tags_item"), &SettingsWindow::_tags));
  add(item(QStringLiteral("📊 数据统计"), QStringLiteral("stats_item"), &SettingsWindow::_stats));
  add(item(QStringLiteral("🌓 深浅色切换"), QStringLiteral("appearance_item"),
           &SettingsWindow::_toggle_appearance));
  add(item(QStringLiteral("🔄 检查更新"), QStringLiteral("update_item"), &SettingsWindow::_check_update));
  add(item(QStringLiteral("📤 导出全部笔记"), QStringLiteral("export_item"), &SettingsWindow::_export));
  add(item(QStringLiteral("📥 导入笔记"), QStringLiteral("import_item"), &SettingsWindow::_import));

  auto* version = new QLabel(APP_NAME + QStringLiteral(" v") + APP_VERSION);
  version->setObjectName(QStringLiteral("version_label"));
  version->setFont(ui_font(10));
  set_text_color(version, "gray50");
  rows->addLayout(padded(version, {0, 20, 0, 20}, Qt::AlignHCenter));
  // No row takes the spare height: it stays below the version line.
  rows->addStretch(1);
}

QPushButton* SettingsWindow::item(const QString& text, const QString& name,
                                  void (SettingsWindow::*command)()) {
  QPushButton* b = styled_button(
      text, name, {10, {"gray90", "gray17"}, {"gray20", "gray80"}, {"gray85", "gray25"}}, item_font());
  // The text sits at the left edge; the width comes from the stretching.
  b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { text-align: left; padding-left: 16px; }"));
  b->setFixedHeight(44);
  b->setParent(this);
  connect(b, &QPushButton::clicked, this,
          [this, command] { run_action([this, command] { (this->*command)(); }); });
  return b;
}

void SettingsWindow::_tags() { (new TagWindow(master))->show(); }

void SettingsWindow::_stats() { (new StatsWindow(master, master.repo()))->show(); }

void SettingsWindow::_toggle_appearance() {
  SettingsRecord& settings = master.settings();
  // Absent reads as "light"; every value but "light" switches to "light".
  const auto current = settings.find("appearance");
  const bool light = current == settings.end() || (current->is_string() && *current == "light");
  settings["appearance"] = light ? "dark" : "light";
  save_settings(settings);  // a failure ends the switch here: no box, no restart
  prompts().information(this, QStringLiteral("提示"), QStringLiteral("已切换，程序将重启生效"));
  // The main window outlives this one; the failure box goes to whichever is left.
  QTimer::singleShot(250, &master, [window = QPointer<QWidget>(this), app = &master] {
    if (restart_app()) return;
    prompts().error(window ? window.data() : app, QStringLiteral("重启失败"),
                    QStringLiteral("无法自动重启，请手动重新打开程序"));
  });
}

void SettingsWindow::_check_update() { check_update_manually(this); }

void SettingsWindow::_export() { export_notes(this, master.repo().get_all()); }

void SettingsWindow::_import() { import_notes(this, master); }

}  // namespace kwillo
