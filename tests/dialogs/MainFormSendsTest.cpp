// The main window's settings items, buttons, login commands and hot-key
// clicks against the far end of a pty (or a scripted device where a line
// without carrier is needed), on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QTimer>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <functional>

#include "app/Settings.h"
#include "app/ui/ComPortOptions.h"
#include "app/ui/DialogKit.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/modem/Modem.h"
#include "connection/port/DeviceLayer.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "terminal/ZcEmulator.h"
#include "transfer/ZcProtocol.h"
#include "tests/mainwin/TerminalScreen.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDeviceLayer.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Wait.h"

namespace zc {
namespace {

using namespace termcfg;

using test::ScreenRow;

class MainFormSendsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    platform::SetSettingsFolderOverride(root_);
    platform::SetProgramFolderOverride(root_ + "/prog");
    std::filesystem::create_directories(root_ + "/prog");
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
    ASSERT_TRUE(pty_.ok());
  }
  void TearDown() override {
    form_.reset();
    SetModalRunner(nullptr);
    SetMessageBoxHandler(nullptr);
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
    FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  // The window on COM2, which is the pty (or device) named.
  void Start(const std::string& ini, const std::string& device = "") {
    std::ofstream(root_ + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << (device.empty() ? pty_.path : device) << "\n"
                                          << ini;
    form_ = std::make_unique<TMainForm>();
    ASSERT_TRUE(form_->FormCreate());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    ASSERT_TRUE(form_->ComPort->Open());
    pty_.ReadQuiet(50, 2000);  // the modem init of the start-up
  }
  // What ZubTerm sent, up to want.
  std::string Sent(const std::string& want) {
    std::string got;
    EXPECT_TRUE(pty_.ReadUntil(got, want)) << "got " << got;
    return got;
  }
  // The same while the event loop runs (for what the window sends on the line's events).
  std::string SentPumping(const std::string& want) {
    std::string got;
    EXPECT_TRUE(test::PumpUntil([&] {
      got += pty_.ReadSome(0);
      return got.find(want) != std::string::npos;
    })) << "got " << got;
    return got;
  }
  std::string Key(const std::string& section, const std::string& key) {
    return platform::GetPrivateProfileString(section, key, "<none>", SettingsFileName);
  }
  // The centre of a cell of the terminal's page.
  QPoint Cell(int col, int row) const {
    const QSize c = form_->MainTerminal->CellSize();
    return QPoint(col * c.width() + c.width() / 2, row * c.height() + c.height() / 2);
  }
  void ClickCell(int col, int row) { QTest::mouseClick(form_->MainTerminal, Qt::LeftButton, {}, Cell(col, row)); }
  // Screen text as the mailbox would send it.
  void Show(const std::string& bytes) {
    form_->MainTerminal->WriteString(bytes);
    QTest::qWait(0);
  }

  QTemporaryDir dir_;
  std::string root_;
  test::PtyPair pty_;
  std::unique_ptr<TMainForm> form_;
  std::vector<std::string> boxes_;
  TMsgResult answer_ = TMsgResult::Yes;
};

TEST_F(MainFormSendsTest, FunctionButtonsSendTheirMacrosAndTheirEditsPersist) {
  Start("[TervanTerminal]\nBtnVisible=TRUE\nBtnCmd1=R^M\nBtnCmd2=^U^D^L^R^E^M\nBtnDesc1=Lesen\n");
  EXPECT_EQ(form_->btn[1]->text(), "Lesen");
  form_->btn[1]->click();
  EXPECT_EQ(Sent("\r"), "R\r");
  form_->btn[2]->click();
  EXPECT_EQ(Sent("\x1b\r"), "\x1b[A\x1b[B\x1b[D\x1b[C\x1b\r");
  EXPECT_EQ(form_->focusWidget(), form_->MainTerminal);

  // "Befehl ändern": the input box shows the command; OK stores it cut to 80.
  QString shownTitle, shownPrompt, shownText;
  std::function<void(QInputDialog&)> user;
  SetModalRunner([&](QDialog& d) {
    auto& box = dynamic_cast<QInputDialog&>(d);
    shownTitle = box.windowTitle();
    shownPrompt = box.labelText();
    shownText = box.textValue();
    user(box);
    return box.result();
  });
  user = [](QInputDialog& b) {
    b.setTextValue("X^E" + QString(90, 'y'));
    b.accept();
  };
  form_->PopupMenu[1]->actions().at(0)->trigger();
  EXPECT_EQ(shownTitle, "Befehl ändern:");
  EXPECT_EQ(shownPrompt, "Neuer Befehl:");
  EXPECT_EQ(shownText, "R^M");
  EXPECT_EQ(ButtonCommands[1], "X^E" + std::string(77, 'y'));
  EXPECT_EQ(Key("TervanTerminal", "BtnCmd1"), ButtonCommands[1]);
  form_->btn[1]->click();
  EXPECT_EQ(Sent(std::string(77, 'y')), "X\x1b" + std::string(77, 'y'));

  // "Beschreibung ändern": the caption, at once on the button; Cancel keeps it.
  user = [](QInputDialog& b) {
    b.setTextValue("Hilfe");
    b.accept();
  };
  form_->PopupMenu[4]->actions().at(1)->trigger();
  EXPECT_EQ(shownTitle, "Beschreibung ändern:");
  EXPECT_EQ(shownPrompt, "Neue Beschreibung:");
  EXPECT_EQ(form_->btn[4]->text(), "Hilfe");
  EXPECT_EQ(Key("TervanTerminal", "BtnDesc4"), "Hilfe");
  user = [](QInputDialog& b) {
    b.setTextValue("Weg");
    b.reject();
  };
  form_->PopupMenu[4]->actions().at(1)->trigger();
  EXPECT_EQ(form_->btn[4]->text(), "Hilfe");
  EXPECT_EQ(Key("TervanTerminal", "BtnDesc1"), "Lesen");
}

TEST_F(MainFormSendsTest, CursorButtonsSendTheKeysOfTheArrowKeys) {
  Start("");
  const std::pair<QPushButton*, std::string> cases[] = {
      {form_->BtnUp, "\x1b[A"},   {form_->BtnDown, "\x1b[B"}, {form_->BtnRight, "\x1b[C"},
      {form_->BtnLeft, "\x1b[D"}, {form_->BtnRet, "\r"},      {form_->BtnEsc, "\x1b"}};
  for (const auto& [button, keys] : cases) {
    button->click();
    EXPECT_EQ(pty_.ReadN(keys.size()), keys) << button->objectName().toStdString();
  }
  // The same bytes the terminal sends for the arrow keys.
  form_->MainTerminal->setFocus();
  QTest::keyClick(form_->MainTerminal, Qt::Key_Up);
  EXPECT_EQ(pty_.ReadN(3), "\x1b[A");
}

TEST_F(MainFormSendsTest, UserNameAndPasswordGoOnlyWithCarrierAsOneLineEach) {
  Start("[TervanTerminal]\nBtnCmd1=ATZ^M\n");
  form_->FUserName = "GAST";
  form_->FPassword = "ge\rheim\n";
  form_->Usernamesenden1->trigger();
  EXPECT_EQ(Sent("\r"), "GAST\r");
  form_->Passwortsenden1->trigger();
  EXPECT_EQ(Sent("\r"), "geheim\r");

  // The same line on a device whose carrier is down: a COM port with the
  // modem in command mode. The buttons still reach the modem; the password
  // does not, so it is not echoed onto the screen.
  form_->CloseComPort();
  TFakeDevice dev = FakeDevice("COM2");
  dev.SetModemLines(msCtsOn | msDsrOn);
  form_->ComPort->SetDeviceLayer(dlOther);
  form_->ComPort->OtherLayerProc = [] { RegisterFakeDeviceLayer(); };
  form_->ComPort->SetOpen(true);
  ASSERT_TRUE(test::PumpUntil([&] { return !form_->ComPort->GetDCD(); }));
  dev.TakeOutput();
  form_->Passwortsenden1->trigger();
  form_->Usernamesenden1->trigger();
  form_->btn[1]->click();
  ASSERT_TRUE(dev.WaitOutput(4, test::kWaitMs));
  EXPECT_EQ(dev.TakeOutput(), "ATZ\r");
  dev.SetModemLines(msCtsOn | msDsrOn | msDcdOn);
  ASSERT_TRUE(test::PumpUntil([&] { return form_->ComPort->GetDCD(); }));
  form_->Passwortsenden1->trigger();
  ASSERT_TRUE(dev.WaitOutput(7, test::kWaitMs));
  EXPECT_EQ(dev.TakeOutput(), "geheim\r");
  form_->ComPort->SetOpen(false);
}

TEST_F(MainFormSendsTest, ClicksOnTheMailboxMenusSendTheirHotKeys) {
  Start("");
  // A mailbox screen: the top menu in row 2 with highlighted letters, a pipe
  // menu, bracketed words, a box-line button, and a pipe menu at column 79.
  Show("\x1b[2J\x1b[H"
       "\x1b[2;3H\x1b[1;33mD\x1b[0;37matei  \x1b[1;33mB\x1b[0;37mearbeiten"
       "\x1b[5;1H|[X] Exit|[H] Hilfe|"
       "\x1b[7;1H[12] Weiter  [Mail] Post"
       "\x1b[9;5H\xC4<Lesen>\xC4"
       "\x1b[11;77H|[Q]");
  ASSERT_EQ(ScreenRow(form_->MainTerminal, 4), "|[X] Exit|[H] Hilfe|");
  const struct {
    int col, row;  // from 0, on the page
    std::string sent;
  } cases[] = {
      {4, 1, std::string(5, '\x1b') + "D"},  // "atei": the highlight to its left
      {5, 4, "X"},
      {15, 4, "H"},
      {1, 6, "12"},
      {16, 6, "Mail\r"},
      {8, 8, "/Lesen"},
      {78, 10, "Q"},
  };
  for (const auto& c : cases) {
    ClickCell(c.col, c.row);
    EXPECT_EQ(pty_.ReadN(c.sent.size()), c.sent) << c.col << "," << c.row;
  }

  // Marking text for "Kopieren" sends nothing, nor does the click that
  // drops the marking; the next plain click sends again.
  QTest::mousePress(form_->MainTerminal, Qt::LeftButton, {}, Cell(0, 4));
  QTest::mouseMove(form_->MainTerminal, Cell(9, 4));
  QTest::mouseRelease(form_->MainTerminal, Qt::LeftButton, {}, Cell(9, 4));
  EXPECT_FALSE(form_->MainTerminal->MarkedText().isEmpty());
  ClickCell(5, 4);
  // Nor in the scroll-back.
  form_->ScrollbackItem->trigger();
  ClickCell(5, 4);
  form_->ScrollbackItem->trigger();
  ClickCell(15, 4);
  EXPECT_EQ(pty_.ReadN(1), "H");  // only the last click's key came
}

TEST_F(MainFormSendsTest, SettingsTakeEffectAtOnce) {
  Start("[Zmodem]\nAutoStart=TRUE\n[B+]\nEnabled=TRUE\n[TervanTerminal]\nBtnCmd1=QQQ\n");
  std::function<void(QDialog&)> user;
  SetModalRunner([&](QDialog& d) {
    user(d);
    if (auto* ok = d.findChild<QPushButton*>("OkBtn")) ok->click();
    return d.result();
  });
  auto choose = [](const char* group, int index) {
    return [=](QDialog& d) { d.findChild<TRadioGroup*>(group)->Button(index)->click(); };
  };

  // Zmodem auto-start off removes the trigger, on arms it again.
  ASSERT_NE(form_->FZmodemTrigger, 0);
  user = choose("AutoStartBox", 0);
  form_->ZmodemItem->trigger();
  EXPECT_EQ(form_->FZmodemTrigger, 0);
  EXPECT_EQ(Key("Zmodem", "AutoStart"), "FALSE");
  user = choose("AutoStartBox", 1);
  form_->ZmodemItem->trigger();
  EXPECT_NE(form_->FZmodemTrigger, 0);
  // The armed trigger starts a download when the mailbox sends rz.
  // (Its answer is the Zmodem ZRINIT header.)
  ASSERT_TRUE(pty_.WriteAll("rz\r"));
  EXPECT_NE(SentPumping("B01").find("**\x18" "B01"), std::string::npos);
  // The transfer owns the line: a button adds nothing to its data.
  form_->btn[1]->click();
  form_->Protocol->CancelProtocol();
  ASSERT_TRUE(test::PumpUntil([&] { return !form_->Protocol->Running() && form_->MainTerminal->Active(); }));
  form_->btn[1]->click();
  std::string sent = SentPumping("QQQ");
  EXPECT_EQ(sent.find("QQQ"), sent.rfind("QQQ"));
  // So does a mailbox mode or the login with its records (the terminal
  // lent the line to it): neither a button nor a typed key reaches them.
  form_->CurrentSession().FCmdModeRunning = true;
  form_->MainTerminal->SetActive(false);
  form_->btn[1]->click();
  form_->MainTerminal->setFocus();
  QTest::keyClicks(form_->MainTerminal, "zz");
  form_->CurrentSession().FCmdModeRunning = false;
  form_->MainTerminal->SetActive(true);
  QTest::keyClicks(form_->MainTerminal, "!");
  form_->btn[1]->click();
  sent = SentPumping("!QQQ");
  EXPECT_EQ(sent, "!QQQ");

  // B+ off and on again follow at once.
  user = choose("EnabledBox", 1);
  form_->BPlusItem->trigger();
  EXPECT_FALSE(form_->MainTerminal->BPlusEnabled());
  user = choose("EnabledBox", 0);
  form_->BPlusItem->trigger();
  EXPECT_TRUE(form_->MainTerminal->BPlusEnabled());

  // A new emulation draws the next bytes: without one, ESC [ stands as text.
  user = [](QDialog& d) { d.findChild<QComboBox*>("EmulatorTypes")->setCurrentIndex(0); };
  form_->EmulationItem->trigger();
  EXPECT_EQ(form_->Emulator->EmulatorType(), TEmulatorType::etNone);
  ASSERT_TRUE(pty_.WriteAll("\x1b[2Jxy"));
  auto screen = [&] {
    std::string all;
    for (int r = 0; r < 25; ++r) all += ScreenRow(form_->MainTerminal, r) + "\n";
    return all;
  };
  EXPECT_TRUE(test::PumpUntil([&] { return screen().find("[2Jxy") != std::string::npos; }, 5000)) << screen();

  // The dialler takes new retries at once.
  user = [](QDialog& d) { d.findChild<QLineEdit*>("MaximumRetriesEdit")->setText("3"); };
  form_->DialerItem->trigger();
  EXPECT_EQ(form_->CurrentSession().DialerSettings.MaxDialTries, 3);
}

TEST_F(MainFormSendsTest, ANewSpeedReachesTheOpenLine) {
  Start("[Port]\nBaudRate=38400\n");
  // The speed the device holds, as any program on it sees it (libserialport
  // sets it as a plain number, which stty shows as 0).
  auto farSpeed = [&] {
    termios2 t{};
    EXPECT_EQ(ioctl(pty_.slave, TCGETS2, &t), 0);
    return std::to_string(t.c_ospeed);
  };
  EXPECT_EQ(farSpeed(), "38400");
  // The port dialog runs modally; answer it once it is up.
  QTimer::singleShot(0, [] {
    ASSERT_TRUE(test::PumpUntil([] { return qobject_cast<TComPortOptions*>(QApplication::activeModalWidget()); }));
    auto* d = qobject_cast<TComPortOptions*>(QApplication::activeModalWidget());
    d->Bauds->button(5)->setChecked(true);  // 9600 BPS
    d->OK->click();
  });
  form_->ParametersItem->trigger();
  EXPECT_EQ(PortBaud, 9600);
  ASSERT_TRUE(form_->ComPort->Open());
  EXPECT_EQ(farSpeed(), "9600");
}

TEST_F(MainFormSendsTest, ANewInitStringReachesTheModemAtItsNextInit) {
  test::ChildOptions o;
  o.pipeOut = true;
  test::ChildProcess sim({test::Tool("zc-modemsim")}, o);
  const std::string path = sim.ReadLine();
  ASSERT_FALSE(path.empty());
  Start("", path);
  // The start-up's init, echoed by the modem.
  ASSERT_TRUE(test::PumpUntil([&] {
    for (int r = 0; r < 25; ++r)
      if (ScreenRow(form_->MainTerminal, r).find("OK") != std::string::npos) return true;
    return false;
  }));
  SetModalRunner([&](QDialog& d) {
    d.findChild<QLineEdit*>("InitializeEdit")->setText("ATS7=45^M  ");
    d.findChild<QPushButton*>("OkBtn")->click();
    return d.result();
  });
  form_->ModemItem->trigger();
  EXPECT_EQ(form_->CurrentModem.InitCmd.str(), "ATS7=45^M");
  form_->Modem->Initialize();
  ASSERT_TRUE(test::PumpUntil([&] {
    for (int r = 0; r < 25; ++r)
      if (ScreenRow(form_->MainTerminal, r).find("ATS7=45") != std::string::npos) return true;
    return false;
  }));
  form_.reset();
  sim.Stop();
}

}  // namespace
}  // namespace zc
