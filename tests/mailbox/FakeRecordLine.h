// A line for the record layer made of the six line procedures alone: what
// is sent is collected with the moment it went out, input is released at
// given times after it is queued, and a reply can be queued the moment a
// given text is sent (a quick mailbox).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "platform/Clock.h"

namespace zc::test {

class FakeRecordLine {
 public:
  FakeRecordLine() {
    PutStringProc = [this](std::string_view s) {
      events.push_back("put");
      sendTimes.push_back(platform::MonotonicMs());
      if (refuseAfter >= 0 && static_cast<int>(sent.size()) >= refuseAfter) return false;
      sent.append(s);
      for (auto& [when, reply] : onSend)
        if (!reply.empty() && sent.find(when) != std::string::npos) {
          Feed(reply);
          reply.clear();
        }
      return true;
    };
    GetCharProc = [this]() -> char {
      Release();
      if (in_.empty()) return 0;
      char c = in_.front();
      in_.pop_front();
      return c;
    };
    CharReadyProc = [this] {
      Release();
      return !in_.empty();
    };
    FlushInProc = [this] {
      events.push_back("flush");
      Release();
      flushed += std::string(in_.begin(), in_.end());
      in_.clear();
    };
    OnlineProc = [] { return true; };
    UserAbortProc = [] { return AbortFlag; };
  }
  ~FakeRecordLine() {
    PutStringProc = nullptr;
    GetCharProc = nullptr;
    CharReadyProc = nullptr;
    FlushInProc = nullptr;
    OnlineProc = nullptr;
    UserAbortProc = nullptr;
  }

  // Bytes that arrive afterMs after now.
  void Feed(const std::string& bytes, int afterMs = 0) {
    later_.emplace_back(platform::MonotonicMs() + static_cast<std::uint64_t>(afterMs), bytes);
  }
  std::size_t Pending() {
    Release();
    return in_.size();
  }

  std::string sent;
  std::string flushed;
  std::vector<std::string> events;
  std::vector<std::uint64_t> sendTimes;
  std::vector<std::pair<std::string, std::string>> onSend;  // sent text -> reply
  int refuseAfter = -1;  // sends refused once this many bytes went out

 private:
  void Release() {
    const std::uint64_t now = platform::MonotonicMs();
    for (auto it = later_.begin(); it != later_.end();) {
      if (it->first <= now) {
        in_.insert(in_.end(), it->second.begin(), it->second.end());
        it = later_.erase(it);
      } else {
        break;  // in order of release
      }
    }
  }
  std::deque<char> in_;
  std::deque<std::pair<std::uint64_t, std::string>> later_;
};

// The record CRC computed bit by bit: reflected polynomial 0xEDB88320,
// register from 0, no inversion.
inline std::int32_t BitwiseRecordCrc(const std::string& bytes) {
  std::uint32_t r = 0;
  for (unsigned char b : bytes) {
    r ^= b;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return static_cast<std::int32_t>(r);
}

}  // namespace zc::test
