// The steps of the B+ engine that its files share; for the files of this
// folder only.
#pragma once

#include <cstdint>

#include "transfer/ProtocolData.h"
#include "transfer/bplus/BPlusPackets.h"

namespace zc::bplus_internal {

// ---- the machines' common steps (BPlus.cpp) ------------------------------------

void ArmTimer(TProtocolData& P, std::int32_t ticks);
// After a failure packet: false when the host is silent (the kept error is
// the transfer's at once).
bool BeginErrorWait(TProtocolData& P);
bool ErrorAckDone(TProtocolData& P);
void Frame(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger, std::uint8_t waitErrorAck,
           std::uint8_t finish, std::uint8_t error);
std::uint16_t EndMachine(TProtocolData& P, std::uint8_t done);

// ---- the upload (BPlusSend.cpp) -------------------------------------------------

void BPlusPrepareTransmit(TProtocolData& P);
std::uint16_t BPlusTransmit(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger);

// ---- the download (BPlusReceive.cpp) ----------------------------------------------

void BPlusPrepareReceive(TProtocolData& P);
std::uint16_t BPlusReceive(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger);

// ---- the download's file procedures (BPlusFiles.cpp) ------------------------------

void BPlusPrepareWriting(TProtocolData& P);
void BPlusRestartWriting(TProtocolData& P);

}  // namespace zc::bplus_internal
