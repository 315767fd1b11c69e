// The main window on the offscreen platform: start-up from the settings,
// caption, menus, bars and their layout, closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QDir>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QListView>
#include <QTextBrowser>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "app/Settings.h"
#include "app/ui/BatchUploadForm.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ProtocolSelectForm.h"
#include "app/ui/QuickModemForm.h"
#include "app/ui/TermFonts.h"
#include "connection/ZcComPort.h"
#include "connection/records/ModemDatabase.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcProtocol.h"
#include "app/ui/MainForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "tests/mainwin/TapiLine.h"
#include "tests/mainwin/TerminalScreen.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

// Runs the real main window against a pseudo-terminal and a throw-away settings folder. SetUp
// points the settings and program folders into dir_, replaces message boxes and the port chooser
// with handlers that record and answer, and maps COM2 to the pty's slave side, so that a test
// plays the modem through master_. A test then writes its ZUBTERM.INI, builds a TMainForm and
// calls FormCreate, which reads those settings and opens the line. Handlers, folders and loaded
// settings are global, so TearDown puts them back after the test's own form is gone.
class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_ = dir_.path().toStdString();
    platform::SetSettingsFolderOverride(settings_);
    platform::SetProgramFolderOverride(settings_ + "/prog");
    QDir().mkpath(dir_.path() + "/prog");
    // The handlers capture this, so they must not outlive the fixture object; TearDown clears
    // both. answer_ is read at the time of each box, so a test can change it between two actions
    // on the same form.
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
    // The returned string is the chosen port name, such as "COM2"; an empty one stands for a
    // cancelled chooser. choosers_ lets a test prove that the chooser was not shown at all.
    TComSelectForm::SetChooserHandler([this] {
      ++choosers_;
      return chooserAnswer_;
    });
    // The far end of the line: COM2 names the pty's slave side.
    master_ = test::OpenPtyMaster(slave_);
    ASSERT_GE(master_, 0);
    // Kept apart from the rest of the file so that WriteIni can put it in front of every text. A
    // test that replaces the settings therefore still has a COM2 that leads to the pty.
    devices_ = "[Devices]\nCOM2=" + slave_ + "\n";
    WriteIni("");
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    TComSelectForm::SetChooserHandler(nullptr);
    // TearDown also runs when an ASSERT in SetUp has failed, and then the pty may never have been
    // opened; -1 marks that case.
    if (master_ >= 0) close(master_);
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  // Opening the stream truncates the file, so each call replaces all earlier settings and does not
  // add to them. Call it before FormCreate, which is where the form takes its settings from.
  void WriteIni(const std::string& text) { std::ofstream(settings_ + "/ZUBTERM.INI") << devices_ << text; }
  std::string Ini(const std::string& section, const std::string& key) {
    return platform::GetPrivateProfileString(section, key, "<none>", "ZUBTERM.INI");
  }
  // Texts come back raw, with the "&" of the menu letter and the shortcut after a tab, so a
  // comparison covers both. Separators are left out; hidden items are not, since visibility is not
  // looked at.
  static QStringList Captions(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }

  QTemporaryDir dir_;
  std::string settings_;
  std::vector<std::string> boxes_;
  // Ok is not taken as a yes to the modem question at start: tests that leave it alone find no
  // init string among the bytes at the far end. Set Yes or No before FormCreate to answer that
  // question.
  TMsgResult answer_ = TMsgResult::Ok;
  int choosers_ = 0;
  std::string chooserAnswer_;
  int master_ = -1;
  std::string slave_;
  std::string devices_;
};

