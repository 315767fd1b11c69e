// TBPlusResume "B+ Resume": asks what to do with an incoming B+ file that
// already exists here.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace zc {

class TBPlusResume : public QDialog {
  Q_OBJECT
 public:
  explicit TBPlusResume(const std::string& fileName, QWidget* parent = nullptr);

  // The write action of the checked choice (wfWriteResume when none is).
  std::uint16_t Action() const;

  QLabel* FileLabel;
  QButtonGroup* ResumeChoice;  // Resumed?, Renamed?, Overwritten?, Skipped?
  QPushButton* OkBtn;

  // Shows the dialog modally for fileName; the chosen write action.
  static std::uint16_t Ask(QWidget* parent, const std::string& fileName);
  // Tests: answers in place of the dialog, given the dialog as it was filled.
  static void SetAnswerHandler(std::function<std::uint16_t(TBPlusResume&)> handler);
};

}  // namespace zc
