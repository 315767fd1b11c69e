/*
 * Shows the settings for name conflicts, partial files and holding the modem while saving, and
 * copies the widgets back into the same global settings in Store. Nothing changes before Store
 * runs, and Store has no input to refuse, so it returns true in each case.
 */
#include "app/ui/GeneralProtocolOptionsForm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

using namespace termcfg;

// The three choices stand for FAIL, RENAME and OVERWRITE (1..3); NONE and
// RESUME show as none of them and stay unless one is picked.
TGeneralProtocolOptionsForm::TGeneralProtocolOptionsForm(QWidget* parent)
    : TOptionsDialog(parent, "Allgemeine Protokolloptionen", "protokolle.html") {
  auto* layout = new QVBoxLayout(this);
  NamingConflictGroup = new TRadioGroup(this, "NamingConflictGroup", "Bei &Namenskonflikten",
                                        {"Übertragung Abbrechen", "Datei umbenennen", "Existierende Datei überschreiben"});
  // The buttons count from 0 and the setting from 1: a stored 2 selects button 1, "Datei
  // umbenennen". A stored 0 or 4 gives -1.
  NamingConflictGroup->SetItemIndex(OverwriteAction >= 1 && OverwriteAction <= 3 ? OverwriteAction - 1 : -1);
  SavePartialsBox = new QCheckBox("Abgebrochene Dateien speichern", this);
  SavePartialsBox->setObjectName("SavePartialsBox");
  SavePartialsBox->setChecked(SavePartials);
  RTSWhenWritingBox = new QCheckBox("Modem anhalten beim speichern", this);
  RTSWhenWritingBox->setObjectName("RTSWhenWritingBox");
  RTSWhenWritingBox->setChecked(RTSWhenWriting);
  layout->addWidget(NamingConflictGroup);
  layout->addWidget(SavePartialsBox);
  layout->addWidget(RTSWhenWritingBox);
  AddButtons(layout);
}

bool TGeneralProtocolOptionsForm::Store() {
  // Undoes the shift of the constructor, button 1 becoming 2 again. With -1 the old value is kept.
  if (const int i = NamingConflictGroup->ItemIndex(); i >= 0) OverwriteAction = static_cast<std::uint16_t>(i + 1);
  SavePartials = SavePartialsBox->isChecked();
  RTSWhenWriting = RTSWhenWritingBox->isChecked();
  return true;
}

}  // namespace zc
