// What the mailbox windows share: their button strip, and the rule that a
// command holding the line runs alone and closing during it asks first.
#pragma once

#include <QDialog>
#include <QPushButton>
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

// A window whose commands each hold the line until the mailbox answered.
class TLineCommandWindow : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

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
