// The ASCII engine through the protocol component on an in-memory line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Messages.h"
#include "transfer/ascii/AsciiEngine.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ZcProtocol.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using namespace zc;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Runs sends and receives without real waiting: the tests pump the in-memory line and move its
// time to the next timer by hand. The finish event comes as a message, possibly after Running()
// has turned false, so Send and Receive pump until finish_ has an entry. A test that does several
// transfers must clear finish_ in between, or that wait ends at once on the old entry.
class Ascii : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep tests that run side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zc-ascii-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    line_ = std::make_shared<MemoryLine>();
    p_.SetLine(line_, 38400);
    p_.SetProtocolType(ptAscii);
    p_.OnProtocolFinish = [this](TZcCustomProtocol&, int code) { finish_.push_back(code); };
    p_.OnProtocolLog = [this](TZcCustomProtocol&, std::uint16_t log) { logs_.push_back(log); };
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const std::string& name, const std::string& data) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  static std::string Read(const std::string& path) { return zc::test::ReadFile(path); }
  // Sends a file and returns what went on the line.
  std::string Send(const std::string& data) {
    std::string path = File("up.txt", data);
    // The handler keeps its own done flag: the first call gives the path, later ones an empty
    // name, so one file is sent.
    p_.OnProtocolNextFile = [path, done = false](TZcCustomProtocol&, std::string& name) mutable {
      name = done ? "" : path;
      done = true;
    };
    p_.StartTransmit();
    std::string sent;
    // The output is collected on each turn, starting with what StartTransmit wrote itself. The
    // limit of 1000 turns keeps an engine that never ends from hanging the test here.
    for (int i = 0; i < 1000 && p_.Running(); ++i) {
      line_->Pump();
      sent += Text(line_->TakeOutput());
      if (p_.Running()) line_->AdvanceToNextTimer();
    }
    zc::test::PumpUntil([this] { return !finish_.empty(); });
    return sent;
  }
  // Receives what is fed in pieces; ends by the end time-out unless a ^Z ends it.
  std::string Receive(const std::vector<std::string>& pieces) {
    std::string path = (dir_ / "down.txt").string();
    // Removes the result of an earlier Receive in the same test, unless the test wants to meet an
    // existing file.
    if (!keepFile_) fs::remove(path);
    p_.SetFileName(path);
    p_.StartReceive();
    // Pumping after each piece makes the engine see them as separate arrivals, so state carried
    // across a piece's edge is tested too.
    for (const auto& piece : pieces) {
      line_->Feed(Bytes(piece));
      line_->Pump();
    }
    for (int i = 0; i < 1000 && p_.Running(); ++i) {
      line_->AdvanceToNextTimer();
      line_->Pump();
    }
    zc::test::PumpUntil([this] { return !finish_.empty(); });
    return Read(path);
  }
  fs::path dir_;
  std::shared_ptr<MemoryLine> line_;
  TZcProtocol p_;
  std::vector<int> finish_;
  std::vector<std::uint16_t> logs_;
  bool keepFile_ = false;
};

// Each row sets both translations and compares the line with the file. In the third row both CRs
// go and the LF stays: A CR B CR LF becomes AB LF. In the last, the LF added after the CR survives
// although LFs from the file are stripped.
TEST_F(Ascii, SendTranslations) {
  struct Case {
    std::uint16_t cr, lf;
    const char* file;
    const char* line;
  } cases[] = {
      {aetNone, aetAddCRBefore, "AB\nC", "AB\r\nC"},
      {aetAddCRBefore, aetAddLFAfter, "A\rB\nC", "A\rB\nC"},  // no effect in these places
      {aetStrip, aetNone, "A\rB\r\n", "AB\n"},
      {aetAddLFAfter, aetStrip, "A\rB\n", "A\r\nB"},
  };
  for (const auto& c : cases) {
    finish_.clear();
    p_.SetAsciiCRTranslation(c.cr);
    p_.SetAsciiLFTranslation(c.lf);
    EXPECT_EQ(Send(c.file), c.line) << c.file;
    EXPECT_EQ(finish_, std::vector<int>{0});
  }
  // The counts follow what went out.
  p_.SetAsciiCRTranslation(aetNone);
  p_.SetAsciiLFTranslation(aetAddCRBefore);
  finish_.clear();
  Send("AB\nC");
  // Four bytes in the file, five on the line, because a CR was added before the LF.
  EXPECT_EQ(p_.Data().BytesTransferred, 5u);
  EXPECT_EQ(p_.ProtocolStatus(), psEndFile);
  EXPECT_EQ(logs_.back(), lfTransmitOk);
}

TEST_F(Ascii, SendCtrlZ) {
  // 173 bytes with the ^Z at the 72nd. Without suppression just that byte is missing and 172 go
  // out; with it the send stops after the first 71.
  std::string file = std::string(70, 'a') + "x\x1Ay" + std::string(100, 'b');
  EXPECT_EQ(Send(file), std::string(70, 'a') + "xy" + std::string(100, 'b')) << "dropped, the rest goes";
  finish_.clear();
  p_.SetAsciiSuppressCtrlZ(true);
  EXPECT_EQ(Send(file), std::string(70, 'a') + "x") << "the file ends at its ^Z";
  EXPECT_EQ(finish_, std::vector<int>{0});
}

