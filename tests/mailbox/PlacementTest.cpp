// Each command-mode window opens where it was closed: its section keeps
// the frame's place, and the next window puts the frame (not the inside)
// back there, so it does not creep by the frame at each start.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <functional>
#include <memory>

#include "mailbox/ui/ListForm.h"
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

}  // namespace
}  // namespace zc
