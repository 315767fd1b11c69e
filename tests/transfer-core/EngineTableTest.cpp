/*
 * Checks how engines enter the table and how a type finds its engine. Registration writes an
 * engine over its range of types, and a later one replaces what was there. The table is shared by
 * the whole program, so a test that overwrites real entries has to put them back.
 */
#include "transfer/ProtocolEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace zc;

int InitNone(TProtocolData&, std::uint16_t) { return 0; }

// Type 0 (no protocol) has no real engine to race with this static registration.
const TProtocolEngine kTestEngine = {"test", ptNoProtocol, ptNoProtocol, InitNone, nullptr, nullptr,
                                     nullptr, nullptr,      nullptr,      nullptr,  nullptr};

}  // namespace

ZC_PROTOCOL_ENGINE(test_table, kTestEngine);

namespace {

TEST(EngineTable, OneLineRegistersAnEngine) {
  // The macro's first argument forms the end of this variable's name.
  EXPECT_TRUE(zc_protocol_engine_test_table);
  ASSERT_NE(FindProtocolEngine(ptNoProtocol), nullptr);
  EXPECT_STREQ(FindProtocolEngine(ptNoProtocol)->Name, "test");
  EXPECT_EQ(FindProtocolEngine(99), nullptr);
}

TEST(EngineTable, EveryTypeOfARangeFindsItsEngine) {
  struct Case {
    const char* name;
    std::uint16_t first, last;
  } cases[] = {
      {"xmodem", ptXmodem, ptXmodem1KG}, {"ymodem", ptYmodem, ptYmodemG}, {"zmodem", ptZmodem, ptZmodem},
      {"kermit", ptKermit, ptKermit},    {"ascii", ptAscii, ptAscii},     {"bplus", ptBPlus, ptBPlus},
  };
  for (const auto& c : cases) {
    for (std::uint16_t t = c.first; t <= c.last; ++t) {
      SCOPED_TRACE(t);
      const TProtocolEngine* e = FindProtocolEngine(t);
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->Name, c.name);
      EXPECT_EQ(e->FirstType, c.first);
      EXPECT_EQ(e->LastType, c.last);
    }
  }
}

TEST(EngineTable, ALaterRangeWinsAndNothingLandsPastTheTable) {
  // A copy, not a pointer, so it can be registered again after its entries are overwritten.
  const TProtocolEngine xmodem = *FindProtocolEngine(ptXmodem);
  TProtocolEngine other = kTestEngine;
  other.Name = "other";
  other.FirstType = ptXmodemCRC;
  other.LastType = ptXmodem1K;
  ASSERT_TRUE(RegisterProtocolEngine(other));
  EXPECT_STREQ(FindProtocolEngine(ptXmodem)->Name, "xmodem");
  EXPECT_STREQ(FindProtocolEngine(ptXmodemCRC)->Name, "other");
  EXPECT_STREQ(FindProtocolEngine(ptXmodem1K)->Name, "other");
  EXPECT_STREQ(FindProtocolEngine(ptXmodem1KG)->Name, "xmodem");
  // Restores the whole Xmodem range for the tests that follow.
  RegisterProtocolEngine(xmodem);
  EXPECT_STREQ(FindProtocolEngine(ptXmodemCRC)->Name, "xmodem");

  other.FirstType = ptBPlus + 1;
  other.LastType = 0xFFFF;  // the loop must stop at the table's end, not wrap
  // Registration succeeds although the range lies wholly past the table; the lookups below show
  // that nothing was stored.
  ASSERT_TRUE(RegisterProtocolEngine(other));
  EXPECT_EQ(FindProtocolEngine(ptBPlus + 1), nullptr);
  EXPECT_EQ(FindProtocolEngine(0xFFFF), nullptr);
  EXPECT_STREQ(FindProtocolEngine(ptBPlus)->Name, "bplus");
}

}  // namespace
