// TDialerParametersForm "Anwahl Optionen": redial count, pause between
// attempts and the results that end dialling.
#pragma once

#include "app/ui/DialogKit.h"

class QCheckBox;
class QLineEdit;

namespace zc {

class TDialerParametersForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TDialerParametersForm(QWidget* parent = nullptr);
  QLineEdit *MaximumRetriesEdit, *TimeBetweenRetriesEdit;
  QCheckBox *AbortOnVoiceBox, *AbortOnBusyBox, *AbortOnNoCarrierBox, *AbortOnNoDialtoneBox, *AbortOnErrorBox;

 protected:
  bool Store() override;
};

}  // namespace zc
