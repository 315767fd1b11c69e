/*
 * Shows the dial settings in two number fields and a group of check boxes and writes them back on
 * OK. The table kBoxes drives both directions: the constructor creates one box per row from
 * DialAbortOptions, and Store gathers the same bits again. Cancelling leaves the settings as they
 * were, because only Store assigns them.
 */
#include "app/ui/DialerParametersForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

using namespace termcfg;

namespace {
// Each row binds a member pointer of the form to its object name, caption and option bit. A
// further abort result needs a row here; the constructor and Store then handle it without change.
const struct {
  QCheckBox* TDialerParametersForm::*box;
  const char* name;
  const char* caption;
  std::uint8_t bit;
} kBoxes[] = {
    {&TDialerParametersForm::AbortOnVoiceBox, "AbortOnVoiceBox", "Abbruch bei &Sprache (VOICE)", mdAbortOnVoice},
    {&TDialerParametersForm::AbortOnBusyBox, "AbortOnBusyBox", "Abbruch bei &Besetzt (BUSY)", mdAbortOnBusy},
    {&TDialerParametersForm::AbortOnNoCarrierBox, "AbortOnNoCarrierBox", "Abbruch bei &keinem Träger (NO CARRIER)",
     mdAbortOnNoCarrier},
    {&TDialerParametersForm::AbortOnNoDialtoneBox, "AbortOnNoDialtoneBox",
     "Abbruch bei keinem &Wählton (NO DIALTONE)", mdAbortOnNoDialtone},
    {&TDialerParametersForm::AbortOnErrorBox, "AbortOnErrorBox", "Abbruch bei &Fehler (ERROR)", mdAbortOnError},
};
}  // namespace

TDialerParametersForm::TDialerParametersForm(QWidget* parent) : TOptionsDialog(parent, "Anwahl Optionen", "anwahl.html") {
  auto* layout = new QVBoxLayout(this);
  auto* numbers = new QFormLayout;
  MaximumRetriesEdit = NewNumberEdit(this, "MaximumRetriesEdit", 5, DialRetries);
  TimeBetweenRetriesEdit = NewNumberEdit(this, "TimeBetweenRetriesEdit", 5, DialRetryWait);
  numbers->addRow("&Wahlwiederholungen:", MaximumRetriesEdit);
  numbers->addRow("&Pause zwischen den Versuchen (s):", TimeBetweenRetriesEdit);
  layout->addLayout(numbers);
  auto* group = new QGroupBox("Anwahl abbrechen", this);
  auto* boxes = new QVBoxLayout(group);
  for (const auto& b : kBoxes) {
    auto* box = new QCheckBox(QString::fromUtf8(b.caption), group);
    box->setObjectName(b.name);
    box->setChecked(DialAbortOptions & b.bit);
    boxes->addWidget(box);
    // Fills the field the row points to; Store reads the boxes through these same pointers, so a
    // row's field is set before it is used.
    this->*b.box = box;
  }
  layout->addWidget(group);
  AddButtons(layout);
}

// A field that holds no number, such as an empty one, leaves its setting at the old value, and the
// dialog still closes.
bool TDialerParametersForm::Store() {
  // Five characters at most: any number fits.
  if (auto n = EditNumber(MaximumRetriesEdit)) DialRetries = static_cast<std::int32_t>(*n);
  if (auto n = EditNumber(TimeBetweenRetriesEdit)) DialRetryWait = static_cast<std::int32_t>(*n);
  // Built up from zero, so that clearing a box also clears its bit.
  std::uint8_t options = 0;
  for (const auto& b : kBoxes)
    if ((this->*b.box)->isChecked()) options |= b.bit;
  DialAbortOptions = options;
  return true;
}

}  // namespace zc
