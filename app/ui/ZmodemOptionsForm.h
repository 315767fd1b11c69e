// TZmodemOptionsForm "ZModem Optionen": the download the mailbox starts by
// itself, on or off.
#pragma once

#include "app/ui/DialogKit.h"

namespace zc {

class TZmodemOptionsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TZmodemOptionsForm(QWidget* parent = nullptr);
  TRadioGroup* AutoStartBox;

 protected:
  bool Store() override;
};

}  // namespace zc
