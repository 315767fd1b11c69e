// Something that is not a plain file under the incoming name in the download
// folder (a FIFO, a folder, a link, a socket, a device), with "overwrite" as
// the naming-conflict action: every protocol that receives refuses it
// without blocking, and nothing is written anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/Messages.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryLine.h"
#include "transfer/bplus/BPlusPackets.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ZcProtocol.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace fs = std::filesystem;
using namespace zc;

namespace {

constexpr char kName[] = "incoming.bin";

enum class Odd { Fifo, FifoWithReader, Folder, LinkToFile, Socket, Device };

const char* OddName(Odd o) {
  switch (o) {
    case Odd::Fifo: return "FIFO";
    case Odd::FifoWithReader: return "FIFO with a reader";
    case Odd::Folder: return "folder";
    case Odd::LinkToFile: return "link to a file";
    case Odd::Socket: return "socket";
    case Odd::Device: return "device";
  }
  return "?";
}

// A download folder with the odd thing under kName, and a file outside it
// that a link points at.
class OddTarget {
 public:
  OddTarget(const fs::path& root, Odd odd) : odd_(odd), dir_(root / "dl"), outside_(root / "outside.txt") {
    fs::create_directories(dir_);
    test::WriteFile(outside_.string(), "keep");
    const fs::path at = Path();
    switch (odd) {
      case Odd::Fifo:
      case Odd::FifoWithReader:
        ok_ = ::mkfifo(at.c_str(), 0600) == 0;
        if (ok_ && odd == Odd::FifoWithReader) {
          reader_ = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          ok_ = reader_ >= 0;
        }
        break;
      case Odd::Folder: ok_ = fs::create_directory(at); break;
      case Odd::LinkToFile: ok_ = ::symlink(outside_.c_str(), at.c_str()) == 0; break;
      case Odd::Socket: {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        ok_ = socket_ >= 0 && at.string().size() < sizeof a.sun_path;
        if (ok_) {
          std::snprintf(a.sun_path, sizeof a.sun_path, "%s", at.c_str());
          ok_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(socket_, 1) == 0;
        }
        break;
      }
      case Odd::Device: ok_ = ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; break;  // the null device
    }
  }
  ~OddTarget() {
    if (reader_ >= 0) ::close(reader_);
    if (socket_ >= 0) ::close(socket_);
  }
  bool Made() const { return ok_; }  // a device node needs the right to make one
  fs::path Dir() const { return dir_; }
  fs::path Path() const { return dir_ / kName; }

  // The odd thing is as it was, nothing reached it, and nothing else
  // appeared in the folder or outside it.
  void ExpectUntouched() const {
    struct stat st{};
    ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
    switch (odd_) {
      case Odd::Fifo:
      case Odd::FifoWithReader: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
      case Odd::Folder: EXPECT_TRUE(S_ISDIR(st.st_mode)); EXPECT_TRUE(fs::is_empty(Path())); break;
      case Odd::LinkToFile: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
      case Odd::Socket: EXPECT_TRUE(S_ISSOCK(st.st_mode)); break;
      case Odd::Device: EXPECT_TRUE(S_ISCHR(st.st_mode)); break;
    }
    if (reader_ >= 0) {
      char c;
      EXPECT_LE(::read(reader_, &c, 1), 0) << "bytes went into the FIFO";
    }
    EXPECT_EQ(test::ReadFile(outside_.string()), "keep");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kName}) << "nothing else is written in the download folder";
  }

 private:
  Odd odd_;
  fs::path dir_, outside_;
  bool ok_ = false;
  int reader_ = -1;
  int socket_ = -1;
};

// Fails the test run loudly if a case is still running after the limit: a
// receive stuck in open() cannot be reached any other way.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, std::chrono::seconds(60), [this] { return done_; })) {
      std::fprintf(stderr, "blocked: %s\n", what_.c_str());
      std::_Exit(1);
    }
  }
  std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A protocol component on its own in-memory line.
