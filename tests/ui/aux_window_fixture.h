#pragma once

// What the tests of the trash, statistics and tag windows share.
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <vector>

#include "tests/ui/app_fixture.h"

namespace kwillo::test {

// Every widget named `name` in window, in the order they were built; widgets
// of a list that was rebuilt are gone first.
template <typename T = QWidget>
std::vector<T*> all_named(const QWidget* window, const char* name) {
  drop_deleted_widgets();
  std::vector<T*> out;
  for (T* w : window->findChildren<T*>(QString::fromLatin1(name))) out.push_back(w);
  return out;
}

inline QStringList label_texts(const QWidget* window, const char* name) {
  QStringList out;
  for (QLabel* label : all_named<QLabel>(window, name)) out << label->text();
  return out;
}

inline void click(QPushButton* button) {
  ASSERT_TRUE(button);
  QTest::mouseClick(button, Qt::LeftButton);
}

// The tag buttons of the main window as text, "*" after the highlighted one.
inline QStringList tag_bar(const AppAccess& internal) {
  QStringList out;
  for (QPushButton* b : internal.tag_buttons())
    out << b->text() + (b->property("selected").toBool() ? "*" : "");
  return out;
}

}  // namespace kwillo::test
