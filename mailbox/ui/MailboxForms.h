// The command mode's windows, created once at start after the main window
// and in this order: write, list, upload and read windows, the login
// dialog, the progress window. Also hands the core its message boxes and
// login dialog.
#pragma once

class QWidget;

namespace zc {

void CreateMailboxForms(QWidget* mainWindow);
void DestroyMailboxForms();

}  // namespace zc
