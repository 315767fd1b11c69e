// TfrmProg: the small tool window with one bar that the exchanges show
// while they wait. It draws the progress state of the core. Its owner is
// the main window.
#pragma once

#include <QWidget>

#include "mailbox/Progress.h"

class QProgressBar;

namespace zc {

class TfrmProg : public QWidget, public TProgressView {
  Q_OBJECT
 public:
  explicit TfrmProg(QWidget* parent = nullptr);
  ~TfrmProg() override;

  QProgressBar* pbarProg;

  void ProgressShown(const std::string& caption) override;
  void ProgressMoved(int position) override;
  void ProgressHidden() override;

 private:
  // Centred on the screen, but never over its owner's status bar.
  void Place();
};

extern TfrmProg* frmProg;

}  // namespace zc
