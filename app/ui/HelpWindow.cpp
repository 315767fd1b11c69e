#include "app/ui/HelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "connection/ui/MessageBox.h"

namespace zc {

namespace {

QPointer<THelpWindow> gHelp;
// Beside its window the help window is never made narrower than this.
constexpr int kNarrowestBeside = 480;
constexpr QSize kHelpSize(760, 520);
std::string gFolderOverride;

// Context numbers and help commands with their pages.
const struct {
  int context;
  const char* page;
} kPages[] = {
    {kHelpContents, "inhalt.html"},      {13, "schnittstelle.html"},   {14, "zeichensatz.html"},
    {15, "protokollauswahl.html"},       {16, "batch-upload.html"},    {17, "telefonbucheintrag.html"},
    {18, "telefonbuch.html"},            {19, "zmodem.html"},
};
constexpr const char* kHelpOnHelpPage = "hilfe-benutzen.html";
constexpr const char* kIndexPage = "stichwortverzeichnis.html";

QString PagePath(const char* page) { return QString::fromStdString(HelpFolder()) + "/" + page; }

THelpWindow* Window() {
  if (!gHelp) {
    gHelp = new THelpWindow;
    gHelp->setAttribute(Qt::WA_DeleteOnClose);
    gHelp->setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window
  }
  return gHelp;
}

// Keeps place and visibility: setParent() hides a window.
void Reparent(THelpWindow* w, QWidget* parent) {
  const QRect frame = w->geometry();
  // WA_Moved is set once a window has been positioned. Without it the geometry is not restored,
  // and the window system picks the place.
  const bool placed = w->testAttribute(Qt::WA_Moved), shown = w->isVisible();
  w->setParent(parent, Qt::Window);
  if (placed) w->setGeometry(frame);
  if (shown) w->show();
}

// A help window about to show stands beside the window it belongs to, on
// the side with room (narrowed to fit when need be), its top at that
// window's top; with no room on either side it overlaps it, on the screen.
void PlaceBeside(THelpWindow* w, QWidget* owner) {
  if (!owner) owner = QApplication::activeWindow();
  if (owner) owner = owner->window();
  if (!owner || owner == w || !owner->isVisible()) return;
  QScreen* screen = owner->screen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const QRect of = owner->frameGeometry();
  // Not shown yet, the help window has no frame: take its owner's.
  const int fw = of.width() - owner->width(), fh = of.height() - owner->height();
  const int right = avail.right() + 1 - (of.right() + 1), left = of.left() - avail.left();
  int width = std::max(w->width(), kHelpSize.width()) + fw;  // as wide as it was made again
  int x;
  if (width <= right) {
    x = of.right() + 1;
  } else if (width <= left) {
    x = of.left() - width;
  } else if (std::max(right, left) >= kNarrowestBeside) {
    width = std::max(right, left);
    x = right >= left ? of.right() + 1 : avail.left();
  } else {
    x = std::max(avail.left(), avail.right() + 1 - width);
  }
  const int height = std::min(w->height() + fh, avail.height());
  const int y = std::max(avail.top(), std::min(of.top(), avail.bottom() + 1 - height));
  w->resize(width - fw, height - fh);
  w->move(x, y);
}

bool ShowPage(QWidget* parent, const QString& file) {
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    ShowMessageBox(parent, "Die Hilfedatei " + file.toStdString() + " wurde nicht gefunden.", "Hilfe",
                   TMsgIcon::Warning, TMsgButtons::Ok);
    return false;
  }
  THelpWindow* w = Window();
  // A modal dialog blocks every window but its own: asked for from one, help
  // goes under that dialog, or its page could be neither scrolled nor closed.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != w && !modal->isAncestorOf(w)) {
    Reparent(w, modal);
    modal->installEventFilter(w);
  }
  w->Browser->setSource(QUrl::fromLocalFile(file));
  if (!w->isVisible()) PlaceBeside(w, parent);
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}

// Plain text, so that a search does not hit tags or attributes; a file that cannot be read gives
// an empty string.
QString PageText(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(f.readAll()));
  return doc.toPlainText();
}

QString PageTitle(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QFileInfo(file).baseName();
  // "." stops at a newline, so a title broken over two lines is not found and the file name up to
  // its first dot stands in.
  static const QRegularExpression title("<title>(.*?)</title>", QRegularExpression::CaseInsensitiveOption);
  const auto m = title.match(QString::fromUtf8(f.readAll()));
  return m.hasMatch() ? m.captured(1).trimmed() : QFileInfo(file).baseName();
}

}  // namespace

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("ZubTerm-Hilfe");
  Browser = new QTextBrowser(this);
  Browser->setObjectName("Browser");
  Browser->setOpenExternalLinks(true);
  auto* contents = new QPushButton("&Inhalt", this);
  contents->setObjectName("ContentsBtn");
  auto* back = new QPushButton("&Zurück", this);
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName("SearchEdit");
  SearchEdit->setPlaceholderText("Suchbegriff");
  Found = new QListWidget(this);
  Found->setObjectName("Found");
  Found->setMaximumWidth(220);
  connect(contents, &QPushButton::clicked, this, [this] { Browser->setSource(QUrl::fromLocalFile(PagePath("inhalt.html"))); });
  connect(back, &QPushButton::clicked, Browser, &QTextBrowser::backward);
  connect(SearchEdit, &QLineEdit::textChanged, this, &THelpWindow::Search);
  connect(Found, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Browser->setSource(QUrl::fromLocalFile(item->data(Qt::UserRole).toString())); });
  connect(Found, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Browser->setSource(QUrl::fromLocalFile(item->data(Qt::UserRole).toString())); });

  auto* top = new QHBoxLayout;
  top->addWidget(contents);
  top->addWidget(back);
  top->addStretch();
  auto* searchLabel = new QLabel("&Suchen:", this);
  searchLabel->setBuddy(SearchEdit);
  top->addWidget(searchLabel);
  top->addWidget(SearchEdit);
  auto* body = new QHBoxLayout;
  body->addWidget(Found);
  body->addWidget(Browser, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(body);
  resize(kHelpSize);
  Search(QString());
}

bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
  // The dialog that help went under is done: help stays open on its own.
  if (event->type() == QEvent::Hide && watched == parentWidget()) {
    // Without the move below, help would go down with the dialog. The filter comes off as well;
    // ShowPage sets it anew for the next dialog.
    watched->removeEventFilter(this);
    Reparent(this, nullptr);
  }
  return QWidget::eventFilter(watched, event);
}

// Case and outer blanks do not count. The pages are read from disk again at each call, which here
// means at each change of the search field.
void THelpWindow::Search(const QString& text) {
  Found->clear();
  const QString word = text.trimmed();
  QDir dir(QString::fromStdString(HelpFolder()));
  for (const QString& name : dir.entryList({"*.html"}, QDir::Files, QDir::Name)) {
    const QString file = dir.filePath(name);
    if (!word.isEmpty() && !PageText(file).contains(word, Qt::CaseInsensitive)) continue;
    auto* item = new QListWidgetItem(PageTitle(file), Found);
    item->setData(Qt::UserRole, file);
  }
  // The pages came in order of file name; the list shows titles, so it is sorted by those.
  Found->sortItems();
}

std::string HelpFolder() {
  if (!gFolderOverride.empty()) return gFolderOverride;
  return (QCoreApplication::applicationDirPath() + "/help").toStdString();
}

void SetHelpFolderOverride(const std::string& folder) { gFolderOverride = folder; }

// Builds the path without looking at the disk; ShowPage finds out whether the page exists.
std::string HelpPageFor(int context) {
  if (context == kHelpHelpOnHelp) return PagePath(kHelpOnHelpPage).toStdString();
  if (context == kHelpFinder) return PagePath(kIndexPage).toStdString();
  for (const auto& p : kPages)
    if (p.context == context) return PagePath(p.page).toStdString();
  return {};
}

std::vector<int> HelpContexts() {
  std::vector<int> out;
  for (const auto& p : kPages) out.push_back(p.context);
  return out;
}

bool ShowHelpContext(QWidget* parent, int context) {
  std::string page = HelpPageFor(context);
  if (page.empty()) page = HelpPageFor(kHelpContents);  // an unknown context shows the contents
  return ShowPage(parent, QString::fromStdString(page));
}

bool ShowHelpPage(QWidget* parent, const char* page) { return ShowPage(parent, PagePath(page)); }

bool ShowHelpCommand(QWidget* parent, int command) {
  const bool finder = command == kHelpFinder;
  if (!ShowPage(parent, QString::fromStdString(HelpPageFor(command == kHelpHelpOnHelp || finder ? command
                                                                                               : kHelpContents))))
    return false;
  // ShowPage has returned true, so gHelp points to a window here.
  if (finder) gHelp->SearchEdit->setFocus();
  return true;
}

THelpWindow* CurrentHelpWindow() { return gHelp.data(); }

bool THelpRouter::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return false;
  // The forms of the connection layer ask for help by their signal.
  if (event->type() == QEvent::Show && w->isWindow() && w->metaObject()->indexOfSignal("helpRequested(int)") >= 0)
    connect(w, SIGNAL(helpRequested(int)), this, SLOT(HelpRequested(int)), Qt::UniqueConnection);
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
  // The window's own topic, else that of the window it belongs to (a
  // message box over a dialog, the help window under one).
  for (QWidget* win = w->window(); win; win = win->parentWidget() ? win->parentWidget()->window() : nullptr) {
    const QVariant context = win->property(kHelpContextProperty);
    if (context.isValid()) {
      ShowHelpContext(w->window(), context.toInt());
      return true;
    }
    const QVariant page = win->property(kHelpPageProperty);
    if (page.isValid()) {
      ShowHelpPage(w->window(), page.toString().toUtf8().constData());
      return true;
    }
  }
  return false;
}

void THelpRouter::HelpRequested(int context) { ShowHelpContext(qobject_cast<QWidget*>(sender()), context); }

void InstallHelpKeys() {
  static QPointer<THelpRouter> router;
  // A second call changes nothing. The router is a child of the application, and the pointer turns
  // null when that child is deleted.
  if (router || !qApp) return;
  router = new THelpRouter(qApp);
  qApp->installEventFilter(router);
}

}  // namespace zc
