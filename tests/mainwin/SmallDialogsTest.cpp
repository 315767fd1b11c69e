// The B+ resume question and Qt's own buttons, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/ui/BPlusResumeForm.h"
#include "app/ui/QtGerman.h"
#include "transfer/ProtocolCodes.h"

namespace zc {
namespace {

// Runs the resume dialog once per choice and checks the write action it reports, then checks the
// captions Qt's standard buttons get from the German translation. The preset must give the same
// action as choice 0.
TEST(BPlusResume, EachChoiceItsWriteAction) {
  struct Case {
    int choice;  // -1: OK on the preset
    std::uint16_t action;
  } cases[] = {{-1, wfWriteResume}, {0, wfWriteResume}, {1, wfWriteRename}, {2, wfWriteAnyway}, {3, wfWriteFail}};
  for (const Case& c : cases) {
    TBPlusResume form("/home/ute/down/NEWS.ZIP");
    EXPECT_EQ(form.windowTitle(), "B+ Resume");
    EXPECT_EQ(form.FileLabel->text(), "/home/ute/down/NEWS.ZIP");
    if (c.choice >= 0) form.ResumeChoice->button(c.choice)->click();
    // exec() blocks in its own event loop, so the click on OK is queued beforehand and delivered
    // from inside that loop.
    QTimer::singleShot(0, &form, [&] { form.OkBtn->click(); });
    form.exec();
    EXPECT_EQ(form.Action(), c.action) << c.choice;
  }
  // A set handler answers Ask() in place of a user. It is shared by the whole class, hence the
  // reset below.
  TBPlusResume::SetAnswerHandler([](TBPlusResume& f) {
    EXPECT_EQ(f.FileLabel->text(), "A.BIN");
    return std::uint16_t{wfWriteFail};
  });
  EXPECT_EQ(TBPlusResume::Ask(nullptr, "A.BIN"), wfWriteFail);
  TBPlusResume::SetAnswerHandler(nullptr);
}

TEST(QtGerman, StandardButtonsSpeakGerman) {
  ASSERT_TRUE(InstallQtGerman()) << "qt6-translations-l10n missing (scripts/bootstrap installs it)";
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), "Abbrechen");
  EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().remove('&').toStdString(), "Öffnen");
}

}  // namespace
}  // namespace zc
