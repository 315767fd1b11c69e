/*
 * Shows the Zmodem auto-start setting as a pair of radio buttons and writes the choice back to the
 * global setting.
 */
#include "app/ui/ZmodemOptionsForm.h"

#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

TZmodemOptionsForm::TZmodemOptionsForm(QWidget* parent) : TOptionsDialog(parent, "ZModem Optionen", 19) {
  auto* layout = new QVBoxLayout(this);
  AutoStartBox = new TRadioGroup(this, "AutoStartBox", "Autostart Optionen", {"&Aus", "&An"});
  AutoStartBox->SetItemIndex(termcfg::ZmodemAutoStart ? 1 : 0);
  layout->addWidget(AutoStartBox);
  AddButtons(layout);
}

bool TZmodemOptionsForm::Store() {
  // Index 1 is on and 0 is off; a negative index leaves the setting unchanged.
  if (AutoStartBox->ItemIndex() >= 0) termcfg::ZmodemAutoStart = AutoStartBox->ItemIndex() == 1;
  return true;
}

}  // namespace zc
