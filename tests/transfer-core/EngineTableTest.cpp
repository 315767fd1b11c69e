#include "transfer/ProtocolEngine.h"

#include <gtest/gtest.h>

namespace {

int InitNone(zc::TProtocolData&, std::uint16_t) { return 0; }

// Type 0 (no protocol) has no real engine to race with this static registration.
const zc::TProtocolEngine kTestEngine = {
    "test", zc::ptNoProtocol, zc::ptNoProtocol, InitNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZC_PROTOCOL_ENGINE(test_table, kTestEngine);

namespace {

TEST(EngineTable, OneLineRegistersARangeOfTypes) {
  EXPECT_TRUE(zc_protocol_engine_test_table);
  for (std::uint16_t t = zc::ptNoProtocol; t <= zc::ptNoProtocol; ++t) {
    ASSERT_NE(zc::FindProtocolEngine(t), nullptr);
    EXPECT_STREQ(zc::FindProtocolEngine(t)->Name, "test");
  }
  EXPECT_EQ(zc::FindProtocolEngine(99), nullptr);
}

}  // namespace
