/*
 * Edits a private copy of a serial port's settings, port_, and later stores a port in the program
 * settings. SetComPort fills the copy, Execute loads the controls from it and runs the dialog, and
 * GetComPort writes the controls back into it once confirmed. The choice in PortComboBox is
 * different: it sets the TAPI mode and the port number of port_ at once. A direct port uses the
 * line controls, while a telephony line disables them and is known by DeviceName.
 * StorePortSettings is separate and takes the port it is given.
 */
#include "app/ui/ComPortOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "app/Settings.h"
#include "app/ui/HelpWindow.h"
#include "app/SessionTexts.h"
#include "connection/ZcComPort.h"
#include "connection/port/DeviceMap.h"
#include "connection/port/ZcPort.h"
#include "connection/tapi/ui/DeviceSelectionForm.h"
#include "connection/ui/MessageBox.h"

namespace zc {

// Rates divided by ten, in the order of the BaudsBox buttons: id 6 is 1920, which stands for 19200
// BPS. A new rate needs its place in both lists, and the loop bound in FillControls must follow.
const std::int32_t kComPortBauds[10] = {30, 60, 120, 240, 480, 960, 1920, 3840, 5760, 11520};

namespace {

constexpr int kHelpPort = 13;
// The tty has no DTR/DSR flow control: DSR is never waited for and DTR just
// stays raised, so the choice alone would leave the line without any.
const char* const kTextNoDtrFlow =
    "DTR/DSR-Flusskontrolle gibt es unter Linux nicht: DSR wird nicht abgefragt und DTR bleibt einfach gesetzt. "
    "Die Verbindung läuft damit ohne Hardware-Flusskontrolle. Wählen Sie RTS/CTS, wenn Modem und Kabel "
    "es können.";
// An entry whose text contains this is treated as a direct port, any other as a telephony line.
// The entry texts of direct ports must therefore keep it.
const std::string kDirect = "Direct to COM";

QGroupBox* RadioGroup(QWidget* parent, const char* title, const char* name, std::initializer_list<const char*> items,
                      int columns, QButtonGroup*& group) {
  auto* box = new QGroupBox(QString::fromUtf8(title), parent);
  box->setObjectName(name);
  group = new QButtonGroup(box);
  group->setObjectName(name);
  auto* grid = new QGridLayout(box);
  // Rounds up, and the buttons then run down the columns: ten items in two columns give (10 + 2 -
  // 1) / 2 = 5 rows, so id 5 starts the second column. The ids count from 0 in the order of items,
  // and the code below calculates with them.
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  int i = 0;
  for (const char* text : items) {
    auto* b = new QRadioButton(QString::fromUtf8(text), box);
    group->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
    ++i;
  }
  return box;
}

void Check(QButtonGroup* group, int id) {
  // An id without a button leaves the present choice alone.
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

std::vector<std::string> TapiLines() {
  // The form is built only to collect its device list and is not shown here.
  TDeviceSelectionForm form;
  form.AddTapiLines();
  return form.DeviceList();
}

// 0..255 as typed, or -1.
int CharCode(const QLineEdit* edit) {
  bool ok = false;
  // Blanks around the number are accepted; empty text does not convert and gives -1.
  const int v = edit->text().trimmed().toInt(&ok, 10);
  return ok && v >= 0 && v <= 255 ? v : -1;
}

}  // namespace

TComPortOptions::TComPortOptions(QWidget* parent) : QDialog(parent), port_(std::make_unique<TZcComPort>()) {
  setObjectName("ComPortOptions");
  setWindowTitle("Schnittstelle");
  // A replaceable source for the telephony lines; FillControls skips it when it is empty.
  ListTapiLines = &TapiLines;

  BaudsBox = RadioGroup(this, "&BPS/DTE-Geschwindigkeit", "Bauds",
                        {"300 BPS", "600 BPS", "1200 BPS", "2400 BPS", "4800 BPS", "9600 BPS", "19200 BPS",
                         "38400 BPS", "57600 BPS", "115200 BPS"},
                        2, Bauds);
  ParitysBox = RadioGroup(this, "&Parität", "Paritys", {"None", "Odd", "Even", "Mark", "Space"}, 1, Paritys);
  DatabitsBox = RadioGroup(this, "&Datenbits", "Databits", {"8 Bit", "7 Bit", "6 Bit", "5 Bit"}, 1, Databits);
  StopbitsBox = RadioGroup(this, "&Stopbits", "Stopbits", {"1 Bit", "2 Bit"}, 1, Stopbits);

  FlowControlBox = new QGroupBox("Flusskontrolle:", this);
  FlowControlBox->setObjectName("FlowControlBox");
  DTRRTS = new QCheckBox("DTR/DSR", FlowControlBox);
  RTSCTS = new QCheckBox("RTS/CTS (Normal)", FlowControlBox);
  SoftwareXmit = new QCheckBox("Software senden", FlowControlBox);
  SoftwareRcv = new QCheckBox("Software empfang", FlowControlBox);
  Edit1 = new QLineEdit(FlowControlBox);
  Edit2 = new QLineEdit(FlowControlBox);
  DTRRTS->setObjectName("DTRRTS");
  DTRRTS->setToolTip(QString::fromUtf8(kTextNoDtrFlow));
  // clicked comes from the user only, not from setChecked, so loading a port with this option does
  // not bring up the message.
  connect(DTRRTS, &QCheckBox::clicked, this, [this](bool on) {
    if (on) ShowMessageBox(this, kTextNoDtrFlow, "Schnittstelle", TMsgIcon::Information, TMsgButtons::Ok);
  });
  RTSCTS->setObjectName("RTSCTS");
  SoftwareXmit->setObjectName("SoftwareXmit");
  SoftwareRcv->setObjectName("SoftwareRcv");
  Edit1->setObjectName("Edit1");
  Edit2->setObjectName("Edit2");
  for (QLineEdit* e : {Edit1, Edit2}) {
    e->setMaxLength(3);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("0000") + 12);
  }
  auto* flow = new QGridLayout(FlowControlBox);
  flow->addWidget(DTRRTS, 0, 0);
  flow->addWidget(RTSCTS, 1, 0);
  flow->addWidget(SoftwareXmit, 2, 0);
  flow->addWidget(SoftwareRcv, 3, 0);
  flow->addWidget(new QLabel("Xon char:", FlowControlBox), 0, 1);
  flow->addWidget(Edit1, 0, 2);
  flow->addWidget(new QLabel("Xoff char:", FlowControlBox), 1, 1);
  flow->addWidget(Edit2, 1, 2);

