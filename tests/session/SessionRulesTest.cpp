// The session's rules as plain functions: which trigger does what, and the
// protocol set up from the settings for a transfer.
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/TransferSettings.h"
#include "app/TriggerDispatch.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

// Checks the trigger classifier, the batch helpers and the set-up of a protocol from the settings,
// with no session, window or open line. Trigger handles are passed in as a plain table, while the
// transfer settings are globals in termcfg that must be written before ApplyTransferSettings
// copies them into the protocol object. Those globals keep their values after the test.
TEST(TriggerDispatch, EachHandleItsAction) {
  TTriggerHandles h;
  h.Zmodem = 1;
  h.Cmd = {2, 3, 4, 5, 6, 7};
  h.User = 8;
  h.Emsi = 9;
  struct Case {
    std::uint16_t handle;
    bool watch, cmdTransfer;
    TTriggerAction want;
  };
  // Handles 8 and 9 appear with the watch on and off, because they act only while it runs. Handle
  // 7 still acts during a command-mode transfer, whereas handle 1 must not.
  const Case cases[] = {
      {2, true, false, TTriggerAction::None},  // CHAT only shows in the terminal
      {3, false, false, TTriggerAction::Write},
      {4, false, false, TTriggerAction::List},
      {5, false, false, TTriggerAction::Read},
      {6, false, false, TTriggerAction::Msg},
      {7, false, true, TTriggerAction::Upload},
      {9, true, false, TTriggerAction::EmsiAnswer},
      {9, false, false, TTriggerAction::None},  // after the 60-second watch
      {8, true, false, TTriggerAction::Login},
      {8, false, false, TTriggerAction::None},
      {1, false, false, TTriggerAction::ZmodemStart},
      {1, true, true, TTriggerAction::None},  // a command-mode transfer runs
      {42, true, false, TTriggerAction::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyTrigger(c.handle, h, c.watch, c.cmdTransfer), c.want) << "handle " << c.handle;

  // Removed triggers are 0 and a 0 handle names none of them.
  TTriggerHandles none;
  // The watch is on so that a 0 wrongly matched to the empty User or Emsi entry would show up as
  // an action.
  EXPECT_EQ(ClassifyTrigger(0, none, true, false), TTriggerAction::None);
}

TEST(TransferSettings, BatchProtocolsAndKermitChecks) {
  // Relies on the protocol codes being consecutive, with the batch protocols side by side from
  // ptYmodem to ptKermit.
  for (std::uint16_t t = ptXmodem; t <= ptAscii; ++t)
    EXPECT_EQ(IsBatchProtocol(t), t >= ptYmodem && t <= ptKermit) << t;
  // The setting is the digit as a character, '1' and not 1.
  EXPECT_EQ(KermitBlockCheckMethod('1'), bcmChecksum);
  EXPECT_EQ(KermitBlockCheckMethod('2'), bcmChecksum2);
  EXPECT_EQ(KermitBlockCheckMethod('3'), bcmCrcK);
}

TEST(TransferSettings, KermitAndAsciiFromTheSettings) {
  using namespace termcfg;
  TZcProtocol p;
  KermitBlockCheck = '2';
  KermitControlPrefix = '!';
  KermitMaxPacket = 90;
  KermitPadCount = 3;
  OverwriteAction = wfWriteAnyway;
  // The setting has the opposite sense to the protocol's property, so false must arrive as
  // RTSLowForWrite true.
  RTSWhenWriting = false;
  ApplyTransferSettings(p, ptKermit, true);
  EXPECT_EQ(p.ProtocolType(), ptKermit);
  EXPECT_EQ(p.BlockCheckMethod(), bcmChecksum2);
  EXPECT_EQ(p.KermitCtlPrefix(), '!');
  EXPECT_EQ(p.KermitMaxLen(), 90);
  EXPECT_EQ(p.KermitPadCount(), 3);
  EXPECT_EQ(p.WriteFailAction(), wfWriteAnyway);
  EXPECT_TRUE(p.RTSLowForWrite());

  // Upload and download pairs differ, so a mix-up of direction shows: false as the last argument
  // selects 1 and 2, true selects 3 and 1.
  AsciiUploadCR = 1;
  AsciiUploadLF = 2;
  AsciiDownloadCR = 3;
  AsciiDownloadLF = 1;
  AsciiLineDelay = 250;
  ApplyTransferSettings(p, ptAscii, false);
  EXPECT_EQ(p.AsciiCRTranslation(), 1);
  EXPECT_EQ(p.AsciiLFTranslation(), 2);
  EXPECT_EQ(p.AsciiLineDelay(), 250);
  // The same object is used again, so the upload values must be overwritten.
  ApplyTransferSettings(p, ptAscii, true);
  EXPECT_EQ(p.AsciiCRTranslation(), 3);
  EXPECT_EQ(p.AsciiLFTranslation(), 1);
}

TEST(TransferSettings, BatchOfThreeThenEmpty) {
  const std::vector<std::string> files = {"a.zip", "b.txt", "c.lzh"};
  std::int32_t index = 0;
  EXPECT_EQ(NextBatchFile(files, index), "a.zip");
  EXPECT_EQ(NextBatchFile(files, index), "b.txt");
  EXPECT_EQ(NextBatchFile(files, index), "c.lzh");
  // Past the end the name is empty and the index stays at 3.
  EXPECT_EQ(NextBatchFile(files, index), "");
  EXPECT_EQ(index, 3);
  // A negative index also yields an empty name instead of an element.
  std::int32_t bad = -1;
  EXPECT_EQ(NextBatchFile(files, bad), "");
}

}  // namespace
}  // namespace zc
