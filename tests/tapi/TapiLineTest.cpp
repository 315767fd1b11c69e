// The line library through its loader, against a fake modem on a pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "connection/tapi/TapiLoader.h"
#include "connection/ZcErrors.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"
#include "tests/tapi/FakeModem.h"

using namespace zc;
using namespace zc::tapi;

namespace {

// One callback as it came, without the instance value, which the tests do not use.
struct Event {
  std::uint32_t device, msg;
  std::uintptr_t p1, p2, p3;
};
// Global because the library takes a plain function as its callback, which cannot carry a test
// object. It is emptied before each test.
std::vector<Event> gEvents;

void Callback(std::uint32_t device, std::uint32_t msg, std::uintptr_t, std::uintptr_t p1, std::uintptr_t p2,
              std::uintptr_t p3) {
  gEvents.push_back({device, msg, p1, p2, p3});
}

bool WaitFor(const std::function<bool()>& pred) { return zc::test::PumpUntil(pred); }

// Searches the whole record, so a state once seen stays true. A test that waits for the same state
// a second time must clear gEvents first.
bool HasState(std::uint32_t state) {
  for (auto& e : gEvents)
    if (e.msg == LINE_CALLSTATE && e.p1 == state) return true;
  return false;
}

// A request is answered by a LINE_REPLY with its id in p1; the id is what the asynchronous call
// returned.
bool HasReply(std::int32_t request) {
  for (auto& e : gEvents)
    if (e.msg == LINE_REPLY && static_cast<std::int32_t>(e.p1) == request) return true;
  return false;
}

// Holds the library handle and the settings folder. app_ is 0 while nothing is initialised, and
// TearDown shuts the library down before it removes the folder.
class TapiLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zctapi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    platform::SetSettingsFolderOverride((dir_ / "zubterm").string());
    ::setenv("XDG_CONFIG_HOME", dir_.string().c_str(), 1);  // the library reads the same folder
    gEvents.clear();
  }
  void TearDown() override {
    if (app_) TapiLineShutdown(app_);
    std::filesystem::remove_all(dir_);
  }
  void WriteLines(const std::string& lines) {
    std::filesystem::create_directories(dir_ / "zubterm");
    // The dial limit of 1500 ms is what ends a call to a silent modem, so it bounds the length of
    // that test.
    std::ofstream(dir_ / "zubterm" / "TAPI.INI") << "[Options]\nInitTimeoutMs=3000\nDialTimeoutMs=1500\n[Lines]\n"
                                                 << lines;
  }
  // Lines from TAPI.INI, the library initialised and the first line open.
  HLINE Start(const std::string& lines) {
    WriteLines(lines);
    std::uint32_t n = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(0, TapiLineInitialize(&app_, nullptr, Callback, "", &n));
    return OpenLine(0);
  }
  HLINE OpenLine(std::uint32_t id) {
    HLINE line = 0;
    EXPECT_EQ(0, TapiLineOpen(app_, id, &line, TAPI_VERSION, 0, 77, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM,
                              nullptr));
    return line;
  }
  std::filesystem::path dir_;
  HLINEAPP app_ = 0;
};

// The record states its own size, as TAPI records do, and everything not set is zero. The bearer
// mode decides between a dialled call and a passthrough one.
LINECALLPARAMS Params(std::uint32_t bearer) {
  LINECALLPARAMS p{};
  p.dwTotalSize = sizeof p;
  p.dwBearerMode = bearer;
  p.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  return p;
}

TEST_F(TapiLine, ListsLinesWithNamesAndNegotiatesTheVersion) {
  WriteLines("L1=Modem A|/dev/null|ATZ\nL2=Modem B|/dev/null|\n");
  std::uint32_t n = 0;
  ASSERT_EQ(0, TapiLineInitialize(&app_, nullptr, Callback, "", &n));
  ASSERT_EQ(2u, n);
  std::uint32_t version = 0;
  char ext[16];
  EXPECT_EQ(0, TapiNegotiateAPIVersion(app_, 1, TAPI_VERSION, TAPI_VERSION, &version, ext));
  EXPECT_EQ(TAPI_VERSION, version);
  // Two lines have ids 0 and 1, so 2 is the first id out of range.
  EXPECT_EQ(LINEERR_BADDEVICEID, TapiNegotiateAPIVersion(app_, 2, TAPI_VERSION, TAPI_VERSION, &version, ext));
  // Lowest and highest are the same version here, which leaves the library no other to settle on.
  EXPECT_EQ(LINEERR_INCOMPATIBLEAPIVERSION, TapiNegotiateAPIVersion(app_, 0, 0x20000, 0x20000, &version, ext));
  // Starts as null and is allocated by TapiGetDevCaps; the test owns the record and releases it
  // with free.
  LINEDEVCAPS* caps = nullptr;
  ASSERT_EQ(0, TapiGetDevCaps(app_, 1, TAPI_VERSION, 0, caps));
  ASSERT_NE(nullptr, caps);
  EXPECT_EQ("Modem B", TapiRecordText(caps, caps->dwLineNameOffset, caps->dwLineNameSize));
  std::free(caps);
}

