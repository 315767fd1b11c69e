/*
 * Builds the about box entirely in its constructor: a system icon beside a rich-text block, with a
 * default OK button below that closes the dialog through accept. The widgets are children of the
 * dialog and are deleted with it.
 */
#include "app/ui/AboutForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zc {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Information");
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  auto* text = new QLabel(this);
  text->setText(
      "<b>ZubTerm V2.06</b><br>"
      "Terminalprogramm für die ZubMail-Mailbox<br><br>"
      "Windows 95 und Windows NT 3.51/4.0<br><br>"
      "Zub Software<br>"
      "Neue Versionen in der Zub-Mailbox unter (0000) 123456<br>"
      "und im Netz unter http://www.zubsoft.example");
  text->setTextFormat(Qt::RichText);
  OKButton = new QPushButton("OK", this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(picture, 0, Qt::AlignTop);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // Done last, since the size hint comes from the finished layout; the user cannot resize the box.
  setFixedSize(sizeHint());
}

}  // namespace zc
