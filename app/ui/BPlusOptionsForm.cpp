/*
 * Shows one on/off choice, filled from BPlusEnabled when built and written back by Store.
 */
#include "app/ui/BPlusOptionsForm.h"

#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

TBPlusOptionsForm::TBPlusOptionsForm(QWidget* parent) : TOptionsDialog(parent, "B+ Optionen", "protokolle.html") {
  auto* layout = new QVBoxLayout(this);
  EnabledBox = new TRadioGroup(this, "EnabledBox", "B+ Protokol", {"&An", "&Aus"});
  EnabledBox->SetItemIndex(termcfg::BPlusEnabled ? 0 : 1);
  layout->addWidget(EnabledBox);
  AddButtons(layout);
}

bool TBPlusOptionsForm::Store() {
  // Entry 0 means on; with no entry checked the setting stays unchanged.
  if (EnabledBox->ItemIndex() >= 0) termcfg::BPlusEnabled = EnabledBox->ItemIndex() == 0;
  return true;
}

}  // namespace zc
