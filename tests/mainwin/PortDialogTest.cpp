// The port and device dialog offscreen: what it shows of a port, what it
// writes back, and what the settings keep of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "app/ui/ComPortOptions.h"
#include "app/ui/ComSelectForm.h"
#include "connection/ZcComPort.h"
#include "connection/port/DeviceMap.h"
#include "connection/port/ZcPort.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

using termcfg::FreeSettings;
using termcfg::LoadSettings;
using termcfg::PortName;
using termcfg::PortDevice;
using termcfg::PortBaud;
using termcfg::HWFlow;
using termcfg::SWFlow;
using termcfg::TapiDeviceName;
using termcfg::SavePortSettings;
using termcfg::SaveFlowSettings;
using termcfg::SaveTapiSettings;

// Gives the dialog a fixed list of ports, so the results do not depend on the devices of the
// machine. SetUp refills it for each test, and Open hands FakePorts and FakeLines to the dialog
// before filling it. A test then sets the controls, presses OK and, through Store, writes the
// dialog's port into the settings and on to ZUBTERM.INI, where Section reads it back. The last two
// tests work without this list, on a real pty.
std::vector<TComEntry> gPorts;
std::vector<TComEntry> FakePorts() { return gPorts; }
std::vector<std::string> FakeLines() { return {"Modem A"}; }

class PortDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    platform::SetSettingsFolderOverride(dir_.path().toStdString());
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return TMsgResult::Ok;
    });
    // Covers a usable port, a busy one and an adapter. The last field is true for COM12 alone, and
    // choosing that port is expected to add its device to [Devices].
    gPorts = {{1, "/dev/ttyS0", "", TPortAccess::Usable, false},
              {2, "/dev/pts/4", "", TPortAccess::Busy, false},
              {12, "/dev/ttyUSB0", "FT232R USB UART, FTDI", TPortAccess::Usable, true}};
    // Must follow the folder override, or the settings would come from the user's own folder.
    // There is no ZUBTERM.INI yet, so each test begins with the defaults.
    LoadSettings();
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    FreeSettings();
    platform::SetSettingsFolderOverride("");
  }
  // A dialog on a copy of port, filled and shown as Execute does it.
  std::unique_ptr<TComPortOptions> Open(const TZcComPort& port, bool tapi = false) {
    // The list functions have to be in place before FillControls, which builds the port list, and
    // the port before that too, since the controls are filled from it.
    auto d = std::make_unique<TComPortOptions>();
    d->ListPorts = &FakePorts;
    d->ListTapiLines = &FakeLines;
    d->ShowTapiLines = tapi;
    d->SetComPort(port);
    d->FillControls();
    d->FormShow();
    return d;
  }
  // End the prefix with a blank: "Direct to COM1 " does not match COM12, while "Direct to COM1"
  // would. The change handler is called directly, so the choice takes effect without relying on a
  // signal from setting the index.
  static void Choose(TComPortOptions& d, const char* prefix) {
    const int i = d.PortComboBox->findText(prefix, Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << prefix;
    d.PortComboBox->setCurrentIndex(i);
    d.PortComboBoxChange();
  }
  // Returns the section's lines in file order. Comparing the whole text therefore also catches a
  // key too many, a missing one or a changed order.
  std::string Section(const char* name) {
    std::ostringstream out;
    for (const std::string& line :
         platform::GetPrivateProfileSection(name, platform::SettingsFile("ZUBTERM.INI")))
      out << line << "\n";
    return out.str();
  }
  // Two steps: the dialog's port goes into the termcfg variables, then the three Save calls write
  // these to the file. 3 and 60 turn up as Attempts and RetryWait in [TAPI].
  void Store(TComPortOptions& d) {
    StorePortSettings(*d.GetComPort(), d.DeviceName, 3, 60, nullptr);
    SavePortSettings();
    SaveFlowSettings();
    SaveTapiSettings();
  }

  QTemporaryDir dir_;
  std::vector<std::string> boxes_;
};

