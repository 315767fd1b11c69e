/*
 * Shows a private copy of the phone book's records, with row n always drawn from records_[n], so
 * that the forms can use a row number as an index; after changing Records() they must call
 * Refresh.
 */
#include "connection/records/ui/PhonebookGrid.h"

#include <QHeaderView>

namespace zc {

TPhonebookGrid::TPhonebookGrid(QWidget* parent) : QTableWidget(0, 2, parent) {
  setObjectName("ListGrid");
  setHorizontalHeaderLabels({"Name", "Telefonnummer"});
  horizontalHeader()->setObjectName("ListHeader");
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMinimumSize(360, 200);
}

void TPhonebookGrid::Load(TZcPhonebook& phonebook) {
  records_.clear();
  for (const std::string& key : phonebook.GetIndexList()) {
    TPhonebookRecord r;
    phonebook.GetRecord(key, r);
    records_.push_back(r);
  }
  Refresh();
  setColumnWidth(0, width() / 2);
}

void TPhonebookGrid::Refresh() {
  // Read before the row count changes. Deleting row 1 of 5 selects the entry that moved up;
  // deleting row 4, the last, leaves 4 rows, so 4 is out of range and row 0 is selected.
  int keep = Selected();
  setRowCount(static_cast<int>(records_.size()));
  for (int row = 0; row < rowCount(); ++row) {
    const auto& r = records_[static_cast<std::size_t>(row)];
    // The table owns its items and deletes the one replaced here.
    setItem(row, 0, new QTableWidgetItem(QString::fromStdString(r.Name.str())));
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(r.Number.str())));
  }
  if (rowCount() > 0) selectRow(keep >= 0 && keep < rowCount() ? keep : 0);
}

int TPhonebookGrid::Selected() const {
  auto rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
  return rows.isEmpty() ? (rowCount() > 0 ? currentRow() : -1) : rows.first().row();
}

}  // namespace zc
