/*
 * Supplies the dialogs and helpers around the wizard: the folder chooser, the notice about a
 * missing font, a waiting window and the drawn picture. ChooseDirectory takes a name from the
 * installed handler or else from a dialog, checks it with DirectoryProblem and offers to create a
 * folder that does not exist. A refused name leads to another round in the dialog but ends the
 * call for a handler, which could otherwise give the same answer forever.
 */
#include "setup/ui/SmallForms.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTreeView>
#include <QVBoxLayout>

#include "connection/ui/MessageBox.h"
#include "setup/SetupFiles.h"
#include "setup/SetupInf.h"

namespace zc::setup {

namespace {

// While set, it replaces the dialog as the source of names; an empty optional means cancelled.
std::function<std::optional<std::string>(const std::string&)> gChooseHandler;
// Created on first use and then kept, so the tree still shows the last selection at the next call.
// The parent of that first call owns it and has to outlive later calls.
TChooseDirForm* gChooseForm = nullptr;

// Home, the root and the mounted file systems a user would install onto.
QStringList Drives() {
  QStringList drives{QDir::homePath(), QStringLiteral("/")};
  QFile mounts(QStringLiteral("/proc/mounts"));
  if (mounts.open(QIODevice::ReadOnly)) {
    QTextStream in(&mounts);
    while (!in.atEnd()) {
      const QStringList f = in.readLine().split(' ');
      if (f.size() < 2) continue;
      // The second field is the mount point, in which a space is written as \040, so that
      // /media/My\040Disk becomes "/media/My Disk".
      QString where = f[1];
      where.replace(QStringLiteral("\\040"), QStringLiteral(" "));
      // The contains test drops a mount point that is listed more than once.
      if ((where.startsWith(QStringLiteral("/media/")) || where.startsWith(QStringLiteral("/mnt/")) ||
           where.startsWith(QStringLiteral("/run/media/"))) &&
          !drives.contains(where))
        drives << where;
    }
  }
  return drives;
}

}  // namespace

TChooseDirForm::TChooseDirForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Directory-Auswahl"));
  auto* chosen = new QGroupBox(QStringLiteral("Gewähltes Verzeichnis:"));
  DownloadDirEdit = new QLineEdit;
  (new QVBoxLayout(chosen))->addWidget(DownloadDirEdit);
  auto* browse = new QGroupBox;
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath(QStringLiteral("/"));
  DirectoryListBox = new QTreeView;
  DirectoryListBox->setModel(model_);
  // Only the name column is left; size, type and date are of no use for choosing a folder.
  for (int c = 1; c < model_->columnCount(); ++c) DirectoryListBox->hideColumn(c);
  DirectoryListBox->header()->hide();
  cmbDrive = new QComboBox;
  cmbDrive->addItems(Drives());
  auto* bl = new QVBoxLayout(browse);
  bl->addWidget(DirectoryListBox);
  bl->addWidget(cmbDrive);
  OkBtn = new QPushButton(QStringLiteral("OK"));
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Abbruch"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  auto* all = new QVBoxLayout(this);
  all->addWidget(chosen);
  all->addWidget(browse, 1);
  all->addLayout(buttons);
  resize(420, 420);
  connect(OkBtn, &QPushButton::clicked, this, [this] {
    Result = true;
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    // Has to be cleared here, because selecting a folder in the tree has already set it to true.
    Result = false;
    reject();
  });
  connect(DirectoryListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { DirectoryListBoxChange(); });
  connect(cmbDrive, &QComboBox::activated, this, [this] { cmbDriveChange(); });
  // The model reads folders in the background: the current one is shown once it is there.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    // The prefix test accepts the wanted folder and its parents: for /home/a these are /, /home
    // and /home/a. Loading an unrelated branch leaves the selection alone.
    if (!pending_.isEmpty() && pending_.startsWith(loaded)) {
      const QModelIndex i = model_->index(pending_);
      DirectoryListBox->setCurrentIndex(i);
      DirectoryListBox->scrollTo(i, QAbstractItemView::PositionAtCenter);
    }
  });
  // Comes after the connections, so that this first selection already fills the edit field.
  SetCurrentDirectory(QDir::homePath().toStdString());
}

