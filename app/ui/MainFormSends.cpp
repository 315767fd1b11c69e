// What the main window sends besides typed keys: the function buttons with
// their macros and pop-up edits, the cursor buttons, the user name and
// password, and the hot key of a mailbox menu item clicked in the terminal.
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <vector>

#include "app/FunctionKeys.h"
#include "app/MenuHotKey.h"
#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/ui/MessageBox.h"

namespace zc {

using namespace termcfg;

namespace {

// An input box as the pop-up edits use it; the unchanged text when cancelled.
std::string AskText(QWidget* parent, const char* caption, const char* prompt, const std::string& text) {
  QInputDialog box(parent);
  box.setWindowTitle(QString::fromUtf8(caption));
  box.setLabelText(QString::fromUtf8(prompt));
  box.setTextValue(QString::fromStdString(text));
  box.setOkButtonText("OK");
  box.setCancelButtonText("Abbrechen");
  if (RunModal(box) != QDialog::Accepted) return text;
  return box.textValue().left(80).toStdString();
}

}  // namespace

void TMainForm::ConnectButtons() {
  for (int i = 1; i <= 10; ++i) {
    QPushButton* b = btn[static_cast<std::size_t>(i)];
    QMenu* menu = PopupMenu[static_cast<std::size_t>(i)];
    connect(b, &QPushButton::clicked, this, [this, i] { RunGuarded(this, [this, i] { btn1Click(i); }); });
    QAction* command = menu->addAction("Befehl ändern");
    QAction* caption = menu->addAction("Beschreibung ändern");
    command->setProperty("Tag", i);
    caption->setProperty("Tag", i);
    connect(command, &QAction::triggered, this, [this, i] { RunGuarded(this, [this, i] { Befehleditieren1Click(i); }); });
    connect(caption, &QAction::triggered, this,
            [this, i] { RunGuarded(this, [this, i] { Beschreibungndern1Click(i); }); });
  }
  const std::pair<QPushButton*, TCursorButton> cursors[] = {
      {BtnUp, TCursorButton::Up},     {BtnDown, TCursorButton::Down}, {BtnRight, TCursorButton::Right},
      {BtnLeft, TCursorButton::Left}, {BtnRet, TCursorButton::Ret},   {BtnEsc, TCursorButton::Esc}};
  for (auto [b, key] : cursors)
    connect(b, &QPushButton::clicked, this,
            [this, key = key] { RunGuarded(this, [this, key] { CursorButtonClick(key); }); });
  MainTerminal->OnClick = [this](int col, int row) { RunGuarded(this, [=, this] { MainTerminalClick(col, row); }); };
}

bool TMainForm::SendGuarded(const std::string& text, bool login) {
  // A running transfer or mailbox mode owns the line: a key sent now would
  // land in its data or its records.
  if (!ComPort->Open() || session_->TransferRunning() || session_->FCmdModeRunning) return false;
  const bool carrier = ComPort->GetDCD();
  if (login ? !LoginSendAllowed(carrier) : !ButtonSendAllowed(ComPort->TapiMode() == tmOn, carrier)) return false;
  if (!text.empty()) ComPort->PutString(text);
  return true;
}

void TMainForm::btn1Click(int tag) {
  SendGuarded(ExpandButtonCommand(ButtonCommands[static_cast<std::size_t>(tag)]), false);
  MainTerminal->setFocus();
}

void TMainForm::CursorButtonClick(TCursorButton button) {
  SendGuarded(CursorButtonText(button), false);
  MainTerminal->setFocus();
}

void TMainForm::Usernamesenden1Click() {
  SendGuarded(LoginLine(FUserName), true);
  MainTerminal->setFocus();
}

void TMainForm::Passwortsenden1Click() {
  SendGuarded(LoginLine(FPassword), true);
  MainTerminal->setFocus();
}

void TMainForm::Befehleditieren1Click(int tag) {
  std::string& command = ButtonCommands[static_cast<std::size_t>(tag)];
  command = AskText(this, "Befehl ändern:", "Neuer Befehl:", command);
  SaveTerminalSettings();
}

void TMainForm::Beschreibungndern1Click(int tag) {
  std::string& caption = ButtonCaptions[static_cast<std::size_t>(tag)];
  caption = AskText(this, "Beschreibung ändern:", "Neue Beschreibung:", caption);
  for (int i = 1; i <= 10; ++i)
    btn[static_cast<std::size_t>(i)]->setText(QString::fromStdString(ButtonCaptions[static_cast<std::size_t>(i)]));
  SaveTerminalSettings();
}

void TMainForm::MainTerminalClick(int col, int row) {
  // Browsing the scroll-back is reading, not choosing.
  if (MainTerminal->Scrollback()) return;
  const int columns = MainTerminal->Buffer().Columns();
  std::vector<std::uint8_t> chars(static_cast<std::size_t>(columns)), attrs(chars.size());
  for (int c = 0; c < columns; ++c) {
    chars[static_cast<std::size_t>(c)] = MainTerminal->GetCharAt(c, row);
    attrs[static_cast<std::size_t>(c)] = MainTerminal->GetAttrAt(c, row);
  }
  const std::string key = MenuHotKey(chars, attrs, col + 1, row + 1 - MainTerminal->GetTopRow());
  if (!key.empty()) SendGuarded(key, false);
}

}  // namespace zc