TEST_F(MainFormTest, ComesUpWithCaptionMenusAndBarsAndCloses) {
  // On the heap because the test must destroy the form itself and then look at the global
  // MainForm, which the destructor has to reset to null.
  auto* form = new TMainForm;
  ASSERT_TRUE(form->FormCreate());
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->windowTitle(), "ZubTerm für Win95/NT V2.06");
  EXPECT_EQ(MainForm, form);

  QStringList titles;
  for (QAction* a : form->menuBar()->actions())
    if (a->isVisible()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&Datei", "&Bearbeiten", "Ansicht", "&Einstellungen", "&Modem", "&Hilfe"}));
  EXPECT_EQ(Captions(form->FilesMenu),
            QStringList({"&Upload...", "&Download...", "&Logfile...\tAlt+L", "&Beenden\tAlt+F4"}));
  EXPECT_EQ(Captions(form->EditMenu), QStringList({"&Kopieren\tCtrl+Ins", "Username senden\tAlt+N",
                                                   "Passwort senden\tAlt+S", "Bildschirm löschen\tAlt+C"}));
  EXPECT_EQ(Captions(form->Ansicht1), QStringList({"Symbolleiste", "Schalterleiste"}));
  EXPECT_EQ(Captions(form->ModemMenu),
            QStringList({"&Telefonbuch\tAlt+B", "&Anwahl starten\tAlt+D", "&Auflegen\tAlt+H"}));
  EXPECT_EQ(Captions(form->Hilfe1), QStringList({"&Inhalt", "&Suchen...", "&Hilfe benutzen", "In&fo..."}));
  EXPECT_EQ(Captions(form->ProtocolsMenu),
            QStringList({"&Allgemein", "&Zmodem...", "&Kermit...", "&ASCII...", "&B+..."}));
  EXPECT_FALSE(form->TapiItem->isVisible());
  EXPECT_EQ(form->DialBtn->toolTip(), "Mailbox anrufen");
  EXPECT_EQ(form->CaptureBtn->toolTip(), "Terminalausgabe in Datei schreiben");
  EXPECT_EQ(form->SLab[8]->text(), "CTS");
  EXPECT_EQ(form->SLab[1]->text(), "BRK");

  // Defaults without ZUBTERM.INI: at 50/50, tool bar on, button bar off.
  EXPECT_EQ(form->pos(), QPoint(50, 50));
  EXPECT_TRUE(form->Toolbar->isVisible());
  EXPECT_FALSE(form->BtnPanel->isVisible());
  EXPECT_TRUE(form->Buttonleiste1->isChecked());
  EXPECT_FALSE(form->Funktionsleiste1->isChecked());
  EXPECT_EQ(form->MainTerminal->y(), 47);

  // Moved away from the default 50/50 first, so that the 70 and 80 found in the file can come from
  // nowhere but the closing. The wait of 0 ms lets pending events run before the result is looked
  // at.
  form->move(70, 80);
  form->ExitItem->trigger();
  QTest::qWait(0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->FClosing);
  EXPECT_EQ(Ini("MainPos", "Left"), "70");
  EXPECT_EQ(Ini("MainPos", "Top"), "80");
  delete form;
  EXPECT_EQ(MainForm, nullptr);
}

TEST_F(MainFormTest, StartsFromTheSettings) {
  // Left=-200 would put the window off the screen and is raised to 0, while Top=30 is in range and
  // stays. The form is never shown here, so the bars are judged by their menu ticks; isVisible
  // would be false for any child.
  WriteIni("[MainPos]\nLeft=-200\nTop=30\n[TervanTerminal]\nToolVisible=FALSE\nBtnVisible=TRUE\nBtnDesc3=Lesen\n");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_EQ(form.pos(), QPoint(0, 30));
  EXPECT_FALSE(form.Buttonleiste1->isChecked());
  EXPECT_TRUE(form.Funktionsleiste1->isChecked());
  EXPECT_EQ(form.MainTerminal->y(), 0);
  EXPECT_EQ(form.btn[3]->text(), "Lesen");
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below the
  // terminal and + 2 the gap. With the terminal at 0 and 400 high, bottom() is 399 and the panel
  // starts at 402.
  EXPECT_EQ(form.panDown->y(), form.MainTerminal->geometry().bottom() + 1 + 2);
  EXPECT_EQ(form.StatusPanel(1), "");
}

