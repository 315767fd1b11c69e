// TGeneralProtocolOptionsForm "Allgemeine Protokolloptionen": what a
// download does with an existing file, partial files, RTS while writing.
#pragma once

#include "app/ui/DialogKit.h"

class QCheckBox;

namespace zc {

class TGeneralProtocolOptionsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TGeneralProtocolOptionsForm(QWidget* parent = nullptr);
  TRadioGroup* NamingConflictGroup;
  QCheckBox *SavePartialsBox, *RTSWhenWritingBox;

 protected:
  bool Store() override;
};

}  // namespace zc
