// The help window: the program's help pages, German HTML in the folder
// "help" beside the program, one page per help context, a contents page and
// a keyword index with a search over every page, shown in a browser window
// of our own.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "connection/ui/HelpTopic.h"

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace zc {

// Help commands that the menus pass besides contexts.
constexpr int kHelpContents = 0;
constexpr int kHelpHelpOnHelp = 4;
constexpr int kHelpFinder = 11;
// The terminal's font dialog.
constexpr int kHelpTerminalFont = 14;


class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  QTextBrowser* Browser;
  QLineEdit* SearchEdit;
  QListWidget* Found;  // the pages holding the searched word

  // Fills Found with the title of every page that holds the text.
  void Search(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The folder of the pages (the program's folder + "/help").
std::string HelpFolder();
// Tests: another folder (empty: the program's again).
void SetHelpFolderOverride(const std::string& folder);
// The page of a context or help command, with the folder; empty when unknown.
std::string HelpPageFor(int context);
// The help contexts the menus and dialogs pass.
std::vector<int> HelpContexts();

// Shows the context's page; a missing page is reported in a message box.
// Returns false then.
bool ShowHelpContext(QWidget* parent, int context);
// A page of the help folder by its file name ("hauptfenster.html").
bool ShowHelpPage(QWidget* parent, const char* page);
// Contents, help on help or the finder (the index with the search field).
bool ShowHelpCommand(QWidget* parent, int command);
// The open help window, null when none (tests).
THelpWindow* CurrentHelpWindow();

// F1 opens the page of the window it is pressed in: the help context or page
// (kHelpContextProperty, kHelpPageProperty) of that window or, failing
// that, of the window it belongs to. Forms that signal helpRequested(int)
// are answered the same way.
class THelpRouter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
 public slots:
  void HelpRequested(int context);
};

// Installs the one THelpRouter on the application.
void InstallHelpKeys();

}  // namespace zc