struct Side {
  explicit Side(std::uint16_t type) : line(std::make_shared<MemoryLine>()) {
    p.SetLine(line, 38400);
    p.SetProtocolType(type);
    p.SetUpcaseFileNames(false);
    p.SetWriteFailAction(wfWriteAnyway);
    p.OnProtocolFinish = [this](TZcCustomProtocol&, int code) { finish.push_back(code); };
    p.OnProtocolLog = [this](TZcCustomProtocol&, std::uint16_t log) { logs.push_back(log); };
    p.OnProtocolNextFile = [this](TZcCustomProtocol&, std::string& name) {
      name = file;
      file.clear();
    };
  }
  bool Logged(std::uint16_t log) const { return std::find(logs.begin(), logs.end(), log) != logs.end(); }
  std::shared_ptr<MemoryLine> line;
  TZcProtocol p;
  std::vector<int> finish;
  std::vector<std::uint16_t> logs;
  std::string file;
};

// Runs both lines, moving time on whenever neither has anything to do.
void RunUntilDone(Side& a, Side& b) {
  for (int i = 0; i < 100000; ++i) {
    platform::ProcessMessages();
    if (!a.p.Running() && !b.p.Running()) break;
    if (a.line->Pump() == 0 && b.line->Pump() == 0 && !a.line->AdvanceToNextTimer() && !b.line->AdvanceToNextTimer())
      break;
  }
  platform::ProcessMessagesUntil([&] { return !a.finish.empty() && !b.finish.empty(); }, 5000);
}

class ReceiveTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "src");
    test::WriteFile((root_ / "src" / kName).string(), std::string(3000, 'x'));
  }
  fs::path Case(Odd odd) {
    fs::path dir = root_ / ("case" + std::to_string(static_cast<int>(odd)));
    fs::remove_all(dir);
    return dir;
  }
  test::TempDir temp_{"zc-target"};
  fs::path root_{temp_.path()};
};

constexpr std::array kOdd = {Odd::Fifo, Odd::FifoWithReader, Odd::Folder, Odd::LinkToFile, Odd::Socket, Odd::Device};

}  // namespace

// Each protocol against our own sender. Zmodem skips the file (its answer to
// a file it will not write, and the batch goes on); the others end with the
// file error.
TEST_F(ReceiveTarget, EveryProtocolRefusesWhatIsNotAPlainFile) {
  struct Proto {
    std::uint16_t type;
    bool namedByUser;  // Xmodem and ASCII receive into the name the user gives
  } protos[] = {{ptXmodemCRC, true}, {ptYmodem, false}, {ptZmodem, false}, {ptKermit, false}, {ptAscii, true}};
  for (const auto& proto : protos) {
    for (Odd odd : kOdd) {
      const std::string what = ProtocolName(proto.type) + ", " + OddName(odd);
      SCOPED_TRACE(what);
      OddTarget target(Case(odd), odd);
      ASSERT_TRUE(target.Made() || odd == Odd::Device);
      if (!target.Made()) continue;  // no device node without the right to make one
      Watchdog dog(what);
      Side tx(proto.type), rx(proto.type);
      tx.line->Join(rx.line.get());
      rx.line->Join(tx.line.get());
      tx.file = (root_ / "src" / kName).string();
      if (proto.namedByUser) rx.p.SetFileName(target.Path().string());
      else rx.p.SetDestinationDirectory(target.Dir().string());
      if (proto.type == ptZmodem) {
        rx.p.SetZmodemOptionOverride(true);
        rx.p.SetZmodemFileOption(zfoWriteClobber);
      }
      rx.p.StartReceive();
      tx.p.StartTransmit();
      RunUntilDone(tx, rx);
      ASSERT_EQ(rx.finish.size(), 1u);
      EXPECT_FALSE(rx.Logged(lfReceiveOk));
      if (proto.type == ptZmodem) {
        EXPECT_EQ(rx.finish[0], 0);
        EXPECT_TRUE(rx.Logged(lfReceiveSkip));
        EXPECT_TRUE(tx.Logged(lfTransmitSkip));
      } else {
        EXPECT_EQ(rx.finish[0], ecCantWriteFile);
      }
      target.ExpectUntouched();
    }
  }
}