// A new user has only the modem database the program brings: without it the
// quick modem choice stays disabled for good.
TEST_F(MainFormTest, TheModemDatabaseBesideTheProgramOffersTheQuickModemChoice) {
  {
    // Lives in a block of its own so that it is destroyed before the database appears and the
    // second form is built. The item is set at start-up, so one form could not show both states.
    TMainForm bare;
    ASSERT_TRUE(bare.FormCreate());
    EXPECT_FALSE(bare.ModemConfigItem->isEnabled());
  }
  // QFile::copy does not overwrite: it returns false if the target exists, which would fail the
  // ASSERT below.
  QFile::remove(QString::fromStdString(settings_ + "/prog/ZUBTERM.DB"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(test::BinDir() + "/ZUBTERM.DB"),
                          QString::fromStdString(settings_ + "/prog/ZUBTERM.DB")));
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  ASSERT_TRUE(form.ModemConfigItem->isEnabled());
  const std::vector<std::string> names = form.ModemDatabase->GetModemList();
  ASSERT_FALSE(names.empty());
  // Goes through the whole shipped database, so an entry added later with another dial command,
  // another connect message, no configuration string or a baud rate the program does not know
  // fails here under its own name.
  for (const std::string& name : names) {
    TModemData m;
    form.ModemDatabase->GetModem(name, m);
    EXPECT_EQ(m.DialCmd.str(), "ATD") << name;
    EXPECT_EQ(m.ConnectMsg.str(), "CONNECT") << name;
    EXPECT_FALSE(m.ConfigCmd.empty()) << name;
    EXPECT_TRUE(termcfg::ValidBaudRate(m.DefaultBaud)) << name << " " << m.DefaultBaud;
  }

  // Choosing the first entry makes it the current modem; the configuration is offered, not sent.
  int quick = 0;
  // The runner stands in for the dialog's exec. It picks row 0, presses OK and hands back the
  // result that the click left in the dialog; any other dialog gets 0, as if rejected. It refers
  // to locals of this test, hence the reset right after the trigger.
  SetModalRunner([&](QDialog& d) {
    auto* q = qobject_cast<TQuickModemForm*>(&d);
    if (!q) return 0;
    ++quick;
    q->ModemList->setCurrentRow(0);
    q->OkBtn->click();
    return q->result();
  });
  // Set after FormCreate, so it answers the question about the configuration string. boxes_ also
  // holds the carrier question from the start, which is why the last check counts one exact text
  // and not the size of the list.
  answer_ = TMsgResult::No;
  form.ModemConfigItem->trigger();
  SetModalRunner(nullptr);
  EXPECT_EQ(quick, 1);
  EXPECT_EQ(Ini("Modem", "Name"), names[0]);
  EXPECT_EQ(form.CurrentModem.Name.str(), names[0]);
  EXPECT_EQ(std::count(boxes_.begin(), boxes_.end(), std::string("Konfigurationsstring zum Modem senden?")), 1);
}

TEST_F(MainFormTest, BarsToggleResizeAndAreSaved) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Each bar changes the window by its own height and leaves the terminal's size alone. From a
  // height of H, hiding the tool bar gives H - 44 and showing the button bar then gives H - 3.
  const int withToolbar = form.height();
  form.Buttonleiste1->trigger();
  EXPECT_FALSE(form.Toolbar->isVisible());
  EXPECT_EQ(form.height(), withToolbar - 44);
  EXPECT_EQ(form.MainTerminal->y(), 0);
  EXPECT_EQ(Ini("TervanTerminal", "ToolVisible"), "FALSE");
  form.Funktionsleiste1->trigger();
  EXPECT_TRUE(form.BtnPanel->isVisible());
  EXPECT_EQ(form.height(), withToolbar - 44 + 41);
  EXPECT_EQ(Ini("TervanTerminal", "BtnVisible"), "TRUE");

  // Never larger than laid out; smaller is allowed.
  const QSize laid = form.size();
  // The laid-out size is the upper limit: 100 more in both directions falls back to exactly that
  // size, while 100 less in width and 50 less in height is taken as asked.
  form.resize(laid.width() + 100, laid.height() + 100);
  EXPECT_EQ(form.size(), laid);
  form.resize(laid.width() - 100, laid.height() - 50);
  EXPECT_EQ(form.size(), QSize(laid.width() - 100, laid.height() - 50));
}

TEST_F(MainFormTest, HotKeysWinOverMenuLetters) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  // Shortcuts are delivered to the active window. activateWindow is a request to the platform, so
  // the window is also made active directly before the key is sent.
  QApplication::setActiveWindow(&form);
  int scrolls = 0;
  QObject::connect(form.ScrollbackItem, &QAction::triggered, [&] { ++scrolls; });
  bool phonebook = false;
  // Alt+B opens the phone book, though "&Bearbeiten" owns the letter B.
  QObject::connect(form.PhonebookItem, &QAction::triggered, [&] { phonebook = true; });
  // Cuts the form's own reaction to the item, so the key press is recorded without the phone book
  // opening and holding up the test. The lambda above stays connected because the form is not its
  // receiver.
  QObject::disconnect(form.PhonebookItem, &QAction::triggered, &form, nullptr);
  QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(phonebook);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(MainFormTest, ScrollbackShowsItsHint) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // The same item enters and leaves the mode, so the second trigger has to clear the hint again.
  form.ScrollbackItem->trigger();
  EXPECT_EQ(form.StatusPanel(1), "Im Scrollmodus ...\"Einf\" zum beenden drücken");
  form.ScrollbackItem->trigger();
  EXPECT_EQ(form.StatusPanel(1), "");
}


