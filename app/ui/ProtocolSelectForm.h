// TProtocolSelectForm "Protokollauswahl": the protocol of an upload or a
// download from the menu.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QListWidget;

namespace zc {

class TProtocolSelectForm : public QDialog {
  Q_OBJECT
 public:
  explicit TProtocolSelectForm(QWidget* parent = nullptr);
  QListWidget* ProtocolList;

  // The protocol number (1 Xmodem .. 9 ASCII) of the confirmed choice; 0
  // when cancelled or nothing is selected.
  static std::uint16_t Choose(QWidget* parent);
  // Tests: answers in place of the dialog.
  static void SetChooserHandler(std::function<std::uint16_t()> handler);
};

}  // namespace zc
