/*
 * Asks for a user name and password or, in guest mode, for a name and phone number in the same two
 * fields. Execute fills the fields for the mode it is given, runs the dialog and writes the values
 * back only on OK. GuestLogin holds the mode in between: the button or typing GAST can switch a
 * user login to guest while the dialog is open, so Execute goes by the flag afterwards and not by
 * its argument. Constructor and destructor keep frmLogin pointing at the live dialog.
 */
#include "mailbox/ui/LoginForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "connection/ui/MessageBox.h"
#include "mailbox/strings/StringRoutines.h"

namespace zc {

TfrmLogin* frmLogin = nullptr;

TfrmLogin::TfrmLogin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmLogin");
  setWindowTitle("Login");
  setFixedSize(330, 171);

  labHeader = new QLabel("Mailbox-Anmeldung:", this);
  labHeader->setObjectName("labHeader");
  QFont big = labHeader->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.5);
  labHeader->setFont(big);
  labHeader->setGeometry(16, 10, 300, 30);

  labUsername = new QLabel("Username:", this);
  labUsername->setObjectName("labUsername");
  labUsername->setGeometry(16, 54, 90, 22);
  edUsername = new QLineEdit(this);
  edUsername->setObjectName("edUsername");
  edUsername->setProperty("HelpContext", 14);
  edUsername->setGeometry(110, 54, 200, 22);
  edUsername->installEventFilter(this);

  labPwd = new QLabel("Passwort:", this);
  labPwd->setObjectName("labPwd");
  labPwd->setGeometry(16, 84, 90, 22);
  edPwd = new QLineEdit(this);
  edPwd->setObjectName("edPwd");
  edPwd->setProperty("HelpContext", 15);
  edPwd->setMaxLength(20);
  edPwd->setEchoMode(QLineEdit::Password);
  edPwd->setGeometry(110, 84, 200, 22);
  // Upper case only, as the mailbox's passwords are.
  connect(edPwd, &QLineEdit::textEdited, this, [this](const QString& t) {
    const QString up = QString::fromStdString(UpperStr(t.toStdString()));
    if (up != t) {
      const int at = edPwd->cursorPosition();
      edPwd->setText(up);
      edPwd->setCursorPosition(at);
    }
  });

  btnAbort = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "&Logoff", this);
  btnAbort->setObjectName("btnAbort");
  btnAbort->setGeometry(10, 128, 96, 30);
  connect(btnAbort, &QPushButton::clicked, this, &QDialog::reject);
  btnGAST = new QPushButton("Login als &GAST", this);
  btnGAST->setObjectName("btnGAST");
  btnGAST->setGeometry(116, 128, 100, 30);
  connect(btnGAST, &QPushButton::clicked, this, [this] { btnGASTClick(); });
  btnLogin = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "&OK", this);
  btnLogin->setObjectName("btnLogin");
  btnLogin->setGeometry(226, 128, 94, 30);
  btnLogin->setDefault(true);
  connect(btnLogin, &QPushButton::clicked, this, &QDialog::accept);

  for (QLabel* l : {labHeader, labUsername, labPwd}) l->setAttribute(Qt::WA_TranslucentBackground);
  frmLogin = this;
}

TfrmLogin::~TfrmLogin() {
  if (frmLogin == this) frmLogin = nullptr;
}

void TfrmLogin::paintEvent(QPaintEvent*) {
  // The background picture, stretched over the client area.
  QPainter p(this);
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0, QColor(0xE8, 0xEE, 0xF8));
  g.setColorAt(1, QColor(0x9F, 0xB4, 0xD8));
  p.fillRect(rect(), g);
  p.setPen(QColor(255, 255, 255, 90));
  // Starting left of the window, at minus the height, lets the slanted lines cover the upper left
  // corner too.
  for (int x = -height(); x < width(); x += 14) p.drawLine(x, height(), x + height(), 0);
}

void TfrmLogin::SetGuestTexts(bool guest) {
  labUsername->setText(guest ? "Ihr Name:" : "Username:");
  labPwd->setText(guest ? "Telefon-Nr.:" : "Passwort:");
  // No button leads out of guest mode; only the next Execute can go back to the user login.
  btnGAST->setEnabled(!guest);
  GuestLogin = guest;
}

void TfrmLogin::btnGASTClick() {
  edUsername->clear();
  edPwd->clear();
  SetGuestTexts(true);
  // Comes last, because disabling the button just clicked takes the focus off it.
  edUsername->setFocus();
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edUsername && event->type() == QEvent::KeyPress && !GuestLogin) {
    // edUsernameKeyPress: typing GAST is choosing the guest login.
    auto* key = static_cast<QKeyEvent*>(event);
    const std::string typed = edUsername->text().toStdString() + key->text().toStdString();
    // With gas in the field, a typed t makes GAST. The t is swallowed, or it would land in the
    // field just cleared. Keys without text, such as Shift, are passed over, or they would switch
    // the mode when Execute has filled in GAST.
    if (!key->text().isEmpty() && UpperStr(typed) == "GAST") {
      btnGASTClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmLogin::accept() {
  // A comma would split the login record's fields.
  const bool comma = edUsername->text().contains(',') || (GuestLogin && edPwd->text().contains(','));
  if (comma) {
    ShowMessageBox(this, "Bitte kein Komma in Name oder Telefon-Nr. verwenden!", windowTitle().toStdString(),
                   TMsgIcon::Error);
    // The dialog stays open and keeps the input for correction.
    return;
  }
  QDialog::accept();
}

bool TfrmLogin::Execute(TLoginValues& values, bool guest) {
  SetGuestTexts(guest);
  edUsername->setText(QString::fromStdString(guest ? values.GuestName : values.UserName));
  edPwd->setText(QString::fromStdString(guest ? values.GuestPhone : values.Password));
  edUsername->setFocus();
  if (exec() != QDialog::Accepted) return false;
  if (GuestLogin) {
    values.GuestName = edUsername->text().toStdString();
    values.GuestPhone = edPwd->text().toStdString();
    values.UserName = "GAST";
    values.Password.clear();
  } else {
    values.UserName = edUsername->text().toStdString();
    values.Password = edPwd->text().toStdString();
  }
  return true;
}

}  // namespace zc
