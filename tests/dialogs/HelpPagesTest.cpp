// The help pages as installed beside the program: a page of its own for
// every help context, links that lead somewhere, a search over the pages,
// and F1 or "Hilfe" in a dialog opening the dialog's page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <memory>
#include <set>

#include "app/Settings.h"
#include "app/ui/AsciiOptionsForm.h"
#include "app/ui/BPlusOptionsForm.h"
#include "app/ui/BPlusResumeForm.h"
#include "app/ui/BatchUploadForm.h"
#include "app/ui/ComPortOptions.h"
#include "app/ui/DialerParametersForm.h"
#include "app/ui/DirectorySettingsForm.h"
#include "app/ui/DownloadDirectoryForm.h"
#include "app/ui/EmulatorForm.h"
#include "app/ui/GeneralProtocolOptionsForm.h"
#include "app/ui/KermitOptionsForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/ModemForm.h"
#include "app/ui/QuickModemForm.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ProtocolSelectForm.h"
#include "app/ui/ZmodemOptionsForm.h"
#include "connection/records/Phonebook.h"
#include "connection/records/ModemDatabase.h"
#include "connection/records/ui/PhoneEntryForm.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/records/ui/PhonebookEditor.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"

namespace zc {
namespace {

// An empty string stands for no help window, so a page check then fails as a plain mismatch
// instead of reading through a null pointer. fileName() drops the folder from the source URL,
// which leaves bare names such as "zmodem.html" to compare.
QString Shown() { return CurrentHelpWindow() ? CurrentHelpWindow()->Browser->source().fileName() : QString(); }

class HelpPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this and answers at once, so no modal box can hold up a test. TearDown
    // must take it out again before the fixture dies.
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return TMsgResult::Ok;
    });
    InstallHelpKeys();
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    SetHelpFolderOverride("");
    // A page left open would still be what Shown() reports at the start of the next test.
    if (auto* w = CurrentHelpWindow()) delete w;
  }
  // Texts of the message boxes in the order they came. gtest builds a new fixture for each test,
  // so it starts out empty.
  std::vector<std::string> boxes_;
};

TEST_F(HelpPagesTest, EveryContextAndCommandOpensAPageOfItsOwn) {
  std::set<QString> pages;
  // The ASSERT returns from the lambda alone: a request that fails skips the two checks that need
  // a window, and the test goes on with the next one. The set is shared by contexts and commands,
  // so insert() reports a page shown twice by either kind.
  auto open = [&](bool shown, const char* what) {
    ASSERT_TRUE(shown) << what;
    EXPECT_TRUE(pages.insert(Shown()).second) << what << " shows " << Shown().toStdString() << " again";
    // Plain text leaves out the markup, so a page with little more than a heading fails.
    EXPECT_GT(CurrentHelpWindow()->Browser->toPlainText().size(), 200) << what;
  };
  // The contexts the menus and dialogs pass: contents, port dialog, fonts,
  // protocol choice, batch upload, phone-book entry, phone book, Zmodem.
  for (int context : {0, 13, 14, 15, 16, 17, 18, 19}) open(ShowHelpContext(nullptr, context), "context");
  open(ShowHelpCommand(nullptr, kHelpHelpOnHelp), "help on help");
  open(ShowHelpCommand(nullptr, kHelpFinder), "finder");
  EXPECT_TRUE(boxes_.empty());
  const std::vector<int> contexts = HelpContexts();
  // Compared as sets, so order does not matter. A new context has to be added here and in the loop
  // above.
  EXPECT_EQ(std::set<int>({0, 13, 14, 15, 16, 17, 18, 19}), std::set<int>(contexts.begin(), contexts.end()));
}