TEST_F(PortDialogTest, ShowsThePort) {
  struct Case {
    std::int32_t baud;
    std::uint16_t parity, dataBits, stopBits;
    THWFlowOptionSet hw;
    TSWFlowOptions sw;
    int wantBaud, wantData;
    bool dtr, rts, xmit, rcv;
  } cases[] = {
      {38400, 2, 7, 2, hwfUseRTS | hwfRequireCTS, swfNone, 7, 1, false, true, false, false},
      {14400, 0, 8, 1, 0, swfBoth, 6, 0, false, false, true, true},  // not in the table: 19200
      {115200, 4, 5, 1, hwfUseDTR | hwfRequireDSR | hwfUseRTS | hwfRequireCTS, swfReceive, 9, 3, true, true, false,
       true},
  };
  // The button ids are not the values themselves: the data bits run downwards, so 8 is id 0, 7 is
  // id 1 and 5 is id 3, and stop bits 2 is id 1. A rate without a button, 14400, is shown as id 6.
  for (const Case& c : cases) {
    TZcComPort port;
    port.SetComNumber(2);
    port.SetTapiMode(tmOff);
    port.SetBaud(c.baud);
    port.SetParity(c.parity);
    port.SetDataBits(c.dataBits);
    port.SetStopBits(c.stopBits);
    port.SetHWFlowOptions(c.hw);
    port.SetSWFlowOptions(c.sw);
    port.SetXOnChar(1);
    // Where char is signed this value is -2; the dialog must show it as 254, the number in the
    // range 0 to 255 that the user can type back.
    port.SetXOffChar('\xFE');
    auto d = Open(port);
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(d->Bauds->checkedId(), c.wantBaud);
    EXPECT_EQ(d->Paritys->checkedId(), c.parity);
    EXPECT_EQ(d->Databits->checkedId(), c.wantData);
    EXPECT_EQ(d->Stopbits->checkedId(), c.stopBits - 1);
    EXPECT_EQ(d->DTRRTS->isChecked(), c.dtr);
    EXPECT_EQ(d->RTSCTS->isChecked(), c.rts);
    EXPECT_EQ(d->SoftwareXmit->isChecked(), c.xmit);
    EXPECT_EQ(d->SoftwareRcv->isChecked(), c.rcv);
    EXPECT_EQ(d->Edit1->text(), "1");
    EXPECT_EQ(d->Edit2->text(), "254");
    EXPECT_TRUE(d->PortComboBox->currentText().startsWith("Direct to COM2 ")) << d->PortComboBox->currentText().toStdString();
  }
}

TEST_F(PortDialogTest, StoresExactlyItsKeysAndTheyReadBack) {
  TZcComPort port;
  port.SetComNumber(2);
  port.SetTapiMode(tmOff);
  auto d = Open(port);
  Choose(*d, "Direct to COM12 ");
  // Ids again, not values: 9 is 115200, parity 2 is EVEN, data bits 1 is 7 and stop bits 1 is 2,
  // as the text of [Port] below shows.
  d->Bauds->button(9)->setChecked(true);
  d->Paritys->button(2)->setChecked(true);
  d->Databits->button(1)->setChecked(true);
  d->Stopbits->button(1)->setChecked(true);
  d->DTRRTS->setChecked(true);
  d->RTSCTS->setChecked(true);
  d->SoftwareXmit->setChecked(true);
  d->SoftwareRcv->setChecked(false);
  d->Edit1->setText("17");
  d->Edit2->setText("19");
  d->OKClick();
  ASSERT_TRUE(d->Confirmed);
  Store(*d);

  EXPECT_EQ(Section("Port"), "ComPort=COM12\nBaudRate=115200\nParity=EVEN\nDataBits=7\nStopBits=2\n");
  EXPECT_EQ(Section("Flow control"),
            "HWFlowCtl=RTS/CTS,DTR/DSR\nReceiveSwFlowCtl=FALSE\nTransmitSwFlowCtl=TRUE\nXonChar=17\nXoffChar=19\n");
  EXPECT_EQ(Section("TAPI"), "Device=\nAttempts=3\nRetryWait=60\n");
  // The adapter no COMn named before is COM12 from now on.
  EXPECT_EQ(Section("Devices"), "COM12=/dev/ttyUSB0\n");

  FreeSettings();
  // Wiped on purpose, so that the values checked after LoadSettings must come from the file and
  // cannot be left over in memory.
  PortName.clear();
  HWFlow = 0;
  LoadSettings();
  EXPECT_EQ(PortName, "COM12");
  EXPECT_EQ(PortDevice, "/dev/ttyUSB0");
  EXPECT_EQ(HWFlow, hwfUseDTR | hwfRequireDSR | hwfUseRTS | hwfRequireCTS);
  EXPECT_EQ(SWFlow, zc::swfTransmit);
  EXPECT_EQ(PortBaud, 115200);
}