// "Einf" enters scroll-back and leaves it, as the hint says: the bar shows
// the scroll-back range, and the window gets its size back.
TEST_F(MainFormTest, InsertEntersAndLeavesScrollbackWithItsBar) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  TZcBPTerminal* term = form.MainTerminal;
  term->setFocus();
  // Sixty lines are written so that rows leave the screen and there is something to scroll back
  // to; without them the bar's maximum could be 0. ForcePaint brings the terminal up to date
  // before its size is taken as the reference.
  for (int i = 0; i < 60; ++i) term->WriteString("Zeile\r\n");
  term->ForcePaint();
  const QSize before = term->size();
  ASSERT_EQ(term->DisplayColumns(), 80);
  ASSERT_FALSE(term->VerticalBar()->isVisible());

  QTest::keyClick(term, Qt::Key_Insert);
  ASSERT_TRUE(term->Scrollback());
  EXPECT_EQ(form.StatusPanel(1), "Im Scrollmodus ...\"Einf\" zum beenden drücken");
  EXPECT_TRUE(term->VerticalBar()->isVisible());
  EXPECT_GT(term->VerticalBar()->maximum(), 0);
  // The bar is added beside the text and must not cover it: what remains of the width after taking
  // off the bar is exactly the displayed columns times the cell width.
  EXPECT_EQ(term->width() - term->VerticalBar()->width(), term->DisplayColumns() * term->CellSize().width());
  const int top = term->GetTopRow();
  QTest::keyClick(term, Qt::Key_PageUp);  // the keys move the view
  EXPECT_LT(term->GetTopRow(), top);

  // Leaving has to undo everything that entering did: hint, bar, size and columns. The focus must
  // still be on the terminal, or the next key would go elsewhere.
  QTest::keyClick(term, Qt::Key_Insert);
  EXPECT_FALSE(term->Scrollback());
  EXPECT_EQ(form.StatusPanel(1), "");
  EXPECT_FALSE(term->VerticalBar()->isVisible());
  EXPECT_EQ(term->size(), before);
  EXPECT_EQ(term->DisplayColumns(), 80);
  EXPECT_TRUE(term->hasFocus());
}


using test::ScreenRow;

// Reads what ZubTerm sent to the far end until want bytes came or time ran out.
std::string ReadFar(int fd, std::size_t want, int ms = 10000) {
  std::string got;
  QElapsedTimer t;
  t.start();
  while (got.size() < want && t.elapsed() < ms) {
    QTest::qWait(20);
    char buf[256];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return got;
}

TEST_F(MainFormTest, OpensTheLineShowsBannerAndWhatArrives) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_EQ(choosers_, 0);
  EXPECT_TRUE(form.ComPort->Open());
  EXPECT_EQ(form.ComPort->TapiMode(), tmOff);
  EXPECT_EQ(form.StatusPanel(0), "COM2 38400 8N1");
  EXPECT_TRUE(form.MainTerminal->Active());
  EXPECT_NE(ScreenRow(form.MainTerminal, 1).find("fuer Windows95/NT V2.06"), std::string::npos);
  // The six command triggers and the auto-start, each once.
  std::set<std::uint16_t> handles(form.FCmdTriggers.begin(), form.FCmdTriggers.end());
  handles.insert(form.FZmodemTrigger);
  EXPECT_EQ(handles.size(), 7u);
  EXPECT_EQ(handles.count(0), 0u);

  form.show();
  // The escape sequences clear the screen and move the cursor to the top left. The text then
  // stands alone in row 0, wherever the banner had left the cursor.
  const std::string hello = "\x1b[2J\x1b[HHallo ZubMail";
  ASSERT_EQ(write(master_, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenRow(form.MainTerminal, 0) == "Hallo ZubMail"; }, 10000));

  // Closing removes every trigger.
  form.CloseComPort();
  EXPECT_FALSE(form.ComPort->Open());
  EXPECT_EQ(form.FZmodemTrigger, 0);
  for (auto h : form.FCmdTriggers) EXPECT_EQ(h, 0);
}

