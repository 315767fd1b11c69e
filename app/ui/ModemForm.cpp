/*
 * Copies a modem record into edit fields and writes the fields back on request. The constructor
 * only reads the record; Store alone changes it, so until then the caller's data stays as it was.
 * Texts pass through Put and TrimModemText on their way back, while the speed is checked
 * separately and may be left unchanged.
 */
#include "app/ui/ModemForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

namespace {

// N is deduced from the field, so one helper serves texts of different lengths. Trimming comes
// before the assignment, so blanks at the end use up none of the field's length.
template <std::size_t N>
void Put(ShortString<N>& field, const QLineEdit* edit) {
  field = TrimModemText(edit->text().toStdString());  // the field cuts to its length
}

}  // namespace

// Works from the end only: "ATZ \r" loses the CR (13), then the blank (32), and stops at "Z";
// blanks in front or inside stay. Text of nothing but blanks becomes empty. The unsigned cast
// matters for umlauts: their UTF-8 bytes are 128 or more and would count as negative, thus below
// 33, where char is signed.
std::string TrimModemText(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.pop_back();
  return text;
}

// The record is held by reference, so it must outlive the dialog.
TModemForm::TModemForm(TModemData& modem, QWidget* parent)
    : TOptionsDialog(parent, "Modem Einstellungen (nicht für TAPI)", "modem.html"), modem_(modem) {
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* commands = new QGroupBox("Befehle", this);
  auto* responses = new QGroupBox("Antworten", this);
  auto* cf = new QFormLayout(commands);
  auto* rf = new QFormLayout(responses);
  // Returns the edit it has placed in the form, so that the member keeps it for Store to read.
  auto edit = [this](QFormLayout* form, const char* name, const char* label, int max, const std::string& value) {
    QLineEdit* e = NewEdit(this, name, max, QString::fromStdString(value));
    form->addRow(QString::fromUtf8(label), e);
    return e;
  };
  InitializeEdit = edit(cf, "InitializeEdit", "&Initialisierung:", 41, modem.InitCmd.str());
  DialEdit = edit(cf, "DialEdit", "&Wählen:", 41, modem.DialCmd.str());
  DialSuffixEdit = edit(cf, "DialSuffixEdit", "Wahl&ende:", 41, modem.DialTerm.str());
  CancelDialEdit = edit(cf, "CancelDialEdit", "Wahl a&bbrechen:", 41, modem.DialCancel.str());
  HangupEdit = edit(cf, "HangupEdit", "&Auflegen:", 41, modem.HangupCmd.str());
  AnswerEdit = edit(cf, "AnswerEdit", "A&nnehmen:", 41, modem.AnswerCmd.str());
  ConfigureEdit = edit(cf, "ConfigureEdit", "&Konfiguration:", 255, modem.ConfigCmd.str());
  OkayEdit = edit(rf, "OkayEdit", "&OK:", 21, modem.OkMsg.str());
  ConnectEdit = edit(rf, "ConnectEdit", "&Verbindung:", 21, modem.ConnectMsg.str());
  BusyEdit = edit(rf, "BusyEdit", "Be&setzt:", 21, modem.BusyMsg.str());
  VoiceEdit = edit(rf, "VoiceEdit", "S&prache:", 21, modem.VoiceMsg.str());
  NoCarrierEdit = edit(rf, "NoCarrierEdit", "Kein &Träger:", 21, modem.NoCarrierMsg.str());
  NoDialtoneEdit = edit(rf, "NoDialtoneEdit", "Kein Wähl&ton:", 21, modem.NoDialToneMsg.str());
  ErrorEdit = edit(rf, "ErrorEdit", "&Fehler:", 21, modem.ErrorMsg.str());
  RingEdit = edit(rf, "RingEdit", "&Klingeln:", 21, modem.RingMsg.str());
  columns->addWidget(commands);
  columns->addWidget(responses);
  layout->addLayout(columns);
  auto* speed = new QHBoxLayout;
  BPSRateEdit = NewNumberEdit(this, "BPSRateEdit", 6, modem.DefaultBaud);
  LockDTEBox = new QCheckBox("Feste BPS-Rate", this);
  LockDTEBox->setObjectName("LockDTEBox");
  LockDTEBox->setChecked(modem.LockDTE);
  auto* speedForm = new QFormLayout;
  speedForm->addRow("&Geschwindigkeit (BPS):", BPSRateEdit);
  speed->addLayout(speedForm);
  speed->addWidget(LockDTEBox);
  speed->addStretch();
  layout->addLayout(speed);
  AddButtons(layout);
}

// Each Put must name the same pair of field and edit as the constructor; a new field needs a line
// in both.
bool TModemForm::Store() {
  Put(modem_.InitCmd, InitializeEdit);
  Put(modem_.DialCmd, DialEdit);
  Put(modem_.DialTerm, DialSuffixEdit);
  Put(modem_.DialCancel, CancelDialEdit);
  Put(modem_.HangupCmd, HangupEdit);
  Put(modem_.AnswerCmd, AnswerEdit);
  Put(modem_.ConfigCmd, ConfigureEdit);
  Put(modem_.OkMsg, OkayEdit);
  Put(modem_.ConnectMsg, ConnectEdit);
  Put(modem_.BusyMsg, BusyEdit);
  Put(modem_.VoiceMsg, VoiceEdit);
  Put(modem_.NoCarrierMsg, NoCarrierEdit);
  Put(modem_.NoDialToneMsg, NoDialtoneEdit);
  Put(modem_.ErrorMsg, ErrorEdit);
  Put(modem_.RingMsg, RingEdit);
  // An entry that yields no number or no valid rate leaves DefaultBaud as it was, and the other
  // fields are stored all the same.
  if (auto n = EditNumber(BPSRateEdit); n && termcfg::ValidBaudRate(static_cast<std::int32_t>(*n)))
    modem_.DefaultBaud = static_cast<std::int32_t>(*n);
  modem_.LockDTE = LockDTEBox->isChecked();
  return true;
}

}  // namespace zc
