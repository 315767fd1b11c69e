// A B+ download from the host simulator into a folder that already holds
// part of the file: the main window asks what to do, and what the user
// chose is what happens to the file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <fstream>

#include "app/ui/BPlusResumeForm.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "tests/mainwin/ProgramFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

class BPlusResumeThroughTheWindow : public test::ProgramFolders {
 protected:
  void SetUp() override {
    ProgramFolders::SetUp();
    if (HasFatalFailure()) return;
    data_ = test::RandomString(60000, 11);
    std::ofstream(root_ + "/src.bin", std::ios::binary) << data_;
  }
  void TearDown() override {
    TBPlusResume::SetAnswerHandler(nullptr);
    ProgramFolders::TearDown();
  }
  std::string Down(const std::string& name) const { return root_ + "/down/" + name; }

  std::string data_;
};

TEST_F(BPlusResumeThroughTheWindow, TheAnswerDecidesWhatBecomesOfTheFile) {
  const std::string part = data_.substr(0, 20000);
  struct Case {
    int choice;             // the button clicked in "B+ Resume"
    const char* hostSays;   // in the host's report, or "" for nothing to look for
    int hostExit;
    bool partKept;          // R.BIN still holds only the part
    bool renamedWhole;      // another file in the folder holds the whole file
  } cases[] = {
      {0, "resuming at 20000", 0, false, false},  // Resumed?
      {1, "", 0, true, true},                     // Renamed?
      {2, "", 0, false, false},                   // Overwritten?
      {3, "refused", 3, true, false},             // Skipped?
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    QDir(dir_.path() + "/down").removeRecursively();
    QDir().mkpath(dir_.path() + "/down");
    std::ofstream(Down("R.BIN"), std::ios::binary) << part;
    const std::string report = root_ + "/host-" + std::to_string(c.choice) + ".txt";
    test::ChildOptions o;
    o.pipeOut = true;
    o.errorFile = report;
    test::ChildProcess host({test::Tool("zc-bplushost"), "--download", root_ + "/src.bin", "--name",
                             "C:\\HOST\\R.BIN", "--seconds", "50"},
                            o);
    const std::string device = host.ReadLine();
    ASSERT_FALSE(device.empty());
    WriteIni(device);
    int asked = 0;
    std::string shown;
    TBPlusResume::SetAnswerHandler([&](TBPlusResume& form) {
      ++asked;
      shown = form.FileLabel->text().toStdString();
      form.ResumeChoice->button(c.choice)->click();
      return form.Action();
    });
    {
      TMainForm form;
      ASSERT_TRUE(form.FormCreate());
      ASSERT_TRUE(form.ComPort->Open());
      // The host's transfer starts inside the terminal session, asks, and ends.
      ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 30000)) << test::ReadFile(report);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return !form.CurrentSession().TransferRunning() && form.MainTerminal->Active(); }, 60000));
    }
    host.Wait(30000);  // it holds the line until the terminal has gone
    EXPECT_EQ(host.status(), c.hostExit) << test::ReadFile(report);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(shown.find("R.BIN"), std::string::npos) << shown;
    if (*c.hostSays) {
      EXPECT_NE(test::ReadFile(report).find(c.hostSays), std::string::npos) << test::ReadFile(report);
    }
    EXPECT_EQ(test::ReadFile(Down("R.BIN")), c.partKept ? part : data_);
    bool whole = false;
    for (const QString& name : QDir(dir_.path() + "/down").entryList(QDir::Files))
      if (name != "R.BIN" && test::ReadFile(Down(name.toStdString())) == data_) whole = true;
    EXPECT_EQ(whole, c.renamedWhole);
  }
}

// The host asks for a file by its name: it is sent from the upload folder.
TEST_F(BPlusResumeThroughTheWindow, AnUploadTheHostAsksForComesFromTheUploadFolder) {
  QDir().mkpath(dir_.path() + "/up");
  std::ofstream(root_ + "/up/UP.BIN", std::ios::binary) << data_;
  const std::string report = root_ + "/host-up.txt", saved = root_ + "/saved.bin";
  test::ChildOptions o;
  o.pipeOut = true;
  o.errorFile = report;
  test::ChildProcess host({test::Tool("zc-bplushost"), "--upload", "UP.BIN", "--save", saved, "--seconds", "50"}, o);
  const std::string device = host.ReadLine();
  ASSERT_FALSE(device.empty());
  WriteIni(device);
  std::ofstream(root_ + "/ZUBTERM.INI", std::ios::app) << "UploadDir=" << root_ << "/up\n";
  {
    TMainForm form;
    ASSERT_TRUE(form.FormCreate());
    ASSERT_TRUE(form.ComPort->Open());
    // The host writes the file when the transfer is complete, or reports why not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::ReadFile(saved) == data_ || !test::ReadFile(report).empty(); },
                                60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.CurrentSession().TransferRunning(); }, 60000));
  }
  host.Wait(30000);  // it holds the line until the terminal has gone
  EXPECT_EQ(host.status(), 0) << test::ReadFile(report);
  EXPECT_TRUE(test::ReadFile(saved) == data_) << "the host saved " << test::ReadFile(saved).size() << " bytes";
}

}  // namespace
}  // namespace zc
