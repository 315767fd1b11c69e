/*
 * Builds a modal Qt box from the requested button set and maps the clicked button back to a
 * TMsgResult. An installed handler is asked first, and then no box is created. ShowException takes
 * the same path, and RunGuarded feeds it with what a form's handler throws, so one handler sees
 * both questions and errors.
 */
#include "connection/ui/MessageBox.h"

#include <QApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

namespace zc {

namespace {

std::function<TMsgResult(const TMessageBoxRequest&)> gHandler;
std::function<void()> gBeep;

QMessageBox::Icon QtIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TMsgResult ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, TMsgIcon icon,
                          TMsgButtons buttons) {
  // The answer is returned unchecked, even if the button set does not offer it; the parent is not
  // passed on.
  if (gHandler) return gHandler({text, caption, icon, buttons});
  QMessageBox box(QtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton,
                  parent);
  QPushButton* ok = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  if (buttons == TMsgButtons::Ok || buttons == TMsgButtons::OkCancel) ok = box.addButton("OK", QMessageBox::AcceptRole);
  if (buttons == TMsgButtons::YesNo || buttons == TMsgButtons::YesNoCancel) {
    yes = box.addButton("Ja", QMessageBox::YesRole);
    no = box.addButton("Nein", QMessageBox::NoRole);
  }
  if (buttons == TMsgButtons::OkCancel || buttons == TMsgButtons::YesNoCancel)
    cancel = box.addButton("Abbrechen", QMessageBox::RejectRole);
  // Return takes OK where there is one, else Ja: for YesNoCancel ok is still null here, so yes is
  // used.
  box.setDefaultButton(ok ? ok : yes);
  // Room around the icon and the text: the style's own margins leave them on the edge.
  if (QLayout* l = box.layout()) l->setContentsMargins(16, 16, 16, 10);
  // Escape and closing the window count as Abbrechen, or as Nein when there is no Abbrechen. A box
  // with OK alone needs no call, since Qt takes a single button as the escape button.
  if (cancel) box.setEscapeButton(cancel);
  else if (no) box.setEscapeButton(no);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == yes) return TMsgResult::Yes;
  if (clicked == no) return TMsgResult::No;
  if (clicked == ok) return TMsgResult::Ok;
  // A click on Abbrechen matches none of the tests above and ends here as Cancel.
  return cancel ? TMsgResult::Cancel : (no ? TMsgResult::No : TMsgResult::Ok);
}

void ShowException(QWidget* parent, const std::exception& e) {
  ShowMessageBox(parent, e.what(), QApplication::applicationName().toStdString(), TMsgIcon::Error, TMsgButtons::Ok);
}

// Only exceptions derived from std::exception stop here; others pass on to the caller. After the
// box is closed the caller goes on as if the handler had returned.
void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(parent, e);
  }
}

void MessageBeep() {
  if (gBeep)
    gBeep();
  else
    QApplication::beep();
}

void SetMessageBoxHandler(std::function<TMsgResult(const TMessageBoxRequest&)> handler) { gHandler = std::move(handler); }
void SetBeepHandler(std::function<void()> handler) { gBeep = std::move(handler); }

}  // namespace zc
