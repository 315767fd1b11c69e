#include "app/ui/QtGerman.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zc {

bool InstallQtGerman() {
  static QTranslator* german = nullptr;
  if (german) return true;
  auto* t = new QTranslator(QCoreApplication::instance());
  if (!t->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  // Texts Qt takes from the locale rather than from translations (a file's
  // type in the file dialogs) follow too.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  german = t;
  return true;
}

}  // namespace zc
