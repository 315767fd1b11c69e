// The main window's file dialogs (capture file, receive file, upload
// file). Tests answer them through a handler instead of the user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/SessionWindow.h"

class QWidget;

namespace zc {

struct TFileDialogRequest {
  TFileDialogKind kind;
  std::string title;
};

// The chosen path (a file, or a folder for Directory); empty when cancelled. Save dialogs do not ask about
// overwriting (the caller decides what an existing file means); open
// dialogs accept existing files only.
std::string AskFileName(QWidget* parent, TFileDialogKind kind, const std::string& title);

// The open dialog itself (what AskFileName shows for Open): Qt's own, in
// German, starting in the upload folder.
std::string AskExistingFile(QWidget* parent, const std::string& title);

// Several existing files (a batch upload); the paths as chosen.
std::vector<std::string> AskFileNames(QWidget* parent, const std::string& title);

// Tests: answers every file dialog (several names separated by newlines);
// null restores the real dialogs.
void SetFileDialogHandler(std::function<std::string(const TFileDialogRequest&)> handler);

}  // namespace zc
