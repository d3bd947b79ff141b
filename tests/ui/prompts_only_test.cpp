// Every dialog of the program goes through ui/prompts: no other source may
// open a message box, file dialog or input dialog of its own.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Scans raw text, so a mention in a comment or an #include counts as a use too.
TEST(PromptsOnly, NoDirectDialogsOutsidePrompts) {
  const QString root = QStringLiteral(KWILLO_SOURCE_DIR);
  // The word boundaries need the whole name: QMessageBox matches, QMessageBoxes does not.
  const QRegularExpression direct(QStringLiteral(R"(\bQ(MessageBox|FileDialog|InputDialog)\b)"));
  int files = 0;
  for (const char* folder : {"app", "ui", "cloud", "exchange", "store"}) {
    QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), {"*.h", "*.cpp", "*.inc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // Drops the root and its slash, so with root /src the path /src/ui/a.cpp becomes ui/a.cpp,
      // the form compared below.
      const QString name = path.mid(root.size() + 1);
      if (name == QLatin1String("ui/prompts.h") || name == QLatin1String("ui/prompts.cpp")) continue;
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
      ++files;
      const QString text = QString::fromUtf8(file.readAll());
      const auto match = direct.match(text);
      EXPECT_FALSE(match.hasMatch()) << name.toStdString() << " uses " << match.captured().toStdString()
                                     << " directly; go through prompts()";
    }
  }
  // Without this, a wrong root would find nothing to scan and the test would pass.
  EXPECT_GT(files, 0) << "no sources found under " << root.toStdString();
}

}  // namespace
