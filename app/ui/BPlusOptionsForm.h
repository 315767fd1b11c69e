// TBPlusOptionsForm "B+ Optionen": whether the terminal answers a B+ start
// from the mailbox.
#pragma once

#include "app/ui/DialogKit.h"

namespace zc {

class TBPlusOptionsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TBPlusOptionsForm(QWidget* parent = nullptr);
  TRadioGroup* EnabledBox;

 protected:
  bool Store() override;
};

}  // namespace zc