TEST_F(Ascii, EmptyFileAndNoFile) {
  EXPECT_EQ(Send(""), "");
  EXPECT_EQ(finish_, std::vector<int>{0});
  finish_.clear();
  p_.OnProtocolNextFile = [](TZcCustomProtocol&, std::string& name) { name.clear(); };
  p_.StartTransmit();
  EXPECT_FALSE(p_.Running()) << "no name: the transfer ends at once";
  zc::test::PumpUntil([this] { return !finish_.empty(); });
  // Only the number of finish events is fixed here, not the code they carry.
  EXPECT_EQ(finish_.size(), 1u);
}

TEST_F(Ascii, ShortPausesInTheCallLongOnesOnATimer) {
  p_.SetAsciiCharDelay(20);
  std::string path = File("up.txt", std::string(30, 'z'));
  // This handler gives the same name each time and would never end a batch; the test relies on the
  // cancel below.
  p_.OnProtocolNextFile = [path](TZcCustomProtocol&, std::string& name) { name = path; };
  p_.StartTransmit();
  // 12 pauses of 20 ms fit below 250 ms; the 13th becomes a one-tick timer.
  EXPECT_EQ(line_->TakeOutput().size(), 13u);
  p_.CancelProtocol();
  zc::test::PumpUntil([this] { return !finish_.empty(); });
  EXPECT_EQ(finish_, std::vector<int>{ecCancelRequested});
  EXPECT_EQ(logs_.back(), lfTransmitFail) << "a cancelled send is no success";
  // A tick is 55 ms and a part of one counts as a whole: 300 / 55 is 5.45 and gives 6, and 56 ms
  // already needs 2.
  EXPECT_EQ(AsciiMsToTicks(300), 6);
  EXPECT_EQ(AsciiMsToTicks(55), 1);
  EXPECT_EQ(AsciiMsToTicks(56), 2);
}

TEST_F(Ascii, ReceiveEndsAtCtrlZ) {
  // The ^Z itself is written to the file and ends the transfer; the XYZ behind it is not.
  EXPECT_EQ(Receive({"HELLO\x1AXYZ"}), "HELLO\x1A");
  EXPECT_EQ(finish_, std::vector<int>{0});
  EXPECT_EQ(logs_.back(), lfReceiveOk);
  finish_.clear();
  // A ^Z as the 60th byte of a block.
  EXPECT_EQ(Receive({std::string(59, 'q') + "\x1A" + "after"}), std::string(59, 'q') + "\x1A");
}

TEST_F(Ascii, ReceiveSuppressingCtrlZWaitsForTheTimeOut) {
  p_.SetAsciiSuppressCtrlZ(true);
  // The ^Z is left out but no longer ends anything, so the second piece is still appended, and the
  // end time-out finishes with success.
  EXPECT_EQ(Receive({"HELLO\x1A", "XYZ"}), "HELLOXYZ");
  EXPECT_EQ(finish_, std::vector<int>{0});
}

TEST_F(Ascii, ReceiveTranslations) {
  p_.SetAsciiLFTranslation(aetStrip);
  EXPECT_EQ(Receive({"a\r\nb\n"}), "a\rb");
  finish_.clear();
  p_.SetAsciiLFTranslation(aetNone);
  p_.SetAsciiCRTranslation(aetAddLFAfter);
  EXPECT_EQ(Receive({"a\rb"}), "a\r\nb");
}

TEST_F(Ascii, ReceiveOfNothingLeavesAnEmptyFile) {
  EXPECT_EQ(Receive({}), "");
  EXPECT_TRUE(fs::exists(dir_ / "down.txt"));
  EXPECT_EQ(finish_, std::vector<int>{0});
}

TEST_F(Ascii, ReceiveLongDataInBlocks) {
  std::string data;
  // The running alphabet shifts when bytes are lost or doubled, so such an error shows in the
  // comparison even if the length should agree.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('A' + i % 26);
  EXPECT_EQ(Receive({data.substr(0, 1234), data.substr(1234)}), data);
}

TEST_F(Ascii, ARefusedOrUnwritableFileIsNotLoggedAsReceived) {
  p_.OnProtocolAccept = [](TZcCustomProtocol&, bool& accept, std::string&) { accept = false; };
  Receive({"x"});
  EXPECT_EQ(finish_, std::vector<int>{ecFileRejected});
  EXPECT_EQ(logs_.back(), lfReceiveSkip);
  // The refusal is lifted so that the second half fails for its own reason: the file already
  // exists and the write-fail action is wfWriteFail. Its old text must survive.
  p_.OnProtocolAccept = nullptr;
  finish_.clear();
  File("down.txt", "old");
  keepFile_ = true;
  p_.SetWriteFailAction(wfWriteFail);
  Receive({"x"});
  EXPECT_EQ(finish_, std::vector<int>{ecCantWriteFile});
  EXPECT_EQ(logs_.back(), lfReceiveFail);
  EXPECT_EQ(Read((dir_ / "down.txt").string()), "old");
}

TEST_F(Ascii, SettersBelongToTheAsciiEngine) {
  TProtocolData& d = p_.Data();
  p_.SetProtocolType(ptNoProtocol);
  // The engine's setter refuses while another protocol is chosen. The component's setter works at
  // any time, and its value reaches the engine when ASCII is selected: 300 ms, or 6 ticks.
  EXPECT_EQ(AsciiSetDelays(d, 1, 2), ecBadProtocolFunction);
  p_.SetAsciiLineDelay(300);  // kept by the component meanwhile
  p_.SetProtocolType(ptAscii);
  EXPECT_EQ(d.EngineAs<TAsciiData>().LineDelay, 300);
  EXPECT_EQ(d.EngineAs<TAsciiData>().LineDelayTicks, 6);
}

}  // namespace
