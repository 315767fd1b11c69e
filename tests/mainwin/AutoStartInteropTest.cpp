// The mailbox starts a Zmodem download by itself: lrzsz's sz on the far
// end of a pty sends "rz" CR, ZubTerm's main window starts receiving into
// the download folder, the RXD lamp shows the data, and the terminal has the
// line again afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "app/Settings.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/ui/ZcStatLt.h"
#include "platform/Messages.h"
#include "tests/mainwin/ProgramFolders.h"
#include "tests/mainwin/TerminalScreen.h"
#include "tests/support/ChildProcess.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

class AutoStart : public test::ProgramFolders {};

// The main window's Zmodem has no finish wait: the download must end as soon
// as the file is in, whether or not sz's "OO" arrives.
TEST_F(AutoStart, SzStartsAZmodemDownloadIntoTheDownloadFolder) {
  QDir().mkpath(dir_.path() + "/up");

  // Two ptys joined by socat: ZubTerm on one, sz on the other, each with a tty of its own.
  const std::string a = root_ + "/ttyA", b = root_ + "/ttyB";
  test::ChildProcess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  ASSERT_TRUE(socat.started());
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(a)) && QFile::exists(QString::fromStdString(b)); }, 10000));
  WriteIni(a);
  std::string payload;
  for (unsigned i = 0; i < 1000000; ++i) payload += static_cast<char>((i * 7919) >> 3);
  std::ofstream(root_ + "/up/mailbox.zip", std::ios::binary) << payload;

  {
    TMainForm form;
    ASSERT_TRUE(form.FormCreate());
    ASSERT_TRUE(form.ComPort->Open());
    ASSERT_NE(form.FZmodemTrigger, 0);

    // The RXD lamp, out again since "rz" CR, lights from the file's data.
    TZcCustomStatusLight* rxd = form.StatusLights->Lights().RXDLight;
    ASSERT_NE(rxd, nullptr);
    bool litWithData = false;
    const auto look = form.ComPort->HookTriggerAvail(
        [&](TZcCustomComPort*, std::uint16_t) {
          litWithData |= form.Protocol->Running() && form.Protocol->BytesTransferred() > 0 && rxd->Lit();
        },
        false);

    const int far = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0);
    test::ChildOptions o;
    o.stdioFd = far;
    o.cwd = root_ + "/up";
    test::ChildProcess sz({"sz", "-q", "mailbox.zip"}, o);
    const QString got = dir_.path() + "/down/mailbox.zip";
    bool done = QTest::qWaitFor(
        [&] { return QFile(got).size() == static_cast<qint64>(payload.size()) && !form.Protocol->Running(); },
        30000);
    if (!done)
      ADD_FAILURE() << "size " << QFile(got).size() << " running " << form.Protocol->Running() << " status "
                    << form.Protocol->ProtocolStatus();
    const int status = sz.Wait(done ? test::kWaitMs : 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(status, 0);
    QFile f(got);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == QByteArray::fromStdString(payload));
    // The line is the terminal's again, with the auto-start armed anew.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.MainTerminal->Active(); }, 10000));
    EXPECT_NE(form.FZmodemTrigger, 0);
    EXPECT_EQ(form.ComPort->DataBits(), 8);
    EXPECT_TRUE(litWithData);
    form.ComPort->Unhook(look);
    // What the mailbox sends next is the terminal's.
    const std::string next = "\r\nDownload fertig, weiter im Menue";
    ASSERT_EQ(write(far, next.data(), next.size()), static_cast<ssize_t>(next.size()));
    std::string screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          screen = test::ScreenText(form.MainTerminal);
          return screen.find("Download fertig, weiter im Menue") != std::string::npos;
        },
        10000))
        << screen;
    close(far);
  }
  socat.Stop();
}

// What a download could not do is said once it has ended, in German, and
// stands in the history: a file that is there already (the same download
// twice) is skipped; a folder nobody may write into (/sys, root included)
// cancels the transfer.
TEST_F(AutoStart, ASkippedOrUnwritableFileIsSaidAndLogged) {
  struct Case {
    const char* what;
    bool sameFileThere;
    std::string folder;
    const char* said;
  } cases[] = {
      {"the same file again", true, root_ + "/down", "ist schon im Download-Verzeichnis"},
      {"a folder that cannot be written", false, "/sys", "lässt sich nicht schreiben (kein Schreibrecht"},
  };
  QDir().mkpath(dir_.path() + "/up");
  const std::string payload = std::string(20000, 'x');
  std::ofstream(root_ + "/up/brief.txt", std::ios::binary) << payload;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = root_ + "/ttyA", b = root_ + "/ttyB";
    QFile::remove(QString::fromStdString(a));
    QFile::remove(QString::fromStdString(b));
    test::ChildProcess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(QString::fromStdString(a)) && QFile::exists(QString::fromStdString(b)); }, 10000));
    std::ofstream(root_ + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << a << "\n[Port]\nComPort=COM2\n"
                                          << "[Directories]\nDownloadDir=" << c.folder << "\n";
    if (c.sameFileThere) {
      ASSERT_TRUE(QFile::copy(QString::fromStdString(root_ + "/up/brief.txt"),
                              QString::fromStdString(c.folder + "/brief.txt")));
      QFile there(QString::fromStdString(c.folder + "/brief.txt"));
      ASSERT_TRUE(there.open(QIODevice::ReadWrite));
      ASSERT_TRUE(there.setFileTime(QFileInfo(QString::fromStdString(root_ + "/up/brief.txt")).lastModified(),
                                    QFileDevice::FileModificationTime));
    }
    boxes_.clear();
    {
      TMainForm form;
      ASSERT_TRUE(form.FormCreate());
      QFile::remove(QString::fromStdString(termcfg::HistoryPath));
      const int far = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(far, 0);
      test::ChildOptions o;
      o.stdioFd = far;
      o.cwd = root_ + "/up";
      test::ChildProcess sz({"sz", "-q", "brief.txt"}, o);
      const auto said = [&] {
        for (const std::string& box : boxes_)
          if (box.find(c.said) != std::string::npos) return true;
        return false;
      };
      EXPECT_TRUE(QTest::qWaitFor([&] { return said() && !form.Protocol->Running(); }, 30000))
          << (boxes_.empty() ? std::string("no box") : boxes_.back());
      EXPECT_TRUE(QTest::qWaitFor([&] { return form.MainTerminal->Active(); }, 10000));
      std::ifstream in(termcfg::HistoryPath);
      std::string history((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(history.rfind("L  20000 ", 0), 0u) << history;
      EXPECT_NE(history.find(c.folder + "/brief.txt -1"), std::string::npos) << history;
      sz.Wait(test::kWaitMs);
      close(far);
    }
    socat.Stop();
  }
}

}  // namespace
}  // namespace zc