  PortBox = new QGroupBox("Schnittstellen", this);
  PortBox->setObjectName("PortBox");
  PortComboBox = new QComboBox(PortBox);
  PortComboBox->setObjectName("PortComboBox");
  PortComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  PortComboBox->setMinimumContentsLength(36);
  (new QVBoxLayout(PortBox))->addWidget(PortComboBox);
  // activated is likewise emitted for the user's choice only. Filling the box or setting its index
  // does not call the handler, which is why FormShow calls it itself.
  connect(PortComboBox, &QComboBox::activated, this, [this] { PortComboBoxChange(); });

  OK = new QPushButton("OK", this);
  Cancel = new QPushButton("Abbruch", this);
  BitBtn1 = new QPushButton("Hilfe", this);
  OK->setObjectName("OK");
  Cancel->setObjectName("Cancel");
  BitBtn1->setObjectName("BitBtn1");
  OK->setDefault(true);
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ShowHelpContext(this, kHelpPort); });
  setProperty(kHelpContextProperty, kHelpPort);  // F1

  auto* line = new QGridLayout;
  line->addWidget(BaudsBox, 0, 0, 2, 1);
  line->addWidget(ParitysBox, 0, 1, 2, 1);
  line->addWidget(DatabitsBox, 0, 2);
  line->addWidget(StopbitsBox, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  buttons->addWidget(BitBtn1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(line);
  all->addWidget(FlowControlBox);
  all->addWidget(PortBox);
  all->addLayout(buttons);
}

// Deleting through the unique_ptr port_ needs the complete type TZcComPort, which this file
// includes.
TComPortOptions::~TComPortOptions() = default;

void TComPortOptions::SetComPort(const TZcComPort& port) {
  // GetComPort hands out port_ itself, so a caller may pass the same object back.
  if (&port != port_.get()) port_->Assign(port);
}

void TComPortOptions::FillControls() {
  const TZcComPort& p = *port_;
  // 19200 BPS is preset and stays when the port's rate is not in the table; a match below replaces
  // it.
  Check(Bauds, 6);
  for (int i = 0; i < 10; ++i)
    if (kComPortBauds[i] == p.Baud() / 10) Check(Bauds, i);
  Check(Paritys, p.Parity() <= 4 ? p.Parity() : 0);
  // The buttons run from 8 down to 5, so 7 data bits give id 1. A value outside 5 to 8 shows as 8
  // Bit. GetComPort reverses this with the same subtraction.
  Check(Databits, p.DataBits() >= 5 && p.DataBits() <= 8 ? 8 - p.DataBits() : 0);
  Check(Stopbits, p.StopBits() == 2 ? 1 : 0);
  DTRRTS->setChecked((p.HWFlowOptions() & hwfUseDTR) != 0);
  RTSCTS->setChecked((p.HWFlowOptions() & hwfUseRTS) != 0);
  SoftwareXmit->setChecked(p.SWFlowOptions() == swfTransmit || p.SWFlowOptions() == swfBoth);
  SoftwareRcv->setChecked(p.SWFlowOptions() == swfReceive || p.SWFlowOptions() == swfBoth);
  // Where char is signed, a code above 127 would appear negative without the cast: 200 would show
  // as -56.
  Edit1->setText(QString::number(static_cast<unsigned char>(p.XOnChar())));
  Edit2->setText(QString::number(static_cast<unsigned char>(p.XOffChar())));

  PortComboBox->clear();
  // Telephony lines come first and carry 0 as their data, since they have no port number.
  // SelectedEntry relies on that.
  if (ShowTapiLines && ListTapiLines)
    for (const std::string& line : ListTapiLines()) PortComboBox->addItem(QString::fromStdString(line), 0);
  comEntries_ = ListPorts ? ListPorts() : std::vector<TComEntry>{};
  // The configured port stays choosable while its device is away.
  const int current = p.ComNumber();
  // An absent port is added with its known device path. upper_bound expects the entries sorted by
  // ComNumber and puts COM3 between COM1 and COM5.
  if (current > 0 && std::none_of(comEntries_.begin(), comEntries_.end(),
                                  [&](const TComEntry& e) { return e.ComNumber == current; })) {
    TComEntry e;
    e.ComNumber = current;
    e.Path = DevicePathForPort(current);
    e.Access = TPortAccess::Absent;
    comEntries_.insert(std::upper_bound(comEntries_.begin(), comEntries_.end(), e,
                                        [](const TComEntry& a, const TComEntry& b) { return a.ComNumber < b.ComNumber; }),
                       e);
  }
  for (const TComEntry& e : comEntries_) {
    std::string text = ComEntryText(e);
    if (e.Access == TPortAccess::Absent) text += " [nicht vorhanden]";
    PortComboBox->addItem(QString::fromStdString(text), e.ComNumber);
  }
}

bool TComPortOptions::Execute() {
  // Must come before exec, because showing the dialog selects an entry from the filled box.
  // Confirmed is set anew on each run, so a cancelled run also clears an earlier OK.
  FillControls();
  Confirmed = exec() == QDialog::Accepted;
  return Confirmed;
}

void TComPortOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TComPortOptions::FormShow() {
  int index = -1;
  // A direct port is found by the number in the item data, a telephony line by its text.
  if (port_->TapiMode() == tmOff)
    index = PortComboBox->findData(static_cast<int>(port_->ComNumber()));
  else
    index = PortComboBox->findText(QString::fromStdString(DeviceName));
  // When the saved choice is not listed, the first entry is taken and the call below applies it to
  // port_. With an empty box the index stays -1, and PortComboBoxChange returns without a change.
  if (index < 0 && PortComboBox->count() > 0) index = 0;
  PortComboBox->setCurrentIndex(index);
  PortComboBoxChange();
}

void TComPortOptions::SetLineControlsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{BaudsBox, ParitysBox, DatabitsBox, StopbitsBox, FlowControlBox,
                                                    DTRRTS, RTSCTS, SoftwareXmit, SoftwareRcv, Edit1, Edit2})
    w->setEnabled(on);
}