// The tty has no DTR/DSR flow: whoever picks it is told at once, in the dialog.
TEST_F(PortDialogTest, PickingDtrDsrSaysTheLineHasNoSuchFlowControl) {
  TZcComPort port;
  port.SetComNumber(1);
  port.SetTapiMode(tmOff);
  port.SetHWFlowOptions(hwfUseDTR | hwfRequireDSR);
  auto d = Open(port);
  EXPECT_TRUE(d->DTRRTS->isChecked());
  EXPECT_TRUE(boxes_.empty()) << "showing a stored choice is no pick";
  // click() acts like the user's mouse and emits clicked, unlike setChecked, so this is the way to
  // reach the notice. The box starts ticked: the first click takes it off, the second is the pick
  // that is reported.
  d->DTRRTS->click();  // off: nothing to say
  EXPECT_TRUE(boxes_.empty());
  d->DTRRTS->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("DTR/DSR-Flusskontrolle gibt es unter Linux nicht"), std::string::npos) << boxes_[0];
  EXPECT_NE(d->DTRRTS->toolTip().indexOf("RTS/CTS"), -1);
  // The choice itself is kept as made.
  d->OKClick();
  EXPECT_EQ(d->GetComPort()->HWFlowOptions(), hwfUseDTR | hwfRequireDSR);
}

TEST_F(PortDialogTest, TelephonyLineDisablesTheLineAndKeepsTheLastPort) {
  // Stands for the port used last. Storing a telephony line must fill TapiDeviceName and leave
  // this name alone, so that the user can go back to the port later.
  PortName = "COM5";
  TZcComPort port;
  port.SetComNumber(5);  // an adapter that is not plugged in: still listed
  port.SetTapiMode(tmOff);
  auto d = Open(port, true);
  EXPECT_TRUE(d->PortComboBox->currentText().startsWith("Direct to COM5 ")) << d->PortComboBox->currentText().toStdString();
  EXPECT_EQ(d->PortComboBox->itemText(0), "Modem A");
  Choose(*d, "Modem A");
  for (QWidget* w : std::initializer_list<QWidget*>{d->BaudsBox, d->ParitysBox, d->DatabitsBox, d->StopbitsBox,
                                                    d->FlowControlBox, d->DTRRTS, d->Edit1, d->Edit2})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  d->OKClick();
  Store(*d);
  EXPECT_EQ(PortName, "COM5");
  EXPECT_EQ(TapiDeviceName, "Modem A");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("TAPI-Modems"), std::string::npos);
  FreeSettings();
  LoadSettings();
  EXPECT_EQ(PortName, "COM5");
  EXPECT_EQ(TapiDeviceName, "Modem A");

  // Going back to a direct port must undo what the telephony line did: the line controls work
  // again and the port leaves TAPI mode.
  Choose(*d, "Direct to COM1 ");
  EXPECT_TRUE(d->BaudsBox->isEnabled());
  EXPECT_EQ(d->GetComPort()->ComNumber(), 1);
  EXPECT_EQ(d->GetComPort()->TapiMode(), tmOff);
}

TEST_F(PortDialogTest, XonAndXoffOutsideACharacterAreRefused) {
  // Too large, negative, not a number and empty: each is refused with one message, and the dialog
  // stays usable, as the corrected 255 shows on the same object.
  for (const char* typed : {"300", "-1", "x", ""}) {
    TZcComPort port;
    port.SetComNumber(1);
    port.SetTapiMode(tmOff);
    auto d = Open(port);
    boxes_.clear();
    d->Edit1->setText(typed);
    d->OKClick();
    EXPECT_FALSE(d->Confirmed) << typed;
    ASSERT_EQ(boxes_.size(), 1u) << typed;
    EXPECT_NE(boxes_[0].find("0 bis 255"), std::string::npos);
    d->Edit1->setText("255");
    d->OKClick();
    EXPECT_TRUE(d->Confirmed);
    // The cast is needed because 255 in a signed char reads as -1 and would not compare equal.
    EXPECT_EQ(static_cast<unsigned char>(d->GetComPort()->XOnChar()), 255);
  }
}