// Falls back to the home folder as long as the tree has no current item.
std::string TChooseDirForm::CurrentDirectory() const {
  const QModelIndex i = DirectoryListBox->currentIndex();
  return i.isValid() ? model_->filePath(i).toStdString() : QDir::homePath().toStdString();
}

void TChooseDirForm::SetCurrentDirectory(const std::string& dir) {
  // Remembered even if the model has no index for it yet; the directoryLoaded handler can then
  // select it later.
  pending_ = QString::fromStdString(dir);
  const QModelIndex i = model_->index(pending_);
  if (!i.isValid()) return;
  DirectoryListBox->setCurrentIndex(i);
  DirectoryListBox->scrollTo(i);
}

void TChooseDirForm::DirectoryListBoxChange() {
  DownloadDirEdit->setText(QString::fromStdString(CurrentDirectory()));
  Result = true;
}

void TChooseDirForm::cmbDriveChange() {
  // Set directly, because SetCurrentDirectory reaches the edit field only through a change of
  // selection, and a folder that is unknown or already current causes none.
  DownloadDirEdit->setText(cmbDrive->currentText());
  SetCurrentDirectory(cmbDrive->currentText().toStdString());
}

void SetChooseDirectoryHandler(std::function<std::optional<std::string>(const std::string&)> handler) {
  gChooseHandler = std::move(handler);
}

// An empty result means the name is acceptable. The length is measured in bytes on the form with
// its closing slash, which is the one ChooseDirectory stores, so an umlaut in UTF-8 counts as two.
std::string DirectoryProblem(const std::string& directory, std::size_t maxLength) {
  if (directory.empty() || directory[0] != '/') return "Bitte ein absolutes Verzeichnis angeben (beginnend mit \"/\")!";
  if (HasControlChars(directory)) return "Der Verzeichnisname enthält Steuerzeichen!";
  if (WithSlash(directory).size() > maxLength) return "Der Verzeichnisname ist zu lang!";
  return {};
}

bool ChooseDirectory(QWidget* parent, std::string& directory, std::size_t maxLength) {
  if (!gChooseHandler && !gChooseForm) gChooseForm = new TChooseDirForm(parent);
  for (;;) {
    std::optional<std::string> chosen;
    if (gChooseHandler) {
      chosen = gChooseHandler(directory);
    } else {
      // The form is reused, so a true left from an earlier round would otherwise count as a choice
      // when the window is merely closed.
      gChooseForm->Result = false;
      gChooseForm->DownloadDirEdit->setText(QString::fromStdString(gChooseForm->CurrentDirectory()));
      gChooseForm->exec();
      if (gChooseForm->Result) {
        const std::string typed = gChooseForm->DownloadDirEdit->text().toStdString();
        // An emptied edit field means the folder selected in the tree.
        chosen = typed.empty() ? gChooseForm->CurrentDirectory() : typed;
      }
      gChooseForm->hide();
    }
    if (!chosen) return false;
    // A name cut to fit would name another folder: it is refused instead.
    const std::string problem = DirectoryProblem(*chosen, maxLength);
    if (!problem.empty()) {
      ShowMessageBox(parent, problem, "Setup", TMsgIcon::Error);
      if (gChooseHandler) return false;
      continue;
    }
    const std::string dir = WithSlash(*chosen);
    if (!DirExist(dir)) {
      if (ShowMessageBox(parent, "Verzeichnis existiert nicht! Soll es erstellt werden?", "Setup", TMsgIcon::Question,
                         TMsgButtons::YesNo) != TMsgResult::Yes) {
        if (gChooseHandler) return false;
        continue;
      }
      if (!MakeDir(dir)) {
        ShowMessageBox(parent, "Verzeichnis konte nicht angelegt werden!", "Setup", TMsgIcon::Error);
        if (gChooseHandler) return false;
        continue;
      }
    }
    // The only assignment to the caller's string, so it is unchanged whenever false is returned.
    directory = dir;
    return true;
  }
}

