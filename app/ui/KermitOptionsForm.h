// TKermitOptionsForm "Kermit Optionen (Uraltprotokoll)": block check,
// padding, prefixes, packet length and terminator.
#pragma once

#include "app/ui/DialogKit.h"

class QLineEdit;

namespace zc {

class TKermitOptionsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TKermitOptionsForm(QWidget* parent = nullptr);
  TRadioGroup* ErrorCorrectionBox;
  QLineEdit *PaddingCountEdit, *PaddingCharEdit, *HibitEdit, *RepeatEdit, *ControlEdit, *MaxLengthEdit,
      *TerminatorEdit;

 protected:
  bool Store() override;
};

}  // namespace zc