TEST_F(PortDialogTest, CancelChangesNothing) {
  std::ofstream(platform::SettingsFile("ZUBTERM.INI")) << "[Port]\nComPort=COM2\n";
  TZcComPort port;
  port.SetComNumber(2);
  port.SetTapiMode(tmOff);
  port.SetBaud(2400);
  auto d = Open(port);
  Choose(*d, "Direct to COM12 ");
  d->Bauds->button(9)->setChecked(true);
  // Queued before Execute, which does not return until the dialog is closed; its event loop runs
  // the click. The other baud rate and COM12 chosen above must then leave no trace, in the port or
  // in the file.
  QTimer::singleShot(0, d.get(), [&] { d->Cancel->click(); });
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(d->GetComPort()->Baud(), 2400);
  EXPECT_EQ(Section("Devices"), "");
  EXPECT_EQ(Section("Port"), "ComPort=COM2\n");
}

TEST_F(PortDialogTest, RealListShowsAPtyMappedInDevices) {
  std::string slave;
  const int master = test::OpenPtyMaster(slave, false);
  ASSERT_GE(master, 0);
  // Port 42 is tied to the pty in the settings. This dialog gets no FakePorts, so it has to find
  // the entry through its own list.
  ASSERT_TRUE(SetDevicePathForPort(42, slave));
  TZcComPort port;
  port.SetComNumber(42);
  port.SetTapiMode(tmOff);
  TComPortOptions d;
  d.SetComPort(port);
  d.FillControls();
  d.FormShow();
  EXPECT_EQ(d.PortComboBox->currentText().toStdString(), "Direct to COM42 – " + slave);

  // The line the program has open is not "[belegt]": no other program holds it.
  TZcComPort open;
  open.SetComNumber(42);
  open.SetTapiMode(tmOff);
  open.SetOpen(true);
  ASSERT_TRUE(open.Open());
  TComPortOptions again;
  again.SetComPort(open);
  again.FillControls();
  again.FormShow();
  EXPECT_EQ(again.PortComboBox->currentText().toStdString(), "Direct to COM42 – " + slave);
  open.SetOpen(false);
  close(master);
}

TEST_F(PortDialogTest, ChooserOffersWhatOpensAndSaysWhy) {
  std::string slave;
  const int master = test::OpenPtyMaster(slave, false);
  ASSERT_GE(master, 0);
  ASSERT_TRUE(SetDevicePathForPort(3, slave));
  ASSERT_TRUE(SetDevicePathForPort(4, (dir_.path() + "/gone").toStdString()));
  const std::string why = PortAccessText(5, "/dev/ttyUSB0", TPortAccess::Denied);
  // COM4 is listed as usable but its path does not exist, and COM5 is denied although its device
  // is the working pty. Both must be disabled, so neither the listed state nor the device alone
  // decides. That leaves COM3 as the preselected port.
  TComSelectForm chooser(why, nullptr,
                         {{3, slave, "", TPortAccess::Usable, false},
                          {4, "gone", "", TPortAccess::Usable, false},
                          {5, slave, "", TPortAccess::Denied, false}});
  ASSERT_EQ(chooser.ComBtn.size(), 3u);
  EXPECT_TRUE(chooser.ComBtn[0].Button->isEnabled());
  EXPECT_FALSE(chooser.ComBtn[1].Button->isEnabled());
  EXPECT_FALSE(chooser.ComBtn[2].Button->isEnabled());
  EXPECT_NE(chooser.ComBtn[2].Button->text().indexOf("keine Berechtigung"), -1);
  EXPECT_EQ(chooser.SelectedPort(), "COM3");
  EXPECT_EQ(chooser.ReasonLabel->text().toStdString(), why);
  EXPECT_NE(why.find("\"dialout\""), std::string::npos);
  EXPECT_TRUE(chooser.OkBtn->isEnabled());
  close(master);

  // Nothing opens: OK would only bring the chooser back.
  TComSelectForm none("", nullptr, {{4, "gone", "", TPortAccess::Usable, false}});
  EXPECT_FALSE(none.OkBtn->isEnabled());
  EXPECT_EQ(none.SelectedPort(), "");
}

}  // namespace
}  // namespace zc