TfrmFontMissing::TfrmFontMissing(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Fehlender Font"));
  auto* all = new QVBoxLayout(this);
  const char* lines[] = {
      "ACHTUNG:",
      "Setup hat festgestellt, dass keine Schriftart mit fester Zeichenbreite",
      "installiert ist. ZubTerm braucht eine solche Schriftart für sein Terminal.",
      "Bitte installieren Sie diese Schriftart nachträglich und setzen dann die",
      "Installation von ZubTerm fort.",
      "Die Schriftarten von Debian installieren Sie in einem Terminal mit",
      "    sudo apt install fonts-dejavu-core",
      "oder über die Paketverwaltung Ihres Desktops.",
      "Wird die Schriftart danach nicht gefunden, erneuern Sie den Zwischen-",
      "speicher der Schriftarten mit",
      "    fc-cache -f",
      "Danach wiederholen Sie die Installation.",
  };
  for (const char* l : lines) all->addWidget(new QLabel(QString::fromUtf8(l)));
  auto* ok = new QPushButton(QStringLiteral("Oooppss - Ja, alles notiert!"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  all->addWidget(ok, 0, Qt::AlignHCenter);
}

// The notice is modal but has no result: the caller goes on after it.
void ShowFontMissing(QWidget* parent) {
  TfrmFontMissing form(parent);
  form.exec();
}

// One family of fixed width is enough, and the search stops at the first.
bool HasFixedPitchFont() {
  for (const QString& family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(family)) return true;
  return false;
}

void TInfoForm::showEvent(QShowEvent* e) {
  // The base class comes first because QDialog may position the window itself there, which would
  // undo the centring.
  QDialog::showEvent(e);
  if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
}

TInfoForm::TInfoForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Hinweis"));
  auto* all = new QHBoxLayout(this);
  auto* picture = new QLabel;
  picture->setPixmap(SetupPicture(48, 48));
  all->addWidget(picture);
  all->addWidget(new QLabel(QStringLiteral("Erstelle Programm-Manager Gruppen und Icons...")));
}

// Margins, corner radius and stand are multiples of m, a twelfth of the width but at least 2, so
// the drawing scales: m is 12 at width 150 and 4 at width 48. The monitor takes two thirds of the
// height, and the stand and foot follow below it, each m high.
QPixmap SetupPicture(int width, int height) {
  QPixmap pm(width, height);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A terminal screen on a monitor.
  const int m = std::max(2, width / 12);
  p.setBrush(QColor(192, 192, 192));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRect(m, m, width - 2 * m, height * 2 / 3), m, m);
  p.setBrush(Qt::black);
  const QRect screen(2 * m, 2 * m, width - 4 * m, height * 2 / 3 - 2 * m);
  p.drawRect(screen);
  p.fillRect(QRect(width / 2 - m, m + height * 2 / 3, 2 * m, m), QColor(192, 192, 192));
  p.fillRect(QRect(width / 4, 2 * m + height * 2 / 3, width / 2, m), QColor(192, 192, 192));
  // Text is drawn only where it can be read: the 150 by 300 picture has a screen 102 wide and gets
  // 11-pixel letters, while the 48 by 48 one stays blank.
  if (height >= 100) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(std::max(8, screen.width() / 9));
    p.setFont(f);
    p.setPen(QColor(0, 255, 0));
    p.drawText(screen.adjusted(m, m, -m, -m), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("ATDT...\nCONNECT\n\nZubMail\nLogin: _"));
  }
  return pm;
}

}  // namespace zc::setup
