/*
 * Offers the serial ports that can really be opened as radio buttons and returns the pick as a
 * "COMn" string. The constructor probes the listed ports one after the other, so the choices are
 * settled before the dialog shows. Choose ties it together: it asks the handler in gChooser if one
 * is set, otherwise it runs the form and reads SelectedPort after OK. An empty string stands for
 * no choice.
 */
#include "app/ui/ComSelectForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "connection/ZcComPort.h"

namespace zc {

namespace {
std::function<std::string(const std::string&)> gChooser;

// For example, ComNumber 3 with Path /dev/ttyS2, no Description and Access Busy gives "COM3 –
// /dev/ttyS2 [belegt]".
std::string ButtonText(const TComEntry& e) {
  std::string text = "COM" + std::to_string(e.ComNumber) + " – " + e.Path;
  if (!e.Description.empty()) text += " (" + e.Description + ")";
  if (e.Access == TPortAccess::Busy) text += " [belegt]";
  if (e.Access == TPortAccess::Denied) text += " [keine Berechtigung]";
  return text;
}
}  // namespace

TComSelectForm::TComSelectForm(const std::string& reason, QWidget* parent, const std::vector<TComEntry>& entries)
    : QDialog(parent) {
  setWindowTitle("Ungültige Schnittstelle");
  auto* layout = new QVBoxLayout(this);
  // With the cause known, the head names no other: a port the user may not
  // open or that another program holds does exist.
  HeadLabel = new QLabel(reason.empty() ? "Die eingestellte serielle Schnittstelle existiert nicht!"
                                        : "Die eingestellte serielle Schnittstelle lässt sich nicht öffnen:",
                         this);
  HeadLabel->setObjectName("HeadLabel");
  layout->addWidget(HeadLabel);
  ReasonLabel = new QLabel(QString::fromStdString(reason), this);
  ReasonLabel->setObjectName("ReasonLabel");
  ReasonLabel->setWordWrap(true);
  ReasonLabel->setVisible(!reason.empty());
  layout->addWidget(ReasonLabel);
  layout->addWidget(new QLabel("Bitte wählen Sie eine andere Schnittstelle:", this));
  auto* group = new QGroupBox("Schnittstellen:", this);
  auto* list = new QVBoxLayout(group);
  bool checked = false;
  for (const TComEntry& e : entries) {
    auto* b = new QRadioButton(QString::fromStdString(ButtonText(e)), group);
    b->setObjectName(QString("Com%1Btn").arg(e.ComNumber));
    // The denied state is tested first, so such a port is never opened here. For the others the
    // probe decides, not the listed state: a port marked [belegt] is still tried.
    const bool available = e.Access != TPortAccess::Denied && PortAvailable(e.ComNumber);
    b->setEnabled(available);
    // Only the first port that opens is preselected; checked also records for the code below that
    // there is one at all.
    if (available && !checked) {
      b->setChecked(true);
      checked = true;
    }
    list->addWidget(b);
    ComBtn.push_back({e.ComNumber, b});
  }
  if (!checked) {
    auto* none = new QLabel("Keine serielle Schnittstelle lässt sich öffnen.", group);
    none->setObjectName("NoPortLabel");
    list->addWidget(none);
  }
  layout->addWidget(group);
  // What to do about a port the user may not open, unless the reason said it.
  std::string denied;
  for (const TComEntry& e : entries) {
    if (e.Access != TPortAccess::Denied) continue;
    const std::string text = PortAccessText(e.ComNumber, e.Path, e.Access);
    // If two ports are denied and reason already equals the text of the first, only the second
    // one's text appears here.
    if (text != reason) denied += (denied.empty() ? "" : "\n") + text;
  }
  DeniedLabel = new QLabel(QString::fromStdString(denied), this);
  DeniedLabel->setObjectName("DeniedLabel");
  DeniedLabel->setWordWrap(true);
  DeniedLabel->setVisible(!denied.empty());
  layout->addWidget(DeniedLabel);
  auto* buttons = new QHBoxLayout;
  OkBtn = new QPushButton("OK", this);
  AbortBtn = new QPushButton("Abbruch", this);
  // Without a port that opens, OK would only bring the chooser back.
  OkBtn->setEnabled(checked);
  OkBtn->setDefault(checked);
  AbortBtn->setDefault(!checked);
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(AbortBtn);
  layout->addLayout(buttons);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(AbortBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Any exception while opening or closing counts as not available, so none of them reaches the
// constructor's loop. The probe is local and is gone on return.
bool TComSelectForm::PortAvailable(int n) {
  try {
    TZcComPort probe;
    probe.SetComNumber(static_cast<std::uint16_t>(n));
    probe.SetOpen(true);
    probe.SetOpen(false);
    return true;
  } catch (...) {
    return false;
  }
}

std::string TComSelectForm::SelectedPort() const {
  for (const TChoice& c : ComBtn)
    if (c.Button->isChecked() && c.Button->isEnabled()) return "COM" + std::to_string(c.ComNumber);
  return {};
}

// An empty handler must become an empty gChooser. Wrapped in the lambda it would look set, and
// Choose would then call an empty function, which throws.
void TComSelectForm::SetChooserHandler(std::function<std::string()> handler) {
  if (handler)
    gChooser = [h = std::move(handler)](const std::string&) { return h(); };
  else
    gChooser = nullptr;
}

void TComSelectForm::SetChooserHandler(std::function<std::string(const std::string&)> handler) {
  gChooser = std::move(handler);
}

// Both other overloads accept a plain nullptr, so without this one such a call would be ambiguous.
void TComSelectForm::SetChooserHandler(std::nullptr_t) { gChooser = nullptr; }

// With a handler set the form is never constructed, so no port is listed or probed.
std::string TComSelectForm::Choose(QWidget* parent, const std::string& reason) {
  if (gChooser) return gChooser(reason);
  TComSelectForm form(reason, parent);
  return form.exec() == QDialog::Accepted ? form.SelectedPort() : std::string();
}

}  // namespace zc
