// TEmulatorForm "Terminal Emulation": the emulation of the terminal.
#pragma once

#include "app/ui/DialogKit.h"

class QComboBox;

namespace zc {

class TEmulatorForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TEmulatorForm(QWidget* parent = nullptr);
  QComboBox* EmulatorTypes;

 protected:
  bool Store() override;
};

}  // namespace zc
