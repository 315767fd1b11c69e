// The common ending of a transfer against a peer: the peer exits 0, the
// session reports no error, the file holds the data and one log entry says so.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zmodem/ZmodemHarness.h"

namespace zc::ztest {

inline void ExpectPeerTransfer(Session& s, const std::vector<std::string>& argv, const std::string& cwd,
                               const std::string& file, const std::vector<std::uint8_t>& data, std::uint16_t logCode) {
  EXPECT_EQ(RunWithPeer(s, argv, cwd), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadBytes(file), data);
  EXPECT_EQ(s.Count(logCode), 1);
}

}  // namespace zc::ztest
