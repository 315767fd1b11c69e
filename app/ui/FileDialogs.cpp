#include "app/ui/FileDialogs.h"

#include <QFileDialog>

namespace zc {

namespace {
std::function<std::string(const TFileDialogRequest&)> gHandler;
}

std::string AskFileName(QWidget* parent, TFileDialogKind kind, const std::string& title) {
  if (gHandler) return gHandler({kind, title});
  const QString caption = QString::fromStdString(title);
  const QString filter = "Any file (*)";
  QString name = kind == TFileDialogKind::Save
                     ? QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite)
                     : QFileDialog::getOpenFileName(parent, caption, QString(), filter);
  return name.toStdString();
}

void SetFileDialogHandler(std::function<std::string(const TFileDialogRequest&)> handler) {
  gHandler = std::move(handler);
}

}  // namespace zc
