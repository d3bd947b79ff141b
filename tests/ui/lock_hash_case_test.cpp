// A note locked with an upper-case hash (as a listing text may carry one)
// opens with its password everywhere the window checks one.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "store/codec.h"
#include "tests/ui/app_fixture.h"

namespace kwillo::test {
namespace {

class LockHashCaseTest : public AppFixture {};

TEST_F(LockHashCaseTest, UpperCaseHashOpensFromTheCardMenuAndUnlocksInTheEditor) {
  start();
  const qint64 id = add(QStringLiteral("大写"), QStringLiteral("工作"), false, sha256(QStringLiteral("pw")).toUpper());

  std::unique_ptr<QMenu> menu(app->build_card_menu(stored(id)));
  QAction* unlock = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == QStringLiteral("🔒 解锁查看")) unlock = a;
  }
  ASSERT_TRUE(unlock);
  prompts_.password(QStringLiteral("pw"));
  unlock->trigger();
  ASSERT_TRUE(app->editor_text);
  EXPECT_EQ(app->editing_id, id);

  prompts_.password(QStringLiteral("pw"));
  app->toggle_lock();
  EXPECT_FALSE(app->editing_locked_hash);
  EXPECT_EQ(prompts_.take().size(), 2u);  // the two password prompts, no error
}

}  // namespace
}  // namespace kwillo::test
