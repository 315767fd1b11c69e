/*
 * Lists the database's modem names, with the current modem preselected, and has the database look
 * up the chosen name for the caller's record. The row's text is the lookup key, so it must stay
 * the exact name.
 */
#include "app/ui/QuickModemForm.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/records/ModemDatabase.h"

namespace zc {

TQuickModemForm::TQuickModemForm(TZcModemDBase& database, TModemData& modem, QWidget* parent)
    : TOptionsDialog(parent, "Modem Information", "modem.html"), database_(database), modem_(modem) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("&Modemtyp:", this);
  layout->addWidget(label);
  ModemList = new QListWidget(this);
  label->setBuddy(ModemList);
  ModemList->setObjectName("ModemList");
  for (const std::string& name : database.GetModemList()) ModemList->addItem(QString::fromStdString(name));
  ModemList->sortItems();
  // A current name that the list does not hold matches nothing, and no row is preselected.
  if (auto found = ModemList->findItems(QString::fromStdString(modem.Name.str()), Qt::MatchExactly); !found.empty())
    ModemList->setCurrentItem(found.front());
  layout->addWidget(ModemList);
  AddButtons(layout);
  // A double click presses OK, so both take the same path.
  connect(ModemList, &QListWidget::itemDoubleClicked, OkBtn, &QPushButton::click);
}

bool TQuickModemForm::Store() {
  QListWidgetItem* item = ModemList->currentItem();
  if (!item) {
    reject();  // nothing chosen: as cancelled
    return false;
  }
  database_.GetModem(item->text().toStdString(), modem_);
  return true;
}

}  // namespace zc
