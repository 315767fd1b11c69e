// The installer's background window: a full-screen gradient with the
// medium's title, and a timer that opens the wizard shortly after start.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace zc::setup {

class TGradientFill;
class TInstForm;

class TSetupForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSetupForm(QWidget* parent = nullptr);

  void FormCreate();
  void SetTitle(const QString& title);
  void SetInstForm(TInstForm* form) { instForm_ = form; }
  // The wizard's modal run; then the window closes.
  void Timer1Timer();

  TGradientFill* GradientFill;
  QLabel* labSetupName1;
  QLabel* labSetupName2;
  QTimer* Timer1;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  TInstForm* instForm_ = nullptr;
};

// 64 colours from 9 bits per pixel, 1 at 4 or fewer, else 16.
int ColoursForDepth(int depth);

}  // namespace zc::setup
