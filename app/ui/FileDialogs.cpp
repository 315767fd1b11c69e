/*
 * Gets file names from Qt's dialogs or, while a handler is set, from that handler alone. The
 * handler is one global that both asking functions test first, so it answers until it is replaced
 * or set to null.
 */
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
  switch (kind) {
    case TFileDialogKind::Save:
      return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                          QFileDialog::DontConfirmOverwrite)
          .toStdString();
    case TFileDialogKind::Directory:
      return QFileDialog::getExistingDirectory(parent, caption).toStdString();
    // Every kind but Save and Directory asks for one existing file.
    default:
      return QFileDialog::getOpenFileName(parent, caption, QString(), filter).toStdString();
  }
}

std::vector<std::string> AskFileNames(QWidget* parent, const std::string& title) {
  std::vector<std::string> out;
  if (gHandler) {
    const std::string all = gHandler({TFileDialogKind::OpenMany, title});
    // Splits the answer at newlines and skips empty pieces: "a", two newlines and "b" give two
    // names, and an empty answer gives none.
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

void SetFileDialogHandler(std::function<std::string(const TFileDialogRequest&)> handler) {
  gHandler = std::move(handler);
}

}  // namespace zc
