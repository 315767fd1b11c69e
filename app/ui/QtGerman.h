// Qt's own dialogs and standard buttons in German, like the rest of the
// program (qtbase_de from Qt's translations folder).
#pragma once

namespace zc {

// Installs the translation once; false when Qt's German file is missing.
bool InstallQtGerman();

}  // namespace zc
