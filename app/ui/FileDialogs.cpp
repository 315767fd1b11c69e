/*
 * Asks the user for file and folder names and hands them back as strings, with an empty result for
 * a cancelled dialog. AskFileName and AskFileNames first look for an installed handler and let it
 * answer in place of any dialog. Otherwise the kind of request picks the dialog, and opening a
 * single file goes through AskExistingFile.
 */
#include "app/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

#include "app/Settings.h"
#include "app/ui/DialogKit.h"

namespace zc {

namespace {
std::function<std::string(const TFileDialogRequest&)> gHandler;

// Qt's file list writes sizes in the system's language, which is rarely
// German: "623 Bytes", "1,2 KB", as the rest of the dialog speaks.
class TGermanSizes : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // Column 1 is the size column of QFileSystemModel. Folders, other columns and other roles fall
  // through to the unchanged data.
  QVariant data(const QModelIndex& index, int role) const override {
    if (index.column() == 1 && role == Qt::DisplayRole)
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        // The index belongs to the proxy; the file model only understands its own, so it is
        // translated first.
        const QModelIndex source = mapToSource(index);
        if (!files->isDir(source))
          return QLocale(QLocale::German, QLocale::Germany).formattedDataSize(files->size(source));
      }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

std::string AskExistingFile(QWidget* parent, const std::string& title) {
  QFileDialog dialog(parent, QString::fromStdString(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter("Alle Dateien (*)");
  // The dialog is the proxy's parent and deletes it.
  dialog.setProxyModel(new TGermanSizes(&dialog));
  // Files to send live in the upload folder.
  const QString start = QString::fromStdString(termcfg::UploadDirectory);
  // An unset or vanished upload folder leaves the dialog at its own starting place.
  if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
  if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string AskFileName(QWidget* parent, TFileDialogKind kind, const std::string& title) {
  if (gHandler) return gHandler({kind, title});
  const QString caption = QString::fromStdString(title);
  const QString filter = "Any file (*)";
  switch (kind) {
    case TFileDialogKind::Save:
      return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                          QFileDialog::DontConfirmOverwrite)
          .toStdString();
    case TFileDialogKind::Directory:
      return QFileDialog::getExistingDirectory(parent, caption).toStdString();
    default:
      return AskExistingFile(parent, title);
  }
}

std::vector<std::string> AskFileNames(QWidget* parent, const std::string& title) {
  std::vector<std::string> out;
  if (gHandler) {
    const std::string all = gHandler({TFileDialogKind::OpenMany, title});
    // Splits at newlines and skips empty pieces: "a\n\nb" gives "a" (0 to 1), nothing at 2, then
    // "b" from 3; start becomes 5 and the loop ends.
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  for (const QString& name : QFileDialog::getOpenFileNames(parent, QString::fromStdString(title), QString(),
                                                           "Any file (*)"))
    out.push_back(name.toStdString());
  return out;
}

// Replaces any earlier handler; an empty function tests as false and so brings the dialogs back.
void SetFileDialogHandler(std::function<std::string(const TFileDialogRequest&)> handler) {
  gHandler = std::move(handler);
}

}  // namespace zc
