// The B+ engine's entry points for the protocol component: the answers to
// the host's ENQ and ESC "I", the start of a packet after DLE, and the
// packet handler that runs the parameter exchange and the host's transfer
// request. Each returns 0 or a negative code; -6015 unless the record's
// protocol type is ptBPlus.
#pragma once

#include <cstdint>

#include "transfer/ProtocolData.h"

namespace zc {

int BPlusReplyENQ(TProtocolData& P);
int BPlusReplyESCI(TProtocolData& P, std::uint8_t Columns, std::uint8_t Rows);
// After DLE: the handle of the packet timer (0 when none could be added).
int BPlusStartPacket(TProtocolData& P, std::uint16_t& TimerHandle);
// DataArrived false: the packet timer ran out.
int BPlusHandleData(TProtocolData& P, bool DataArrived, bool& Done, bool& Start, bool& Upload);

}  // namespace zc
