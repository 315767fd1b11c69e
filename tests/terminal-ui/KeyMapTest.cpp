// The key map: value parsing, the lookup rules, and a fixture file read
// through the record database by the keyboard emulator component.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "connection/ZcExceptions.h"
#include "platform/Folders.h"
#include "terminal/ZcKeyboardEmulator.h"

namespace zc {
namespace {

// Each case parses into a fresh slot, and a refused value is expected to leave key 0, shift 0 and
// an empty text, so those rows carry zeros. Only the first two commas separate fields: "112,2,a,b"
// gives the text "a,b". With a single comma the rest is the text and the shift state is 0. Text is
// cut at 20 characters, so the 24 digits lose their last four.
TEST(KeyValue, Parsing) {
  struct {
    const char* value;
    bool ok;
    int vk, shift;
    const char* text;
  } cases[] = {
      {"112,0,ATZ", true, 112, 0, "ATZ"},          {"65,8,x", true, 65, 8, "x"},
      {"112,hello", true, 112, 0, "hello"},        {"112", false, 0, 0, ""},
      {"112,,text", true, 112, 0, "text"},         {"112,2,a,b", true, 112, 2, "a,b"},
      {"abc,0,x", false, 0, 0, ""},                {"112,0,123456789012345678901234", true, 112, 0, "12345678901234567890"},
      {",0,x", false, 0, 0, ""},
  };
  for (auto& c : cases) {
    TKeySlot slot;
    EXPECT_EQ(ParseKeyValue(c.value, slot), c.ok) << c.value;
    EXPECT_EQ(slot.VirtualKey, c.vk) << c.value;
    EXPECT_EQ(slot.ShiftState, c.shift) << c.value;
    EXPECT_EQ(slot.Text, c.text) << c.value;
  }
}

class KeyMapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() / ("zc-keymap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // ZC_SOURCE_DIR must be set in the environment, because a path cannot be built from the null
    // that getenv gives otherwise.
    std::filesystem::copy_file(std::filesystem::path(std::getenv("ZC_SOURCE_DIR")) / "tests/terminal-ui/fixtures/ZCKEYBRD.INI",
                               dir_ / "ZCKEYBRD.INI", std::filesystem::copy_options::overwrite_existing);
    platform::SetSettingsFolderOverride(dir_.string());
  }
  void TearDown() override {
    platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  // Each lookup fills a new record, so Found and Text cannot be left over from an earlier key.
  static TKeyRecord Key(const TZcKeyboardEmulator& k, int vk, bool ctrl = false, bool alt = false, bool shift = false) {
    TKeyRecord r;
    k.ProcessKey(static_cast<std::uint16_t>(vk), ctrl, alt, shift, r);
    return r;
  }
  std::filesystem::path dir_;
};

TEST_F(KeyMapFile, EnablingSelectsTheFirstEmulatorAndMaps) {
  TZcKeyboardEmulator k;
  k.SetProcessExtended(true);
  k.SetEnabled(true);
  ASSERT_EQ(k.EmulatorNames(), (std::vector<std::string>{"VT100", "BBS"}));
  EXPECT_EQ(k.EmulatorType(), "VT100");
  EXPECT_EQ(Key(k, 112).Text, "ATZ");
  EXPECT_TRUE(Key(k, 112).Found);
  EXPECT_EQ(Key(k, 113).Text, "two");  // the later slot wins
  EXPECT_EQ(Key(k, 114).Text, "hello");
  EXPECT_FALSE(Key(k, 115).Found);      // no comma: empty slot
  EXPECT_FALSE(Key(k, 112, false, false, true).Found);  // Shift+F1 is another key
  // Switching replaces the whole map instead of adding to it: key 113, mapped under VT100, is no
  // longer found.
  k.SetEmulatorType("BBS");
  EXPECT_EQ(Key(k, 112).Text, "BBS-F1");
  EXPECT_FALSE(Key(k, 113).Found);
}

TEST_F(KeyMapFile, ExtendedAndLetterKeysNeedTheirSwitches) {
  TZcKeyboardEmulator k;
  k.SetEnabled(true);
  EXPECT_FALSE(Key(k, 112).Found);  // F1 is extended
  EXPECT_FALSE(Key(k, 65, false, false, true).Found);
  EXPECT_FALSE(Key(k, 72, true).Found);
  k.SetProcessExtended(true);
  k.SetProcessAllKeys(true);
  EXPECT_TRUE(Key(k, 112).Found);
  EXPECT_EQ(Key(k, 65, false, false, true).Text, "x");
  EXPECT_EQ(Key(k, 72, true).Text, "ctrl-h");
  // With both switches on, a modifier pressed alone still finds nothing and leaves VirtualKey at
  // 0.
  for (int modifier : {16, 17, 18, 20, 144}) {
    TKeyRecord r = Key(k, modifier);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.VirtualKey, 0);
  }
}

TEST_F(KeyMapFile, MissingFileIsCreatedEmptyAndUnknownEmulatorRaises) {
  TZcKeyboardEmulator k;
  // The name is set before enabling, so the first read goes to the missing file and not to the
  // fixture.
  k.SetMapFileName("OTHER.INI");
  k.SetEnabled(true);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OTHER.INI"));
  EXPECT_TRUE(k.EmulatorNames().empty());
  // The name that works with the fixture is refused here, because the new file lists no emulators.
  EXPECT_THROW(k.SetEmulatorType("VT100"), EZcException);
  k.SetEnabled(false);
  EXPECT_FALSE(Key(k, 112).Found);
}

}  // namespace
}  // namespace zc