TEST_F(HelpPagesTest, EveryLinkLeadsToAPageAndEveryPageIsInTheContentsOrIndex) {
  QDir dir(QString::fromStdString(HelpFolder()));
  const QStringList files = dir.entryList({"*.html"}, QDir::Files);
  // Eight contexts and two commands with a page each make ten. The check also stops a wrong or
  // empty folder from passing, since the loops below would then have nothing to test.
  ASSERT_GE(files.size(), 10);
  // The capture ends at a quote or '#': "modem.html#init" gives "modem.html", while a link within
  // the page such as "#top" does not match at all, as at least one character must come before the
  // '#'.
  static const QRegularExpression href("href=\"([^\"#]+)");
  std::set<QString> linkedFromTop;
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains("lang=\"de\"")) << name.toStdString();
    for (auto it = href.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      // The comparison is case-sensitive and knows just the names in this folder, so a link that
      // differs in case fails even where the file system would accept it.
      EXPECT_TRUE(files.contains(target)) << name.toStdString() << " links to " << target.toStdString();
      // Links from other pages do not count: a page reached solely from, say, "modem.html" is
      // reported below.
      if (name == "inhalt.html" || name == "stichwortverzeichnis.html") linkedFromTop.insert(target);
    }
  }
  for (const QString& name : files)
    if (name != "inhalt.html") {
      EXPECT_TRUE(linkedFromTop.count(name)) << name.toStdString() << " is not reachable";
    }
}

TEST_F(HelpPagesTest, SearchFindsThePagesHoldingAWord) {
  ASSERT_TRUE(ShowHelpCommand(nullptr, kHelpFinder));
  THelpWindow* w = CurrentHelpWindow();
  EXPECT_EQ(Shown(), "stichwortverzeichnis.html");
  // focusWidget() names the child that holds the focus within its window, whether or not the
  // window is active, so this does not depend on a window manager.
  EXPECT_EQ(w->focusWidget(), w->SearchEdit);
  // No Return is sent and the list is checked straight away, so the search has to follow the
  // typing itself.
  QTest::keyClicks(w->SearchEdit, "wahlwiederholungen");  // any case
  ASSERT_EQ(w->Found->count(), 1);
  EXPECT_EQ(w->Found->item(0)->text(), "Anwahl Optionen");
  // Emitting the signal stands in for a double click or Return on the entry and runs what is
  // connected to it. The entry shows a title, the page opened is a file name.
  emit w->Found->itemActivated(w->Found->item(0));
  EXPECT_EQ(Shown(), "anwahl.html");
  w->SearchEdit->setText("Kermit");
  EXPECT_GE(w->Found->count(), 2);
  w->SearchEdit->setText("Quargelbrot");
  EXPECT_EQ(w->Found->count(), 0);
  w->SearchEdit->clear();
  // An empty search lists all pages, the contents and the index among them.
  EXPECT_EQ(w->Found->count(), QDir(QString::fromStdString(HelpFolder())).entryList({"*.html"}).size());
}

// The help window stays open from block to block. As the four pages differ, one left from the
// block before cannot satisfy the next check.
TEST_F(HelpPagesTest, DialogsOpenTheirPageByF1AndByTheirHelpButton) {
  {
    TZmodemOptionsForm form;
    form.show();
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_EQ(Shown(), "zmodem.html");
  }
  {
    std::vector<std::string> list;
    TBatchUploadForm form(list);
    form.show();
    QTest::mouseClick(form.HelpBtn, Qt::LeftButton);
    EXPECT_EQ(Shown(), "batch-upload.html");
  }
  {
    TProtocolSelectForm form;
    form.show();
    QTest::mouseClick(form.findChild<QPushButton*>("HelpBtn"), Qt::LeftButton);
    EXPECT_EQ(Shown(), "protokollauswahl.html");
  }
  {
    // A form of the connection layer asks by its signal.
    QTemporaryDir dir;
    platform::SetSettingsFolderOverride(dir.path().toStdString());
    TZcPhonebook book;
    // Locals die in reverse order: the form before the book it was built on, and the folder last.
    book.SetFileName(dir.filePath("ZUBTERM.PB").toStdString());
    TPhonebookForm form(book);
    form.show();
    QTest::mouseClick(form.HelpBtn, Qt::LeftButton);
    EXPECT_EQ(Shown(), "telefonbuch.html");
    platform::SetSettingsFolderOverride("");
  }
  EXPECT_TRUE(boxes_.empty());
}

