// TStandardDisplay: the status window of a running transfer: protocol,
// file, byte and block counts, errors, times, throughput, status text and
// progress, with a button that cancels the transfer.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <map>
#include <string>

#include "transfer/ui/ZcMeter.h"

namespace zc {

class TZcCustomProtocol;

class TStandardDisplay : public QDialog {
  Q_OBJECT
 public:
  explicit TStandardDisplay(QWidget* parent = nullptr);

  TZcCustomProtocol* Protocol() const { return protocol_; }
  void SetProtocol(TZcCustomProtocol* protocol) { protocol_ = protocol; }
  void UpdateValues(TZcCustomProtocol& protocol);
  void CancelClick();

  // The value label of a field by its name ("psFileName", ...); null when unknown.
  QLabel* Value(const std::string& name) const;
  TZcMeter* Meter() const { return meter_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Esc and the frame's close button mean "Abbruch": the window goes with
  // the transfer's last report, never while the transfer runs on.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* AddRow(QWidget* panel, int row, const char* caption, const char* name);

  TZcCustomProtocol* protocol_ = nullptr;
  std::map<std::string, QLabel*> values_;
  TZcMeter* meter_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zc
