/*
 * Checks the small conversions behind the transfer protocols: octal text, packed local file dates
 * against UTC seconds, and the texts for status, names and elapsed time. Expected values are
 * written out as constants, so a failure points at the conversion. The date cases run in a fixture
 * that pins the time zone, because the same packed date means different UTC seconds elsewhere.
 */
#include "transfer/ProtocolTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "transfer/ProtocolCodes.h"

namespace {

TEST(Octal, Table) {
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"000000000010", 8},
      {"0", 0},
      {"18", 0},           // 8 is no octal digit
      {"  0755 ", 0755},
      {"17777777777", 017777777777ull},                 // 11 digits: every date after 2004
      {"1777777777777777777777", 0xFFFFFFFFFFFFFFFFull}, // 22 digits, the widest
      {"2000000000000000000000", 0},                    // does not fit 64 bits
      {"00000000000000000000000000001", 1},             // leading zeros do not count
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zc::OctalToLong(c.text), c.value) << c.text;
  }
}

TEST(Octal, LongToOctalRoundTrips) {
  // Twelve digits is a minimum width, not a limit: the widest value in the loop below needs 22
  // digits and must still survive the round trip.
  EXPECT_EQ(zc::LongToOctal(8), "000000000010");
  EXPECT_EQ(zc::LongToOctal(0), "000000000000");
  for (std::uint64_t v : {1ull, 1700000000ull, 0x7FFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull})
    EXPECT_EQ(zc::OctalToLong(zc::LongToOctal(v)), v);
  // The last zero has to stay, or zero would become an empty text.
  EXPECT_EQ(zc::TrimLeadingZeros("000"), "0");
  EXPECT_EQ(zc::TrimLeadingZeros(" 12 \r"), "12");
}

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string at once, since the pointer from getenv may no longer hold once setenv
    // changes the variable.
    saved_ = tz ? tz : "";
    // Tells an unset TZ from an empty one, so TearDown can put back either state.
    had_ = tz != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

// Packs a local date the way the record keeps it.
std::uint32_t Pack(int y, int mo, int d, int h, int mi, int s) {
  // Year since 1980 from bit 25, month from 21, day from 16, hour from 11, minute from 5, halved
  // seconds lowest. 2024-07-01 12:00:00 gives 44, 7, 1, 12, 0, 0, which is 0x58E16000. An odd
  // second is lost.
  return (static_cast<std::uint32_t>(y - 1980) << 25) | (static_cast<std::uint32_t>(mo) << 21) |
         (static_cast<std::uint32_t>(d) << 16) | (static_cast<std::uint32_t>(h) << 11) |
         (static_cast<std::uint32_t>(mi) << 5) | static_cast<std::uint32_t>(s / 2);
}

TEST_F(LocalZone, FileDatesAreRealUtcSeconds) {
  // 2024-07-01 12:00:00 in Berlin (summer time) is 10:00 UTC.
  EXPECT_EQ(zc::FileDateToUnixSecs(Pack(2024, 7, 1, 12, 0, 0)), 1719828000);
  // 2010-01-01 01:00:00 in Berlin (winter) is 00:00 UTC.
  EXPECT_EQ(zc::FileDateToUnixSecs(Pack(2010, 1, 1, 1, 0, 0)), 1262304000);
  EXPECT_EQ(zc::UnixSecsToFileDate(1719828000), Pack(2024, 7, 1, 12, 0, 0));
  EXPECT_EQ(zc::UnixSecsToFileDate(0), 0u) << "1970 cannot be packed";
  // A packed 0 has month 0 and day 0, so it is no date.
  EXPECT_EQ(zc::FileDateToUnixSecs(0), 0);
  EXPECT_EQ(zc::FileDateToUnixSecs(Pack(2024, 13, 1, 0, 0, 0)), 0) << "month 13";
}

TEST(ProtocolTexts, StatusAndNames) {
  EXPECT_EQ(zc::ProtocolStatusText(0), "OK");
  EXPECT_EQ(zc::ProtocolStatusText(7), "File skipped ");
  EXPECT_EQ(zc::ProtocolStatusText(23), "B+ host is resuming");
  EXPECT_EQ(zc::ProtocolStatusText(24), "");
  EXPECT_EQ(zc::ProtocolName(10), "B+");
  EXPECT_EQ(zc::ProtocolName(11), "None");
  EXPECT_EQ(zc::BlockCheckName(5), "CrcKermit");
  EXPECT_EQ(zc::BlockCheckName(0), "No check");
  EXPECT_EQ(zc::FormatMinSec(75), "  1:15");
  EXPECT_EQ(zc::FormatMinSec(0), "  0:00");
}

}  // namespace