TEST_F(TapiLine, RecordTextRefusesFieldsOutsideTheRecord) {
  // Three 4-byte sizes and 12 bytes of text make 24, so the text starts at offset 12.
  struct {
    std::uint32_t total = 24, needed = 24, used = 24;
    char text[12] = "hello";
  } rec;
  EXPECT_EQ("hello", TapiRecordText(&rec, 12, 6));
  // The text would end at 12 + 13 = 25, one byte past the record.
  EXPECT_EQ("", TapiRecordText(&rec, 12, 13));
  EXPECT_EQ("", TapiRecordText(&rec, 30, 1));
  // Offset 4 lies inside the three size fields, where no text can be.
  EXPECT_EQ("", TapiRecordText(&rec, 4, 4));
  // In 32 bits this sum wraps round to 0x10, which looks like an end inside the record; the check
  // must not be taken in by that.
  EXPECT_EQ("", TapiRecordText(&rec, 0xFFFFFFF0u, 0x20));
}

TEST_F(TapiLine, ACallConnectsHandsOverTheDeviceAndEndsWhenTheRemoteHangsUp) {
  FakeModem modem;
  HLINE line = Start("L1=Modem A|" + modem.Path() + "|ATZ\n");
  HCALL call = 0;
  LINECALLPARAMS params = Params(LINEBEARERMODE_VOICE);
  std::int32_t request = TapiLineMakeCall(line, &call, "5551", 0, &params);
  // A positive result is a request id and says only that the call was started; its outcome arrives
  // through the callback.
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_CONNECTED); }));
  EXPECT_TRUE(HasReply(request));
  EXPECT_NE(std::string::npos, modem.Received().find("ATZ\r"));
  EXPECT_NE(std::string::npos, modem.Received().find("ATDT5551\r"));

  LINECALLINFO* info = nullptr;
  ASSERT_EQ(0, TapiGetCallInfo(call, info));
  // The rate comes from the modem's answer, "CONNECT 33600".
  EXPECT_EQ(33600u, info->dwRate);
  std::free(info);

  // Room for the VARSTRING header and the data that follows it, aligned because the buffer is used
  // as that record.
  alignas(8) char buf[1025] = {};
  auto* vs = reinterpret_cast<VARSTRING*>(buf);
  vs->dwTotalSize = sizeof buf;
  ASSERT_EQ(0, TapiLineGetID(line, 0, call, LINECALLSELECT_CALL, vs, "comm/datamodem"));
  ASSERT_GE(vs->dwStringSize, 4u);
  int fd = -1;
  // The descriptor is the first four bytes of the data part. It is copied out, which needs no
  // alignment at that offset, and the test closes it itself.
  std::memcpy(&fd, buf + vs->dwStringOffset, 4);
  ASSERT_GE(fd, 0);
  // The handed-over device carries the data.
  ASSERT_EQ(5, ::write(fd, "hello", 5));
  ASSERT_TRUE(WaitFor([&] { return modem.Received().find("hello") != std::string::npos; }));
  ::close(fd);

  modem.HangUpRemote();
  ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_DISCONNECTED); }));
  // A call that the other side already ended is still dropped, and the reply awaited, before the
  // call and then the line are given back.
  std::int32_t drop = TapiLineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  ASSERT_TRUE(WaitFor([&] { return HasReply(drop); }));
  EXPECT_EQ(0, TapiLineDeallocateCall(call));
  EXPECT_EQ(0, TapiLineClose(line));
}

