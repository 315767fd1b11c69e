// TModemForm "Modem Einstellungen (nicht für TAPI)": the current modem's
// commands, responses, default speed and fixed speed.
#pragma once

#include "app/ui/DialogKit.h"
#include "connection/records/ModemRecords.h"

class QCheckBox;
class QLineEdit;

namespace zc {

class TModemForm : public TOptionsDialog {
  Q_OBJECT
 public:
  TModemForm(TModemData& modem, QWidget* parent = nullptr);
  QLineEdit *InitializeEdit, *DialEdit, *DialSuffixEdit, *CancelDialEdit, *HangupEdit, *AnswerEdit, *ConfigureEdit;
  QLineEdit *OkayEdit, *ConnectEdit, *BusyEdit, *VoiceEdit, *NoCarrierEdit, *NoDialtoneEdit, *ErrorEdit, *RingEdit;
  QLineEdit* BPSRateEdit;
  QCheckBox* LockDTEBox;

 protected:
  bool Store() override;

 private:
  TModemData& modem_;
};

// A modem text as stored: trailing blanks and control characters removed.
std::string TrimModemText(std::string text);

}  // namespace zc
