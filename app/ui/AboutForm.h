// The about box "Information": the product, the systems it was made for,
// the maker and where new versions are to be had.
#pragma once

#include <QDialog>

class QPushButton;

namespace zc {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  QPushButton* OKButton;
};

}  // namespace zc