TEST_F(MainFormTest, AbsentPortOffersTheChooser) {
  // COM5 leads to a path that does not exist, so the open fails and the chooser is asked. Its
  // answer must be used at once and also be stored, or the next start would ask again.
  WriteIni("[Port]\nComPort=COM5\n[Devices]\nCOM5=/nonexistent/zubterm-port\n");
  chooserAnswer_ = "COM2";
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_EQ(choosers_, 1);
  EXPECT_TRUE(form.ComPort->Open());
  EXPECT_EQ(form.ComPort->ComNumber(), 2);
  EXPECT_EQ(Ini("Port", "ComPort"), "COM2");
  EXPECT_EQ(form.StatusPanel(0), "COM2 38400 8N1");
}

TEST_F(MainFormTest, CancelledChooserEndsTheStart) {
  WriteIni("[Port]\nComPort=COM5\n[Devices]\nCOM5=/nonexistent/zubterm-port\n");
  // An empty answer is the cancelled chooser. FormCreate then returns false, which tells the
  // caller not to go on, and the port in the settings must stay COM5.
  chooserAnswer_ = "";
  TMainForm form;
  EXPECT_FALSE(form.FormCreate());
  EXPECT_EQ(choosers_, 1);
  EXPECT_EQ(Ini("Port", "ComPort"), "COM5");
}

TEST_F(MainFormTest, TapiLineWithoutTheLineLibraryIsReported) {
  WriteIni("[TAPI]\nDevice=Modem 1\n");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // The TAPI mode stays set although the line could not be opened, and the port chooser is not
  // offered, since another COM port is no answer to a missing line library.
  EXPECT_NE(form.ComPort->TapiMode(), tmOff);
  EXPECT_FALSE(form.ComPort->Open());
  EXPECT_EQ(choosers_, 0);
  ASSERT_EQ(boxes_.size(), 1u);  // no modem question on a TAPI line
  EXPECT_NE(boxes_[0].find("TAPI"), std::string::npos);
}

TEST_F(MainFormTest, TapiLineOpensInPassthroughAndReopensAfterHangup) {
  // The line library beside the program, one line on the pty.
  test::TapiLineBeside tapi(settings_, slave_);
  ASSERT_TRUE(tapi.Ready());
  WriteIni("[TAPI]\nDevice=Modem 1\n");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // A TAPI line does not have to be open when FormCreate returns, so the test waits with the event
  // loop running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ComPort->Open(); }, 15000));
  EXPECT_EQ(form.ComPort->TapiMode(), tmOn);
  EXPECT_EQ(form.StatusPanel(0), "Modem 1 38400 8N1");
  EXPECT_TRUE(boxes_.empty());
  // Copied before the hang-up, because the form's members are compared with these values once the
  // line has been closed and opened again.
  const auto cmd = form.FCmdTriggers;
  const std::uint16_t zmodem = form.FZmodemTrigger;

  // Hang-up: the line closes and comes back in passthrough, with the login watch armed.
  form.HangupItem->trigger();
  // Both conditions are needed: right after the trigger the line may still be the old open one,
  // and the running login timer shows that the hang-up has got as far as the new line.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.LoginTimer->isActive() && form.ComPort->Open(); }, 15000));
  EXPECT_FALSE(form.FHangupPending);
  EXPECT_NE(form.FUserTrigger, 0);
  EXPECT_NE(form.FEmsiTrigger, 0);
  // The port brought the session's triggers back with their handles.
  EXPECT_EQ(form.FCmdTriggers, cmd);
  EXPECT_EQ(form.FZmodemTrigger, zmodem);
  form.LoginTimer->stop();
}

TEST_F(MainFormTest, EmsiRequestDuringTheLoginWatchGetsThreeEscapes) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // Registered by hand, with the timer started by hand, to get the state of a login watch without
  // dialling. The request below arrives in lower case, so the match must ignore case.
  form.FEmsiTrigger = static_cast<std::uint16_t>(form.ComPort->AddDataTrigger("**EMSI_REQA77E", true));
  form.LoginTimer->start();
  const std::string req = "**emsi_reqa77e\r";
  ASSERT_EQ(write(master_, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  EXPECT_EQ(ReadFar(master_, 3), "\x1b\x1b\x1b");
  // The request is answered once: the handle is back at 0, so a repeated request would find no
  // trigger.
  EXPECT_EQ(form.FEmsiTrigger, 0);
  form.LoginTimer->stop();
}

TEST_F(MainFormTest, EmsiRequestAfterTheWatchGetsNoAnswer) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // The same trigger as in the test above, but with LoginTimer not started. That difference alone
  // decides that no escapes are sent, and the trigger stays registered.
  form.FEmsiTrigger = static_cast<std::uint16_t>(form.ComPort->AddDataTrigger("**EMSI_REQA77E", true));
  form.show();
  const std::string req = "\x1b[2J\x1b[H**EMSI_REQA77E";
  ASSERT_EQ(write(master_, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenRow(form.MainTerminal, 0) == "**EMSI_REQA77E"; }, 10000));
  // The trigger ran before the terminal showed the text; an answer would be under way.
  EXPECT_EQ(ReadFar(master_, 1, 1000), "");
  EXPECT_NE(form.FEmsiTrigger, 0);
}

