/*
 * Edits the ASCII transfer settings in one dialog. The constructor copies the settings into the
 * controls, turning translation codes into radio entries, and Store does the reverse. Store checks
 * the numbers before it assigns anything, so a refusal leaves the settings as they were.
 */
#include "app/ui/AsciiOptionsForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "transfer/ascii/AsciiEngine.h"

namespace zc {

using namespace termcfg;

// Codes other than the two tested fall to entry 0, and AsciiCRGroupValue turns that entry back
// into aetNone. The index and value functions must change together, along with the order of the
// entry texts in the constructor.
int AsciiCRGroupIndex(std::uint16_t t) { return t == aetAddLFAfter ? 1 : t == aetStrip ? 2 : 0; }
int AsciiLFGroupIndex(std::uint16_t t) { return t == aetAddCRBefore ? 1 : t == aetStrip ? 2 : 0; }
std::uint16_t AsciiCRGroupValue(int index) { return index == 1 ? aetAddLFAfter : index == 2 ? aetStrip : aetNone; }
std::uint16_t AsciiLFGroupValue(int index) { return index == 1 ? aetAddCRBefore : index == 2 ? aetStrip : aetNone; }

namespace {

// A negative index means no entry is checked; the setting then keeps its value. The function
// pointer selects the CR or the LF mapping, as the same entry number means a different code in
// each.
void StoreGroup(const TRadioGroup* group, std::uint16_t& setting, std::uint16_t (*value)(int)) {
  if (group->ItemIndex() >= 0) setting = value(group->ItemIndex());
}

}  // namespace

TAsciiOptionsForm::TAsciiOptionsForm(QWidget* parent) : TOptionsDialog(parent, "ASCII Protocol Options", "protokolle.html") {
  // The two lambdas differ in the middle entry: a CR group can add LF after it, an LF group can
  // add CR before it.
  auto crGroup = [this](const char* name, std::uint16_t value) {
    auto* g = new TRadioGroup(this, name, "&CR Kontrolle", {"Ja", "Nach LF Senden", "Nein"});
    g->SetItemIndex(AsciiCRGroupIndex(value));
    return g;
  };
  auto lfGroup = [this](const char* name, std::uint16_t value) {
    auto* g = new TRadioGroup(this, name, "&LF Kontrolle", {"Ja", "Vor CR Senden", "Nein"});
    g->SetItemIndex(AsciiLFGroupIndex(value));
    return g;
  };
  // The settings are read only here, so a dialog object shows their state at the time it was
  // built.
  ULCRHandlingBox = crGroup("ULCRHandlingBox", AsciiUploadCR);
  ULLFHandlingBox = lfGroup("ULLFHandlingBox", AsciiUploadLF);
  DLCRHandlingBox = crGroup("DLCRHandlingBox", AsciiDownloadCR);
  DLLFHandlingBox = lfGroup("DLLFHandlingBox", AsciiDownloadLF);
  EOLCharEdit = NewNumberEdit(this, "EOLCharEdit", 3, AsciiEolChar);
  StopOnCtlZBox = new QCheckBox("Anhalten bei ^&Z", this);
  StopOnCtlZBox->setObjectName("StopOnCtlZBox");
  StopOnCtlZBox->setChecked(AsciiStopOnCtrlZ);
  DelayAfterCharEdit = NewNumberEdit(this, "DelayAfterCharEdit", 5, AsciiCharDelay);
  DelayAfterLineEdit = NewNumberEdit(this, "DelayAfterLineEdit", 5, AsciiLineDelay);
  EOFTimeoutEdit = NewNumberEdit(this, "EOFTimeoutEdit", 5, AsciiDownloadTimeout);

  auto* upload = new QGroupBox("Senden (Upload)", this);
  auto* ul = new QVBoxLayout(upload);
  auto* ulLineEnds = new QHBoxLayout;
  ulLineEnds->addWidget(ULCRHandlingBox);
  ulLineEnds->addWidget(ULLFHandlingBox);
  ul->addLayout(ulLineEnds);
  auto* end = new QGroupBox("Endezeichen", upload);
  auto* endForm = new QFormLayout(end);
  // QFormLayout makes the edit field the buddy of its label, so the letter marked with & moves the
  // focus into the field.
  endForm->addRow("&EOL Zeichen:", EOLCharEdit);
  endForm->addRow(StopOnCtlZBox);
  auto* delays = new QGroupBox("Delays", upload);
  auto* delayForm = new QFormLayout(delays);
  delayForm->addRow("Zeichenwartezeit (mS):", DelayAfterCharEdit);
  delayForm->addRow("Wartez. nach Zeile (mS):", DelayAfterLineEdit);
  auto* ulBottom = new QHBoxLayout;
  ulBottom->addWidget(end);
  ulBottom->addWidget(delays);
  ul->addLayout(ulBottom);

  auto* download = new QGroupBox("Empfangen (Download)", this);
  auto* dl = new QVBoxLayout(download);
  auto* dlLineEnds = new QHBoxLayout;
  dlLineEnds->addWidget(DLCRHandlingBox);
  dlLineEnds->addWidget(DLLFHandlingBox);
  dl->addLayout(dlLineEnds);
  auto* eof = new QGroupBox("EOF Timeout", download);
  auto* eofForm = new QFormLayout(eof);
  eofForm->addRow("&Timeout (ticks):", EOFTimeoutEdit);
  dl->addWidget(eof);
  // The stretch takes the spare height, which keeps the shorter download column at the top beside
  // the upload column.
  dl->addStretch();

  auto* columns = new QHBoxLayout;
  columns->addWidget(upload);
  columns->addWidget(download);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  AddButtons(layout);
}

bool TAsciiOptionsForm::Store() {
  // A number too large for its setting would be stored cut to its low bits:
  // refused like the Kermit options, nothing stored.
  const struct {
    QLineEdit* edit;
    long max;
  } numbers[] = {{EOLCharEdit, 255}, {DelayAfterCharEdit, 65535}, {DelayAfterLineEdit, 65535}, {EOFTimeoutEdit, 65535}};
  // A field without a number skips the check and later keeps its old setting. A 300 in EOLCharEdit
  // is over 255 and would be stored as 44 by the cast below.
  for (const auto& n : numbers)
    if (EditNumber(n.edit) && !CheckRange(this, n.edit, n.max)) return false;
  StoreGroup(ULCRHandlingBox, AsciiUploadCR, AsciiCRGroupValue);
  StoreGroup(ULLFHandlingBox, AsciiUploadLF, AsciiLFGroupValue);
  StoreGroup(DLCRHandlingBox, AsciiDownloadCR, AsciiCRGroupValue);
  StoreGroup(DLLFHandlingBox, AsciiDownloadLF, AsciiLFGroupValue);
  // The limits in numbers belong to these casts: 255 for the 8-bit setting, 65535 for the 16-bit
  // ones. Change a setting's type and its limit together.
  if (auto n = EditNumber(EOLCharEdit)) AsciiEolChar = static_cast<std::uint8_t>(*n);
  if (auto n = EditNumber(DelayAfterCharEdit)) AsciiCharDelay = static_cast<std::uint16_t>(*n);
  if (auto n = EditNumber(DelayAfterLineEdit)) AsciiLineDelay = static_cast<std::uint16_t>(*n);
  if (auto n = EditNumber(EOFTimeoutEdit)) AsciiDownloadTimeout = static_cast<std::uint16_t>(*n);
  AsciiStopOnCtrlZ = StopOnCtlZBox->isChecked();
  return true;
}

}  // namespace zc
