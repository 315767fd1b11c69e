/*
 * Asks for a transfer protocol in a modal list and turns the selected row into a protocol number.
 * Choose builds the dialog, runs it and reads the list afterwards, unless a handler is set, which
 * then answers without a window being created.
 */
#include "app/ui/ProtocolSelectForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/DialogKit.h"
#include "app/ui/HelpWindow.h"

namespace zc {

namespace {
// Shared by all calls of Choose. Empty means that the dialog is shown; passing nullptr to
// SetChooserHandler empties it again.
std::function<std::uint16_t()> gChooser;
}

TProtocolSelectForm::TProtocolSelectForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Protokollauswahl");
  ProtocolList = new QListWidget(this);
  ProtocolList->setObjectName("ProtocolList");
  // The order is the numbering: Choose returns the row plus 1, so Xmodem in row 0 gives 1 and
  // Ascii in row 8 gives 9. Inserting or sorting entries would change the numbers callers get.
  ProtocolList->addItems(
      {"Xmodem", "Xmodem CRC", "Xmodem 1K", "Xmodem 1KG", "Ymodem", "Ymodem G", "Zmodem", "Kermit", "Ascii"});
  connect(ProtocolList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Abbrechen", this);
  ok->setObjectName("OkBtn");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* help = new QPushButton("Hilfe", this);
  help->setObjectName("HelpBtn");
  // Otherwise the button would become the dialog's default while it has the focus.
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpContext(this, 15); });
  setProperty(kHelpContextProperty, 15);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProtocolList);
  layout->addLayout(buttons);
}

std::uint16_t TProtocolSelectForm::Choose(QWidget* parent) {
  if (gChooser) return gChooser();
  TProtocolSelectForm form(parent);
  if (RunModal(form) != QDialog::Accepted || form.ProtocolList->currentRow() < 0) return 0;
  return static_cast<std::uint16_t>(form.ProtocolList->currentRow() + 1);
}

void TProtocolSelectForm::SetChooserHandler(std::function<std::uint16_t()> handler) { gChooser = std::move(handler); }

}  // namespace zc
