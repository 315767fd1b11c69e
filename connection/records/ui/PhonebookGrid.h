// The two-column list of phone book entries (Name, Telefonnummer) that the
// selection form and the phone book form share, with the records it shows.
#pragma once

#include <QTableWidget>
#include <vector>

#include "connection/records/Phonebook.h"

namespace zc {

class TPhonebookGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit TPhonebookGrid(QWidget* parent = nullptr);
  // Reads every entry in the phone book's index order.
  void Load(TZcPhonebook& phonebook);
  std::vector<TPhonebookRecord>& Records() { return records_; }
  // Shows the records again after they changed.
  void Refresh();
  // The selected row, or -1.
  int Selected() const;

 private:
  std::vector<TPhonebookRecord> records_;
};

}  // namespace zc
