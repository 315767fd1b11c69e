/*
 * Offers four ways to treat an existing file and returns the matching write action code. Ask
 * builds the dialog, then either passes it to an installed handler or runs it modally and reads
 * Action.
 */
#include "app/ui/BPlusResumeForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "connection/ui/HelpTopic.h"

#include "transfer/ProtocolCodes.h"

namespace zc {

namespace {
// Shared by all dialogs and kept until replaced; setting an empty function brings the real dialog
// back.
std::function<std::uint16_t(TBPlusResume&)> gAnswer;
// Indexed by button id, so the order must match texts in the constructor.
constexpr std::uint16_t kActions[] = {wfWriteResume, wfWriteRename, wfWriteAnyway, wfWriteFail};
}  // namespace

TBPlusResume::TBPlusResume(const std::string& fileName, QWidget* parent) : QDialog(parent) {
  setObjectName("BPlusResume");
  setWindowTitle("B+ Resume");
  setProperty(kHelpPageProperty, "b-plus-resume.html");
  auto* layout = new QVBoxLayout(this);
  auto* incoming = new QHBoxLayout;
  incoming->addWidget(new QLabel("Eingehende Datei:", this));
  FileLabel = new QLabel(QString::fromStdString(fileName), this);
  FileLabel->setObjectName("FileLabel");
  FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  incoming->addWidget(FileLabel, 1);
  layout->addLayout(incoming);
  layout->addWidget(new QLabel("Datei existiert: Was soll nun geschehen?", this));
  auto* box = new QGroupBox(this);
  auto* grid = new QGridLayout(box);
  ResumeChoice = new QButtonGroup(this);
  const char* const texts[] = {"Resumed?", "Renamed?", "Overwritten?", "Skipped?"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(texts[i], box);
    // Ids run down the columns: 0 and 1 on the left, 2 and 3 on the right.
    ResumeChoice->addButton(b, i);
    grid->addWidget(b, i % 2, i / 2);
  }
  ResumeChoice->button(0)->setChecked(true);
  layout->addWidget(box);
  OkBtn = new QPushButton("OK", this);
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addStretch();
  layout->addLayout(buttons);
}

std::uint16_t TBPlusResume::Action() const {
  const int i = ResumeChoice->checkedId();
  // checkedId is -1 when no button is checked, which would index outside kActions.
  return i >= 0 && i < 4 ? kActions[i] : std::uint16_t{wfWriteResume};
}

std::uint16_t TBPlusResume::Ask(QWidget* parent, const std::string& fileName) {
  TBPlusResume form(fileName, parent);
  if (gAnswer) return gAnswer(form);
  // The result of exec is not used: closing the dialog with Esc also returns the checked choice,
  // at first the resume entry.
  form.exec();
  return form.Action();
}

void TBPlusResume::SetAnswerHandler(std::function<std::uint16_t(TBPlusResume&)> handler) {
  gAnswer = std::move(handler);
}

}  // namespace zc
