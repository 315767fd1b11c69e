// TQuickModemForm "Modem Information": picks a modem of the modem database
// as the current modem.
#pragma once

#include "app/ui/DialogKit.h"
#include "connection/records/ModemRecords.h"

class QListWidget;

namespace zc {

class TZcModemDBase;

class TQuickModemForm : public TOptionsDialog {
  Q_OBJECT
 public:
  TQuickModemForm(TZcModemDBase& database, TModemData& modem, QWidget* parent = nullptr);
  QListWidget* ModemList;

 protected:
  bool Store() override;

 private:
  TZcModemDBase& database_;
  TModemData& modem_;
};

}  // namespace zc
