// The help window: the program's help pages, HTML beside the program
// (zubterm.html for the program zubterm), shown in a browser window of our
// own. A context number is the anchor "context-N" of the page.
#pragma once

#include <QWidget>
#include <string>

class QTextBrowser;

namespace zc {

// Help commands that the menus pass besides contexts.
constexpr int kHelpContents = 0;
constexpr int kHelpHelpOnHelp = 4;
constexpr int kHelpFinder = 11;

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  QTextBrowser* Browser;
};

// The help file: the running program's path with ".html" added.
std::string HelpFileName();
// Shows the page at the context's anchor; a missing help file is reported
// in a message box. Returns false then.
bool ShowHelpContext(QWidget* parent, int context);
// Contents, help on help or the finder (the page's index).
bool ShowHelpCommand(QWidget* parent, int command);
// The open help window, null when none (tests).
THelpWindow* CurrentHelpWindow();

}  // namespace zc
