/*
 * Edits the Kermit settings: the block check as a radio group and seven byte values as number
 * fields. The constructor fills the widgets from the global settings, and Store takes them back in
 * two passes, checking all fields before it writes the first. A refused field therefore leaves the
 * settings as they were.
 */
#include "app/ui/KermitOptionsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

using namespace termcfg;

TKermitOptionsForm::TKermitOptionsForm(QWidget* parent) : TOptionsDialog(parent, "Kermit Optionen (Uraltprotokoll)", "protokolle.html") {
  ErrorCorrectionBox = new TRadioGroup(this, "ErrorCorrectionBox", "&Fehlerkorrektur",
                                       {"Ein-Byte Checksumme", "Zwei-Byte Checksumme", "CRC"});
  // The setting is a digit character, not a number: '1' gives button 0 and '3' gives button 2,
  // CRC.
  ErrorCorrectionBox->SetItemIndex(KermitBlockCheck - '1');
  auto* padding = new QGroupBox("Padding", this);
  auto* padForm = new QFormLayout(padding);
  PaddingCountEdit = NewNumberEdit(this, "PaddingCountEdit", 3, KermitPadCount);
  PaddingCharEdit = NewNumberEdit(this, "PaddingCharEdit", 3, KermitPadChar);
  padForm->addRow("&Zähler:", PaddingCountEdit);
  padForm->addRow("Zei&chen:", PaddingCharEdit);
  auto* prefixes = new QGroupBox("Prefixe", this);
  auto* preForm = new QFormLayout(prefixes);
  HibitEdit = NewNumberEdit(this, "HibitEdit", 3, KermitHiBitPrefix);
  RepeatEdit = NewNumberEdit(this, "RepeatEdit", 3, KermitRepeatPrefix);
  ControlEdit = NewNumberEdit(this, "ControlEdit", 3, KermitControlPrefix);
  preForm->addRow("H&i bit", HibitEdit);
  preForm->addRow("&Repeat:", RepeatEdit);
  preForm->addRow("Contro&l", ControlEdit);
  auto* packets = new QGroupBox("Pakete", this);
  auto* pkForm = new QFormLayout(packets);
  MaxLengthEdit = NewNumberEdit(this, "MaxLengthEdit", 3, KermitMaxPacket);
  TerminatorEdit = NewNumberEdit(this, "TerminatorEdit", 3, KermitTerminator);
  pkForm->addRow("&Max. Länge:", MaxLengthEdit);
  pkForm->addRow("Termin&ator:", TerminatorEdit);

  auto* right = new QVBoxLayout;
  right->addWidget(padding);
  right->addWidget(packets);
  auto* left = new QVBoxLayout;
  left->addWidget(ErrorCorrectionBox);
  left->addWidget(prefixes);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  AddButtons(layout);
}

bool TKermitOptionsForm::Store() {
  // Pairs each field with a reference to its setting, so writing through the table changes the
  // global itself. A new number field needs an entry here to be both checked and stored.
  const struct {
    QLineEdit* edit;
    std::uint8_t& setting;
  } fields[] = {{PaddingCountEdit, KermitPadCount}, {PaddingCharEdit, KermitPadChar},
                {HibitEdit, KermitHiBitPrefix},     {RepeatEdit, KermitRepeatPrefix},
                {ControlEdit, KermitControlPrefix}, {MaxLengthEdit, KermitMaxPacket},
                {TerminatorEdit, KermitTerminator}};
  // 255 is the most a std::uint8_t holds; a larger number would be cut by the cast below.
  for (const auto& f : fields)
    if (!CheckRange(this, f.edit, 255)) return false;
  // EditNumber's result is dereferenced without a test, which relies on the pass above having
  // accepted each field.
  for (const auto& f : fields) f.setting = static_cast<std::uint8_t>(*EditNumber(f.edit));
  // Turns the button back into its digit: button 1 becomes '2'. Without a selection the old
  // character stays.
  if (ErrorCorrectionBox->ItemIndex() >= 0) KermitBlockCheck = static_cast<char>('1' + ErrorCorrectionBox->ItemIndex());
  return true;
}

}  // namespace zc
