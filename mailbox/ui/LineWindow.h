// What the mailbox windows share: their place on the screen, the timer that
// closes them on an abort, their button strip, and the rule that a command
// holding the line runs alone and closing during it asks first.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <type_traits>

class QCloseEvent;

namespace zc {

// A button of a window's strip. No auto-default, so Return stays the
// window's own key; with keys the window filters the button's keys too.
template <class Form>
QPushButton* StripButton(Form* form, QWidget* parent, const char* name, const char* text,
                         std::type_identity_t<void (Form::*)()> click, bool keys = true) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  if (click) QObject::connect(b, &QPushButton::clicked, form, [form, click] { (form->*click)(); });
  if (keys) b->installEventFilter(form);
  return b;
}

// Asks whether to close while the mailbox is still being talked to; true
// for Yes.
bool AskCloseWhileBusy(QWidget* parent);

// A mailbox window: placed from its section of the settings file when
// created and stored there when it closes; Timer1 (started and stopped by
// the window's mode) closes it once the mode was aborted.
class TMailboxWindow : public QDialog {
  Q_OBJECT
 public:
  // section names the window's settings; abortCheckMs is Timer1's interval.
  TMailboxWindow(QWidget* parent, const char* section, int abortCheckMs);

  QTimer Timer1;

 protected:
  // Sizes and moves the window as its section says; the design size when
  // the section has none.
  void LoadPlacement(int designWidth, int designHeight);
  // What the window stores besides its placement, written after it.
  virtual void SaveSettings() {}
  void done(int r) override;
  // Whether the line or the user ended the command mode.
  static bool Aborted();

 private:
  const char* section_;
};

// A window whose commands each hold the line until the mailbox answered.
class TLineCommandWindow : public TMailboxWindow {
  Q_OBJECT
 public:
  using TMailboxWindow::TMailboxWindow;

 protected:
  // The window's own flag, set while a command runs.
  virtual bool& BusyFlag() = 0;
  // Runs command with the flag set; ignored while one runs.
  void Busy(const std::function<void()>& command);
  bool MayClose();
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
};

}  // namespace zc