TEST_F(MainFormTest, CaptureOnAppendAndOff) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  const std::string cap = settings_ + "/session.cap";
  // The file must exist beforehand, or there would be no question about appending.
  std::ofstream(cap) << "old\n";
  SetFileDialogHandler([&](const TFileDialogRequest& r) {
    EXPECT_EQ(r.title, "Capture-Dateiname wählen");
    return cap;
  });
  answer_ = TMsgResult::Yes;
  // The start has already left the carrier question in the list; without clearing it the count and
  // index below would be off by one.
  boxes_.clear();
  form.CaptureItem->trigger();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Datei existiert.  Anfügen?");
  EXPECT_EQ(form.MainTerminal->Capture(), TCaptureMode::cmAppend);
  EXPECT_TRUE(form.CaptureItem->isChecked());
  form.CaptureItem->trigger();
  EXPECT_EQ(form.MainTerminal->Capture(), TCaptureMode::cmOff);
  EXPECT_FALSE(form.CaptureItem->isChecked());

  // Triggering a checkable action flips its tick by itself, so a cancelled question must also take
  // the tick back, or the menu would claim a capture that is not running.
  answer_ = TMsgResult::Cancel;
  form.CaptureItem->trigger();
  EXPECT_EQ(form.MainTerminal->Capture(), TCaptureMode::cmOff);
  EXPECT_FALSE(form.CaptureItem->isChecked());
  SetFileDialogHandler(nullptr);
}

TEST_F(MainFormTest, CarrierAtStartAsksBeforeTheModemInit) {
  // The question comes up inside FormCreate, so the answer has to be set before it. The first form
  // sits in a block so that it gives up COM2 before the second one opens it.
  answer_ = TMsgResult::No;
  {
    TMainForm form;
    ASSERT_TRUE(form.FormCreate());
    // A pty shows carrier.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Verbindung erkannt.  Modeminitialisierung senden?");
    EXPECT_FALSE(form.FModemInitPending);
    EXPECT_EQ(ReadFar(master_, 1, 500), "");
  }
  answer_ = TMsgResult::Yes;
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_TRUE(form.FModemInitPending);
  // Four bytes are the whole command with its carriage return. The init stays pending until the
  // modem's "OK" written below arrives, and that reply both clears the flag and sets the status
  // text.
  EXPECT_EQ(ReadFar(master_, 4), "ATZ\r");
  const std::string ok = "\r\nOK\r\n";
  ASSERT_EQ(write(master_, ok.data(), ok.size()), static_cast<ssize_t>(ok.size()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.StatusPanel(1) == "Modem erfolgreich initialisiert!"; }, 10000));
  EXPECT_FALSE(form.FModemInitPending);
}

TEST_F(MainFormTest, CancelledPickerStillArmsTheLoginWatch) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.FUserName = "old";
  // Queued before the trigger, because the trigger does not return while the picker is open. The
  // picker's own event loop runs the timer, which closes it; were there no modal window, nothing
  // would happen.
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  form.DialItem->trigger();
  EXPECT_TRUE(form.LoginTimer->isActive());
  EXPECT_NE(form.FUserTrigger, 0);
  EXPECT_NE(form.FEmsiTrigger, 0);
  EXPECT_EQ(form.FUserName, "");
  EXPECT_EQ(form.FPassword, "");
  // A second dial replaces both triggers.
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  form.DialItem->trigger();
  EXPECT_NE(form.FUserTrigger, 0);
  EXPECT_NE(form.FEmsiTrigger, form.FUserTrigger);
  // The watch ends.
  form.LoginTimerTimer();
  EXPECT_FALSE(form.LoginTimer->isActive());
  EXPECT_EQ(form.FUserTrigger, 0);
  EXPECT_EQ(form.FEmsiTrigger, 0);
}