TEST_F(TapiLine, DialOutcomesBecomeDisconnectModes) {
  struct Case {
    const char* number;
    std::uint32_t mode;
  } cases[] = {{"5552", LINEDISCONNECTMODE_BUSY},
               {"5553", LINEDISCONNECTMODE_NOANSWER},
               {"5554", LINEDISCONNECTMODE_NODIALTONE}};
  // Each case has a modem with a new device path, so TAPI.INI is rewritten and the library started
  // afresh to read it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    FakeModem modem;
    WriteLines("L1=Modem A|" + modem.Path() + "|\n");
    std::uint32_t n = 0;
    // Without this the disconnect of the case before would satisfy the wait at once, and its mode
    // would be compared with the wrong number.
    gEvents.clear();
    ASSERT_EQ(0, TapiLineInitialize(&app_, nullptr, Callback, "", &n));
    HLINE line = OpenLine(0);
    HCALL call = 0;
    LINECALLPARAMS params = Params(LINEBEARERMODE_VOICE);
    ASSERT_GT(TapiLineMakeCall(line, &call, c.number, 0, &params), 0);
    ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_DISCONNECTED); }));
    // The wait above ensures at least one such event, so the comparison does run. p2 holds the
    // reason for the disconnect.
    for (auto& e : gEvents)
      if (e.msg == LINE_CALLSTATE && e.p1 == LINECALLSTATE_DISCONNECTED) {
        EXPECT_EQ(c.mode, e.p2);
      }
    std::int32_t drop = TapiLineDrop(call, nullptr, 0);
    ASSERT_TRUE(WaitFor([&] { return HasReply(drop); }));
    TapiLineDeallocateCall(call);
    TapiLineClose(line);
    TapiLineShutdown(app_);
    // Tells TearDown that nothing is left to shut down.
    app_ = 0;
  }
}

TEST_F(TapiLine, ASilentModemTimesOutAndACancelDuringTheDialIsAnswered) {
  FakeModem modem;
  modem.SetSilent(true);
  HLINE line = Start("L1=Modem A|" + modem.Path() + "|\n");
  HCALL call = 0;
  LINECALLPARAMS params = Params(LINEBEARERMODE_VOICE);
  ASSERT_GT(TapiLineMakeCall(line, &call, "5551", 0, &params), 0);
  ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_DISCONNECTED); }));
  TapiLineDeallocateCall(call);

  // The first call's disconnect must go from the record, both for the waits below and for the
  // check that the cancelled call reports none.
  gEvents.clear();
  ASSERT_GT(TapiLineMakeCall(line, &call, "5551", 0, &params), 0);
  ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_PROCEEDING); }));
  std::int32_t drop = TapiLineDrop(call, nullptr, 0);
  std::int32_t again = TapiLineDrop(call, nullptr, 0);  // a second cancel is answered too
  ASSERT_TRUE(WaitFor([&] { return HasReply(drop) && HasReply(again); }));
  // A cancelled dial is answered through the replies alone; the disconnected state is left to
  // calls that ended by themselves.
  EXPECT_FALSE(HasState(LINECALLSTATE_DISCONNECTED));
  EXPECT_EQ(0, TapiLineDeallocateCall(call));
}

TEST_F(TapiLine, NumbersWithControlCharactersAreRefused) {
  HLINE line = Start("L1=Modem A|/dev/null|\n");
  HCALL call = 0;
  LINECALLPARAMS params = Params(LINEBEARERMODE_VOICE);
  // The carriage return would end the dial command and turn the rest into a command of its own,
  // ATH.
  EXPECT_EQ(LINEERR_INVALADDRESS, TapiLineMakeCall(line, &call, "555\rATH", 0, &params));
  EXPECT_EQ(LINEERR_INVALADDRESS, TapiLineMakeCall(line, &call, "", 0, &params));
}

TEST_F(TapiLine, PassthroughOpensWithoutDialling) {
  FakeModem modem;
  HLINE line = Start("L1=Modem A|" + modem.Path() + "|ATZ\n");
  HCALL call = 0;
  LINECALLPARAMS params = Params(LINEBEARERMODE_PASSTHROUGH);
  // The empty number is accepted here, while a voice call refuses it, because nothing is dialled.
  ASSERT_GT(TapiLineMakeCall(line, &call, "", 0, &params), 0);
  ASSERT_TRUE(WaitFor([] { return HasState(LINECALLSTATE_CONNECTED); }));
  EXPECT_EQ("", modem.Received());
  // The call is neither dropped nor deallocated first; closing the line succeeds all the same.
  EXPECT_EQ(0, TapiLineClose(line));
}

TEST(TapiLoader, AMissingLibraryGivesTheLoadFailure) {
  // Needed because a library that is already loaded would hide the empty program folder.
  UnloadTapi();
  auto dir = std::filesystem::temp_directory_path() / ("zcnotapi-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::SetProgramFolderOverride(dir.string());
  HLINEAPP app = 0;
  std::uint32_t n = 0;
  EXPECT_FALSE(LoadTapi());
  EXPECT_EQ(ecTapiLoadFail, TapiLineInitialize(&app, nullptr, Callback, "", &n));
  // Each entry point reports the load failure by itself, here even for a call handle that was
  // never given out.
  EXPECT_EQ(ecTapiLoadFail, TapiLineDrop(1, nullptr, 0));
  platform::SetProgramFolderOverride("");
  std::filesystem::remove_all(dir);
  // An earlier failure is not remembered: with the folder back in place the library loads again,
  // as later tests need.
  EXPECT_TRUE(LoadTapi());
}

}  // namespace