void TComPortOptions::PortComboBoxChange() {
  if (PortComboBox->currentIndex() < 0) return;
  const std::string entry = PortComboBox->currentText().toStdString();
  // Runs on show and on each choice, so mode, number and enabled controls agree with the entry
  // before OK is pressed. The number is set to 0 for a telephony line, and DeviceName keeps its
  // text so that FormShow can find it again.
  if (entry.find(kDirect) == std::string::npos) {
    port_->SetTapiMode(tmAuto);
    port_->SetComNumber(0);
    DeviceName = entry;
    SetLineControlsEnabled(false);
  } else {
    port_->SetTapiMode(tmOff);
    port_->SetComNumber(static_cast<std::uint16_t>(PortComboBox->currentData().toInt()));
    SetLineControlsEnabled(true);
  }
}

const TComEntry* TComPortOptions::SelectedEntry() const {
  // Without a current entry the data converts to 0. That finds nothing, as does a telephony line.
  // The pointer leads into comEntries_ and holds until FillControls fills that list again.
  const int n = PortComboBox->currentData().toInt();
  for (const TComEntry& e : comEntries_)
    if (e.ComNumber == n && n > 0) return &e;
  return nullptr;
}

void TComPortOptions::OKClick() {
  for (QLineEdit* e : {Edit1, Edit2}) {
    // Disabled fields are passed over, so leftover text there cannot block OK for a telephony
    // line. The first bad field gets the focus with its text selected, and the dialog stays open.
    if (!e->isEnabled() || CharCode(e) >= 0) continue;
    ShowMessageBox(this, "Bitte geben Sie für Xon und Xoff eine Zahl von 0 bis 255 ein.", "Schnittstelle",
                   TMsgIcon::Error, TMsgButtons::Ok);
    e->setFocus();
    e->selectAll();
    return;
  }
  Confirmed = true;
  accept();
}