TEST_F(MainFormTest, MenuTransferTakesTheLineAndGivesItBack) {
  // A pty keeps 8N1 (no parity, no other sizes), so the line saved here is 8N1.
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  ASSERT_TRUE(form.ComPort->Open());
  ASSERT_TRUE(form.MainTerminal->Active());
  ASSERT_EQ(choosers_, 0);
  std::uint16_t choice = 0;
  // choice and answer are captured by reference, so the later assignments change what the running
  // handlers return. 0 means that no protocol was chosen, an empty file name that the file dialog
  // was cancelled.
  TProtocolSelectForm::SetChooserHandler([&] { return choice; });
  std::vector<TFileDialogRequest> asked;
  std::string answer;
  SetFileDialogHandler([&](const TFileDialogRequest& r) {
    asked.push_back(r);
    return answer;
  });

  // No protocol chosen, or the file dialog cancelled: nothing starts.
  form.UploadItem->trigger();
  EXPECT_TRUE(asked.empty());
  choice = ptXmodem;
  form.DownloadItem->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Bitte Dateinamen wählen");
  EXPECT_TRUE(form.MainTerminal->Active());
  EXPECT_FALSE(form.Protocol->Running());

  // A batch upload of two files: the next-file answers, then none.
  const std::string a = settings_ + "/a.txt", b = settings_ + "/b.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  choice = ptZmodem;
  int batchForms = 0;
  // Feeds the batch dialog as a user would: the name goes into the edit field, then Add, once for
  // each file, and OK at the end. The order of adding is the order expected in FBatchFiles.
  SetModalRunner([&](QDialog& d) {
    auto* batch = qobject_cast<TBatchUploadForm*>(&d);
    if (!batch) return 0;
    ++batchForms;
    for (const std::string& f : {a, b}) {
      batch->MaskEdit->setText(QString::fromStdString(f));
      batch->AddBtnClick();
    }
    batch->OkBtn->click();
    return batch->result();
  });
  const std::uint16_t armed = form.FZmodemTrigger;
  ASSERT_NE(armed, 0);
  form.UploadItem->trigger();
  SetModalRunner(nullptr);
  EXPECT_EQ(batchForms, 1);
  EXPECT_EQ(form.FBatchFiles, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(form.Protocol->Running());
  EXPECT_FALSE(form.MainTerminal->Active());
  // While the protocol has the line, the terminal is inactive and the auto-start trigger is gone;
  // both must come back when the transfer ends.
  EXPECT_EQ(form.FZmodemTrigger, 0);
  EXPECT_EQ(form.ComPort->DataBits(), 8);
  EXPECT_EQ(form.ComPort->Parity(), 0);

  // Ended (here by cancelling): the terminal has the line again as it was.
  form.Protocol->CancelProtocol();
  // Cancelling is finished by later events, and the protocol's end alone is not enough: the
  // terminal must have been given the line again before the line settings are compared. The
  // trigger may then have a new handle, so it is checked against 0 and not against the old value.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
  EXPECT_EQ(form.ComPort->DataBits(), 8);
  EXPECT_EQ(form.ComPort->StopBits(), 1);
  EXPECT_NE(form.FZmodemTrigger, 0);
  TProtocolSelectForm::SetChooserHandler(nullptr);
  SetFileDialogHandler(nullptr);
}

// "Zeichensatz" for the terminal: fixed-pitch fonts, a "Hilfe" button that
// opens the font page, and a font taken on OK is the terminal's and saved.
TEST_F(MainFormTest, TheTerminalFontDialogHelpsAndItsFontIsTaken) {
  SetHelpFolderOverride(test::BinDir() + "/help");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  boxes_.clear();
  QString family;
  // There is no break, so the last matching family wins. Which one it is depends on the machine,
  // and the test fails if there is none.
  for (const QString& f : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(f) && !QFontDatabase::isPrivateFamily(f)) family = f;
  ASSERT_FALSE(family.isEmpty());
  std::string page;
  SetModalRunner([&](QDialog& d) {
    auto* fonts = qobject_cast<QFontDialog*>(&d);
    EXPECT_NE(fonts, nullptr);
    if (!fonts) return 0;
    EXPECT_EQ(d.windowTitle(), "Zeichensatz");
    EXPECT_TRUE(fonts->testOption(QFontDialog::MonospacedFonts));
    // The first list is the families': fixed-pitch ones only.
    QAbstractItemModel* families = d.findChild<QListView*>()->model();
    EXPECT_GT(families->rowCount(), 0);
    for (int r = 0; r < families->rowCount(); ++r) {
      const QString f = families->index(r, 0).data().toString();
      EXPECT_TRUE(QFontDatabase::isFixedPitch(f)) << f.toStdString();
    }
    auto* help = d.findChild<QPushButton*>("HelpBtn");
    EXPECT_NE(help, nullptr);
    if (help) help->click();
    // The page is noted while the dialog is still up, since the help must be reachable from there.
    // Its file name is later compared with the page for topic 14.
    if (THelpWindow* w = CurrentHelpWindow()) page = w->Browser->source().fileName().toStdString();
    fonts->setCurrentFont(QFont(family, 13));
    d.accept();
    return d.result();
  });
  form.Terminal1->trigger();
  SetModalRunner(nullptr);
  EXPECT_EQ(page, QUrl::fromLocalFile(QString::fromStdString(HelpPageFor(14))).fileName().toStdString());
  // Without this check two empty names would compare as equal, and a help window that never opened
  // would pass.
  EXPECT_FALSE(page.empty());
  EXPECT_EQ(termcfg::TermFont.Name, family.toStdString());
  EXPECT_EQ(Ini("TervanTerminal", "Name"), family.toStdString());
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front());
  SetHelpFolderOverride("");
}

