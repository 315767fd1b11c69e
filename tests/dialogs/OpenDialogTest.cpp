/*
 * Runs the open-file dialog through a modal runner set by the test, waits until its list has
 * loaded the one file in a temporary folder, and copies what the list shows into locals that are
 * compared once the dialog is done.
 */
#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/QtGerman.h"

namespace zc {
namespace {

// The open dialog (the mailbox's upload, "Datei senden", the menu's upload)
// starts in the upload folder and speaks German in its file list too.
TEST(OpenDialog, StartsInTheUploadFolderInGerman) {
  InstallQtGerman();
  QTemporaryDir dir;
  const std::string up = dir.path().toStdString();
  std::ofstream(up + "/brief") << std::string(623, 'x');
  termcfg::UploadDirectory = up;
  QString folder, size, type;
  SetModalRunner([&](QDialog& d) {
    auto* dialog = qobject_cast<QFileDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return 0;
    d.show();
    folder = dialog->directory().absolutePath();
    QAbstractItemModel* model = dialog->proxyModel();
    QModelIndex file;
    // QFileSystemModel gathers its entries in the background, so the rows appear only while events
    // are processed. The wait polls for up to 5 seconds and looks the row up afresh on each pass.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // The list shows the proxy model, so the folder's index in the source model has to be
          // mapped before its rows can be read.
          const QModelIndex root = dialog->proxyModel()->mapFromSource(
              qobject_cast<QFileSystemModel*>(dialog->proxyModel()->sourceModel())->index(QString::fromStdString(up)));
          for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == "brief") file = model->index(r, 0, root);
          return file.isValid() && !file.siblingAtColumn(1).data().toString().isEmpty();
        },
        5000));
    size = file.siblingAtColumn(1).data().toString();
    type = file.siblingAtColumn(2).data().toString();
    return 0;
  });
  EXPECT_EQ(AskFileName(nullptr, TFileDialogKind::Open, ""), "");
  SetModalRunner(nullptr);
  EXPECT_EQ(folder.toStdString(), up);
  EXPECT_EQ(size.toStdString(), "623 Bytes");  // Qt's German, not the system's "623 bytes"
  EXPECT_EQ(type.toLower().toStdString().find("unknown"), std::string::npos) << type.toStdString();
}

}  // namespace
}  // namespace zc
