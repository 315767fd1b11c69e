// Each command-mode window opens where it was closed: its section keeps
// the frame's place, and the next window puts the frame (not the inside)
// back there, so it does not creep by the frame at each start.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "mailbox/Progress.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/ProgressForm.h"
#include "mailbox/ui/ReadForm.h"
#include "mailbox/ui/UploadForm.h"
#include "mailbox/ui/WriteForm.h"
#include "platform/Folders.h"
#include "tests/support/Files.h"

namespace zc {
namespace {

TEST(WindowPlacement, EachWindowReopensWhereItWasClosed) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  } cases[] = {
      {"ListMsg", [] { return std::make_unique<TfrmTermList>(); }},
      {"ReadMsg", [] { return std::make_unique<TfrmTermRead>(); }},
      {"WriteMsg", [] { return std::make_unique<TfrmTermWrite>(); }},
      {"UplFile", [] { return std::make_unique<TfrmTermUpl>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("zc-placement");
    platform::SetSettingsFolderOverride(dir.path());
    const QRect where(70, 80, 600, 420);
    {
      auto first = c.make();
      first->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
      first->setGeometry(where);
      first->done(QDialog::Rejected);
    }
    for (int start = 0; start < 2; ++start) {
      auto next = c.make();
      next->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(next.get()));
      EXPECT_EQ(next->geometry(), where) << "start " << start;
      next->done(QDialog::Rejected);
    }
    platform::SetSettingsFolderOverride("");
  }
}

// The progress bar stands centred on the screen, but never over the main
// window's status bar (where it would hide the line's messages): then it
// goes below that window.
TEST(WindowPlacement, TheProgressBarLeavesTheStatusBarInSight) {
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  for (const bool barAtTheCentre : {false, true}) {
    SCOPED_TRACE(barAtTheCentre ? "status bar at the screen's centre" : "window at the top left");
    QMainWindow main;
    main.statusBar()->showMessage("COM2 38400 8N1");
    main.resize(400, 300);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const int barMiddle = main.statusBar()->geometry().center().y();
    main.move(barAtTheCentre ? avail.center() - QPoint(main.width() / 2, barMiddle) : avail.topLeft());
    TfrmProg prog(&main);
    ShowProgress(kDownloadProgressCaption);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prog));
    EXPECT_EQ(prog.windowTitle(), "Download-Handshake");
    const QRect bar(main.statusBar()->mapToGlobal(QPoint(0, 0)), main.statusBar()->size());
    const QRect p = prog.frameGeometry();
    EXPECT_FALSE(p.intersects(bar));
    EXPECT_TRUE(avail.contains(p));
    if (!barAtTheCentre) {
      EXPECT_LE(std::abs(p.center().x() - avail.center().x()), 1);
      EXPECT_LE(std::abs(p.center().y() - avail.center().y()), 1);
    } else {
      EXPECT_EQ(p.top(), main.frameGeometry().bottom() + 1);
    }
    HideProgress();
  }
}

}  // namespace
}  // namespace zc