// Picking a family in either font dialog takes its regular face: the
// terminal does not turn oblique because the family lists that face first.
TEST_F(MainFormTest, AFamilyPickedInAFontDialogComesUpright) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  QString family;
  // The current terminal font is left out so that the choice is a real change, and a family must
  // have a regular face, or it could not come out upright.
  for (const QString& f : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(f) && !RegularStyle(f).isEmpty() && f != "Monospace" &&
        f != form.MainTerminal->TerminalFont().family())
      family = f;
  ASSERT_FALSE(family.isEmpty());
  for (QAction* item : {form.Terminal1, form.WindowsClient1}) {
    SCOPED_TRACE(item->text().toStdString());
    SetModalRunner([&](QDialog& d) {
      auto* families = d.findChild<QListView*>();
      // Looks from the first row for one exact match, so a family whose name merely starts the
      // same is not taken.
      const QModelIndexList rows =
          families->model()->match(families->model()->index(0, 0), Qt::DisplayRole, family, 1, Qt::MatchExactly);
      EXPECT_EQ(rows.size(), 1);
      if (!rows.isEmpty()) families->setCurrentIndex(rows.front());  // as a click on it
      // Lets the dialog react to the new family, including its choice of a style, before it is
      // accepted.
      QApplication::processEvents();
      d.accept();
      return d.result();
    });
    item->trigger();
    SetModalRunner(nullptr);
    const termcfg::TFontSetting& chosen = item == form.Terminal1 ? termcfg::TermFont : termcfg::ClientFont;
    EXPECT_EQ(chosen.Name, family.toStdString());
    EXPECT_EQ(chosen.Style, 0);
  }
  EXPECT_FALSE(form.MainTerminal->TerminalFont().italic());
  // italic() tells what was asked for, QFontInfo what the font system really delivers; either
  // could be slanted without the other.
  EXPECT_EQ(QFontInfo(form.MainTerminal->TerminalFont()).style(), QFont::StyleNormal);
  EXPECT_EQ(Ini("TervanTerminal", "Style"), "");
}

// "Modem Schnelleinstellung" has something to offer only when the modem
// database holds a modem.
TEST_F(MainFormTest, TheQuickModemItemNeedsAModemInTheDatabase) {
  // The order matters: the database written in the second pass stays in the folder, so the empty
  // case has to come first. An entry needs its name in [Index] and a section of that name.
  for (const bool modems : {false, true}) {
    SCOPED_TRACE(modems);
    if (modems) {
      const std::string db = settings_ + "/prog/ZUBTERM.DB";
      platform::WritePrivateProfileString("Index", "Zyxel", std::string("#"), db);
      platform::WritePrivateProfileString("Zyxel", "InitCmd", std::string("ATZ^M"), db);
    }
    TMainForm form;
    ASSERT_TRUE(form.FormCreate());
    EXPECT_EQ(form.ModemConfigItem->isEnabled(), modems);
    termcfg::FreeSettings();
  }
}

TEST_F(MainFormTest, MissingHelpPageIsReported) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // Set after the form is up, to a folder that does not exist. The message is checked in two
  // pieces because the name of the page may stand between them.
  SetHelpFolderOverride(settings_ + "/no-help");
  boxes_.clear();
  form.Inhalt1->trigger();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Hilfedatei"), std::string::npos);
  EXPECT_NE(boxes_[0].find("wurde nicht gefunden"), std::string::npos);
  SetHelpFolderOverride("");
}

}  // namespace
}  // namespace zc
