#include "transfer/BPlus.h"

namespace zc {

// Until the B+ engine is in: every entry point reports "not supported".
int BPlusReplyENQ(TProtocolData&) { return ecBadProtocolFunction; }
int BPlusReplyESCI(TProtocolData&, std::uint8_t, std::uint8_t) { return ecBadProtocolFunction; }
int BPlusStartPacket(TProtocolData&, std::uint16_t& TimerHandle) {
  TimerHandle = 0;
  return ecBadProtocolFunction;
}
int BPlusHandleData(TProtocolData&, bool, bool& Done, bool& Start, bool& Upload) {
  Done = Start = Upload = false;
  return ecBadProtocolFunction;
}

}  // namespace zc
