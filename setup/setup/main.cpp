// setup: installs ZubTerm from the medium it is started from.
#include <QApplication>
#include <QTimer>

#include "connection/ui/MessageBox.h"
#include "platform/Messages.h"
#include "setup/SetupUnits.h"
#include "setup/ui/InstForm.h"
#include "setup/ui/SetupForm.h"

// Prepares both windows before the event loop starts and turns the wizard's outcome into the exit
// code, 0 only for a completed installation.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  QApplication::setApplicationName(QStringLiteral("ZubTerm-Installation"));
  zc::setup::TSetupUnits units;

  zc::setup::TSetupForm setupForm;
  setupForm.FormCreate();
  // Declared after its parent, so it is destroyed first and the parent never deletes a stack
  // object.
  zc::setup::TInstForm instForm(&setupForm, &setupForm);
  if (!instForm.FormCreate()) return 1;
  setupForm.SetInstForm(&instForm);
  setupForm.show();
  setupForm.Timer1->start();
  QApplication::exec();
  return instForm.Completed() ? 0 : 1;
}
