#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kwillo {

bool install_qt_translations() {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  const QStringList folders = {
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
  };
  for (const QString& folder : folders) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qtbase" holds the widgets' texts; "qt" is the meta catalogue that
    // includes it on installations that ship one.
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  return false;
}

}  // namespace kwillo