TZcComPort* TComPortOptions::GetComPort() {
  // Without OK the controls are not read. In both cases the dialog keeps ownership, so the pointer
  // is valid only as long as the dialog exists.
  if (!Confirmed) return port_.get();
  TZcComPort& p = *port_;
  // For a telephony line port_ keeps the line values it had, as those controls were disabled.
  if (p.TapiMode() == tmOff) {
    // Button id 6 gives 1920 * 10 = 19200. With no button checked the rate stays as it is.
    if (const int b = Bauds->checkedId(); b >= 0) p.SetBaud(kComPortBauds[b] * 10);
    // checkedId is -1 when nothing is checked; max turns that into the first button: no parity, 8
    // data bits, 1 stop bit.
    p.SetParity(static_cast<std::uint16_t>(std::max(Paritys->checkedId(), 0)));
    p.SetDataBits(static_cast<std::uint16_t>(8 - std::max(Databits->checkedId(), 0)));
    p.SetStopBits(static_cast<std::uint16_t>(std::max(Stopbits->checkedId(), 0) + 1));
    THWFlowOptionSet hw = 0;
    // Each box sets a pair of flags, one for the output line and one for the input line.
    // FillControls tests only the first of the pair.
    if (DTRRTS->isChecked()) hw |= hwfUseDTR | hwfRequireDSR;
    if (RTSCTS->isChecked()) hw |= hwfUseRTS | hwfRequireCTS;
    p.SetHWFlowOptions(hw);
    const bool tx = SoftwareXmit->isChecked(), rx = SoftwareRcv->isChecked();
    // The two boxes make one value: both, sending only, receiving only or none.
    p.SetSWFlowOptions(tx && rx ? swfBoth : tx ? swfTransmit : rx ? swfReceive : swfNone);
    if (const int c = CharCode(Edit1); c >= 0) p.SetXOnChar(static_cast<char>(c));
    if (const int c = CharCode(Edit2); c >= 0) p.SetXOffChar(static_cast<char>(c));
    // A device no COMn named yet gets its number now.
    if (const TComEntry* e = SelectedEntry(); e && e->New) SetDevicePathForPort(e->ComNumber, e->Path);
  }
  return port_.get();
}

void StorePortSettings(const TZcComPort& port, const std::string& deviceName, std::uint16_t tapiAttempts,
                       std::uint16_t tapiRetryWait, QWidget* parent) {
  // A telephony line has no port number: PortName keeps the last direct port.
  if (port.TapiMode() == tmOff && port.ComNumber() >= 1 && port.ComNumber() <= kMaxComNumber) {
    // Name and device path are stored as a pair, and only for a number from 1 to kMaxComNumber.
    termcfg::PortName = "COM" + std::to_string(port.ComNumber());
    termcfg::PortDevice = DevicePathForPort(port.ComNumber());
  }
  // Copied in either mode; for a telephony line these are the values the port object holds.
  termcfg::PortBaud = port.Baud();
  termcfg::PortParity = port.Parity();
  termcfg::PortDataBits = static_cast<std::uint8_t>(port.DataBits());
  termcfg::PortStopBits = static_cast<std::uint8_t>(port.StopBits());
  if (port.TapiMode() != tmOff) {
    termcfg::TapiDeviceName = deviceName;
    ShowMessageBox(parent,
                   "Wenn Sie mit TAPI-Modems probleme haben sollten, so benutzen Sie bitte die Modemansteuerung über "
                   "die standard COM:-Schnittstellen",
                   kApplicationTitle, TMsgIcon::Information, TMsgButtons::Ok);
  } else {
    // A direct port drops the stored line name, so no earlier telephony choice remains beside it.
    termcfg::TapiDeviceName.clear();
  }
  termcfg::TapiAttempts = tapiAttempts;
  termcfg::TapiRetryWait = tapiRetryWait;
  // The cast keeps codes above 127 as 128 to 255, the range the edit fields accept.
  termcfg::FlowXonChar = static_cast<std::uint8_t>(port.XOnChar());
  termcfg::FlowXoffChar = static_cast<std::uint8_t>(port.XOffChar());
  termcfg::HWFlow = port.HWFlowOptions();
  termcfg::SWFlow = port.SWFlowOptions();
}

}  // namespace zc