// Every window with a help page answers F1 with it, pressed wherever the
// focus is in the window; one with a "Hilfe" button shows the same page.
TEST_F(HelpPagesTest, EveryWindowWithAHelpPageAnswersF1) {
  QTemporaryDir dir;
  platform::SetSettingsFolderOverride(dir.path().toStdString());
  platform::SetProgramFolderOverride(dir.path().toStdString());
  // The factories below capture these by reference, and the windows are built from them, so they
  // are declared first and outlive each round of the loop.
  TZcPhonebook book;
  book.SetFileName(dir.filePath("ZUBTERM.PB").toStdString());
  TPhonebookRecord record;
  TModemData modem;
  TZcModemDBase modems;
  std::vector<std::string> files;
  using Make = std::function<std::unique_ptr<QWidget>()>;
  // The table holds factories, so a window is built in its turn and gone before the next. Pages
  // may repeat here: four protocol windows share "protokolle.html".
  const struct {
    const char* window;
    Make make;
    const char* page;
  } windows[] = {
      {"main window", [] { return std::make_unique<TMainForm>(); }, "hauptfenster.html"},
      {"Schnittstelle", [] { return std::make_unique<TComPortOptions>(); }, "schnittstelle.html"},
      {"Telefonbuch", [&] { return std::make_unique<TPhonebookForm>(book); }, "telefonbuch.html"},
      {"Telefonbucheintrag", [&] { return std::make_unique<TPhoneEntryForm>(record, book); }, "telefonbucheintrag.html"},
      {"Nummernwahl", [&] { return std::make_unique<TNumberSelectForm>(book); }, "inhalt.html"},
      {"Zmodem", [] { return std::make_unique<TZmodemOptionsForm>(); }, "zmodem.html"},
      {"Protokollauswahl", [] { return std::make_unique<TProtocolSelectForm>(); }, "protokollauswahl.html"},
      {"Batch Upload", [&] { return std::make_unique<TBatchUploadForm>(files); }, "batch-upload.html"},
      {"Anwahl", [] { return std::make_unique<TDialerParametersForm>(); }, "anwahl.html"},
      {"Verzeichnisse", [] { return std::make_unique<TDirectorySettingsForm>(); }, "verzeichnisse.html"},
      {"Download Verzeichnis", [] { return std::make_unique<TDownloadDirectoryForm>(); }, "download-verzeichnis.html"},
      {"Modem", [&] { return std::make_unique<TModemForm>(modem); }, "modem.html"},
      {"Modem Information", [&] { return std::make_unique<TQuickModemForm>(modems, modem); }, "modem.html"},
      {"Emulation", [] { return std::make_unique<TEmulatorForm>(); }, "emulation.html"},
      {"Allgemein", [] { return std::make_unique<TGeneralProtocolOptionsForm>(); }, "protokolle.html"},
      {"Kermit", [] { return std::make_unique<TKermitOptionsForm>(); }, "protokolle.html"},
      {"ASCII", [] { return std::make_unique<TAsciiOptionsForm>(); }, "protokolle.html"},
      {"B+", [] { return std::make_unique<TBPlusOptionsForm>(); }, "protokolle.html"},
      {"B+ Resume", [] { return std::make_unique<TBPlusResume>("datei.zip"); }, "b-plus-resume.html"},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window);
    // Without this, "ASCII" would pass on the page "Kermit" had left open, even if its F1 did
    // nothing.
    if (auto* h = CurrentHelpWindow()) delete h;
    std::unique_ptr<QWidget> window = w.make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    // A key goes first to the focused child, an edit field for instance, and F1 has to get through
    // from there. With no focused child the window itself takes it.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key_F1);
    EXPECT_EQ(Shown().toStdString(), w.page);
    // The "Hilfe" button, where the window has one, agrees.
    for (auto* help : window->findChildren<QPushButton*>()) {
      if (help->text() != "Hilfe") continue;
      // The page F1 opened is the one expected here too, so it must go before the button can prove
      // anything.
      if (auto* h = CurrentHelpWindow()) delete h;
      help->click();
      EXPECT_EQ(Shown().toStdString(), w.page) << "Hilfe";
    }
  }
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front());
  termcfg::FreeSettings();
  platform::SetSettingsFolderOverride("");
  platform::SetProgramFolderOverride("");
}

