#include "app/ui/HelpWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "connection/ui/MessageBox.h"

namespace zc {

namespace {

QPointer<THelpWindow> gHelp;

bool ShowAnchor(QWidget* parent, const QString& anchor) {
  const QString file = QString::fromStdString(HelpFileName());
  if (!QFileInfo(file).isFile()) {
    ShowMessageBox(parent, "Die Hilfedatei " + file.toStdString() + " wurde nicht gefunden.", "Hilfe",
                   TMsgIcon::Warning, TMsgButtons::Ok);
    return false;
  }
  if (!gHelp) {
    gHelp = new THelpWindow;
    gHelp->setAttribute(Qt::WA_DeleteOnClose);
    gHelp->setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window
  }
  QUrl url = QUrl::fromLocalFile(file);
  if (!anchor.isEmpty()) url.setFragment(anchor);
  gHelp->Browser->setSource(url);
  gHelp->show();
  gHelp->raise();
  gHelp->activateWindow();
  return true;
}

}  // namespace

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("ZubTerm-Hilfe");
  Browser = new QTextBrowser(this);
  Browser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
  resize(640, 480);
}

std::string HelpFileName() { return QCoreApplication::applicationFilePath().toStdString() + ".html"; }

bool ShowHelpContext(QWidget* parent, int context) {
  return ShowAnchor(parent, context == kHelpContents ? QString() : QString("context-%1").arg(context));
}

bool ShowHelpCommand(QWidget* parent, int command) {
  switch (command) {
    case kHelpHelpOnHelp: return ShowAnchor(parent, "help-on-help");
    case kHelpFinder: return ShowAnchor(parent, "index");
    default: return ShowAnchor(parent, QString());
  }
}

THelpWindow* CurrentHelpWindow() { return gHelp.data(); }

}  // namespace zc
