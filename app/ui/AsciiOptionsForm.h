// TAsciiOptionsForm "ASCII Protocol Options": line ends, end character and
// pauses of an ASCII upload, line ends and end time-out of a download.
#pragma once

#include <cstdint>

#include "app/ui/DialogKit.h"

class QCheckBox;
class QLineEdit;

namespace zc {

// The line-end groups: entry 0 "Ja", 1 adds the other line end, 2 "Nein".
// A CR group shows aetAddCRBefore as "Ja", an LF group aetAddLFAfter.
int AsciiCRGroupIndex(std::uint16_t translation);
int AsciiLFGroupIndex(std::uint16_t translation);
std::uint16_t AsciiCRGroupValue(int index);
std::uint16_t AsciiLFGroupValue(int index);

class TAsciiOptionsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TAsciiOptionsForm(QWidget* parent = nullptr);
  TRadioGroup *ULCRHandlingBox, *ULLFHandlingBox, *DLCRHandlingBox, *DLLFHandlingBox;
  QLineEdit *EOLCharEdit, *DelayAfterCharEdit, *DelayAfterLineEdit, *EOFTimeoutEdit;
  QCheckBox* StopOnCtlZBox;

 protected:
  bool Store() override;
};

}  // namespace zc