// Help opens beside the window it was asked from, on the side with room,
// its top at that window's top, all of it on the screen.
TEST_F(HelpPagesTest, HelpOpensBesideItsWindow) {
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  for (const bool atTheLeft : {true, false}) {
    SCOPED_TRACE(atTheLeft ? "window at the left" : "window at the right");
    if (auto* h = CurrentHelpWindow()) delete h;
    TZmodemOptionsForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int width = form.frameGeometry().width();
    // QRect::right() is the last pixel inside, hence the + 1. With 800 pixels from 0 and a form
    // 300 wide, 799 + 1 - 300 puts it at 500, covering 500 to 799. The 40 keeps its top off the
    // screen's top, so that the comparison of tops below means something.
    form.move(atTheLeft ? avail.left() : avail.right() + 1 - width, avail.top() + 40);
    QTest::keyClick(&form, Qt::Key_F1);
    THelpWindow* help = CurrentHelpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    const QRect h = help->frameGeometry(), of = form.frameGeometry();
    EXPECT_FALSE(h.intersects(of));
    EXPECT_TRUE(avail.contains(h));
    EXPECT_EQ(h.top(), of.top());
    // The frames touch without a gap. A form over 0 to 299 puts help's left at 300; a form
    // starting at 500 puts help's last pixel at 499.
    EXPECT_EQ(atTheLeft ? h.left() : h.right() + 1, atTheLeft ? of.right() + 1 : of.left());
  }
}

// Help asked for from a modal dialog must take clicks while the dialog is
// still open, or the page can be neither scrolled nor left.
TEST_F(HelpPagesTest, HelpFromAModalDialogTakesClicks) {
  auto clickContents = [] {
    THelpWindow* w = CurrentHelpWindow();
    auto* contents = w->findChild<QPushButton*>("ContentsBtn");
    if (!contents) return false;
    // The click goes to the QWindow, where Qt drops input for windows blocked by a modal one. A
    // click sent to the widget would be delivered directly and succeed even while blocked. Hence
    // the button's centre is mapped to window coordinates.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, contents->mapTo(w, contents->rect().center()));
    return true;
  };
  for (bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "Hilfe" : "F1");
    {
      TProtocolSelectForm form;
      // Modality set before show() blocks the other windows as exec() would, but leaves control
      // with the test.
      form.setWindowModality(Qt::ApplicationModal);
      form.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      if (byButton)
        QTest::mouseClick(form.findChild<QPushButton*>("HelpBtn"), Qt::LeftButton);
      else
        QTest::keyClick(&form, Qt::Key_F1);
      ASSERT_EQ(Shown().toStdString(), "protokollauswahl.html");
      ASSERT_TRUE(QTest::qWaitForWindowExposed(CurrentHelpWindow()));
      ASSERT_TRUE(clickContents());
      EXPECT_EQ(Shown().toStdString(), "inhalt.html");
      // Hidden first, then destroyed at the end of the block: in this order the help page
      // survives, unlike in the last block of this test.
      form.hide();
    }
    // The dialog is gone; the page stays open and answers.
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    EXPECT_TRUE(CurrentHelpWindow()->isVisible());
    EXPECT_EQ(Shown().toStdString(), "inhalt.html");
    // The contents are already showing, so another page must come up first or the click below
    // would prove nothing.
    ASSERT_TRUE(ShowHelpContext(nullptr, 19));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(CurrentHelpWindow()));
    ASSERT_TRUE(clickContents());
    EXPECT_EQ(Shown().toStdString(), "inhalt.html");
  }
  {
    // A dialog that goes away while still shown takes help with it; the
    // next request opens it anew.
    auto* form = new TProtocolSelectForm;
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QTest::keyClick(form, Qt::Key_F1);
    ASSERT_EQ(Shown().toStdString(), "protokollauswahl.html");
    // Deleted while visible, which is why this form is on the heap. Help is asked for afresh
    // afterwards, with no pointer to the old window kept.
    delete form;
    ASSERT_TRUE(ShowHelpContext(nullptr, 19));
    EXPECT_EQ(Shown().toStdString(), "zmodem.html");
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(HelpPagesTest, AMissingPageIsReported) {
  QTemporaryDir empty;
  SetHelpFolderOverride(empty.path().toStdString());
  EXPECT_FALSE(ShowHelpContext(nullptr, 19));
  // Exactly one box, and an ASSERT because the next line reads the first entry. That line looks
  // for part of the text, so the wording around it may change.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("zmodem.html wurde nicht gefunden"), std::string::npos);
}

}  // namespace
}  // namespace zc