// B+: the host's download request for the name is answered with a failure.
TEST_F(ReceiveTarget, BPlusRefusesTheHostsDownload) {
  std::array<std::uint8_t, 256> quote{};
  BPlusBuildQuoteTable(quote, kBPlusDefaultMask);
  const std::string request = std::string("DB") + kName;
  const auto packet = BPlusEncodePacket('1', 'T', reinterpret_cast<const std::uint8_t*>(request.data()),
                                        request.size(), false, quote);
  for (Odd odd : kOdd) {
    SCOPED_TRACE(OddName(odd));
    OddTarget target(Case(odd), odd);
    ASSERT_TRUE(target.Made() || odd == Odd::Device);
    if (!target.Made()) continue;
    Watchdog dog(std::string("B+, ") + OddName(odd));
    auto line = std::make_shared<MemoryLine>();
    TZcProtocol p;
    std::vector<int> errors;
    p.SetLine(line, 38400);
    p.SetDestinationDirectory(target.Dir().string());
    p.SetWriteFailAction(wfWriteAnyway);
    p.OnProtocolError = [&](TZcCustomProtocol&, int code) { errors.push_back(code); };
    p.ProcessENQ();
    line->TakeOutput();
    line->Feed(packet);
    std::uint16_t timer = 0;
    bool done = false, start = false, upload = false;
    p.ProcessDLE(timer);
    p.ProcessBPlusData(true, done, start, upload);
    EXPECT_TRUE(done);
    EXPECT_FALSE(start);
    const auto out = line->TakeOutput();
    EXPECT_NE(std::string(out.begin(), out.end()).find("FA"), std::string::npos) << "a failure packet";
    platform::ProcessMessagesUntil([&] { return !errors.empty(); }, 5000);
    EXPECT_EQ(errors, std::vector<int>{ecCantWriteFile});
    target.ExpectUntouched();
  }
}

// The open helpers themselves, for a name that changed after the look at it:
// whatever is there is opened without blocking and kept only when plain.
TEST_F(ReceiveTarget, OpenHelpersKeepOnlyPlainFiles) {
  for (Odd odd : kOdd) {
    SCOPED_TRACE(OddName(odd));
    OddTarget target(Case(odd), odd);
    ASSERT_TRUE(target.Made() || odd == Odd::Device);
    if (!target.Made()) continue;
    Watchdog dog(std::string("open helpers, ") + OddName(odd));
    std::unique_ptr<TProtocolData> P;
    ASSERT_EQ(InitProtocolData(P, 0, 0), 0);
    P->PathName = target.Path().string();
    for (bool create : {true, false}) {
      P->LastError = 0;
      EXPECT_FALSE(create ? CreateReceiveFile(*P, false) : OpenReceiveFileAt(*P, 0));
      EXPECT_EQ(P->LastError, ecCantWriteFile);
      EXPECT_FALSE(P->FileOpen);
      EXPECT_LT(P->WorkFile, 0);
    }
    target.ExpectUntouched();
  }
  // A plain file is opened as before, and written with blocking writes.
  std::unique_ptr<TProtocolData> P;
  ASSERT_EQ(InitProtocolData(P, 0, 0), 0);
  P->PathName = (root_ / "plain").string();
  ASSERT_TRUE(CreateReceiveFile(*P, true));
  EXPECT_EQ(::fcntl(P->WorkFile, F_GETFL) & O_NONBLOCK, 0);
  FinishWriting(*P);
  EXPECT_EQ(P->LastError, 0);
}
