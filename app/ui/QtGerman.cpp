/*
 * Loads Qt's German translation into the running application, which must already exist because it
 * owns the translator; the static pointer is set only after success, so a failed call can be
 * repeated.
 */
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
  german = t;
  return true;
}

}  // namespace zc
