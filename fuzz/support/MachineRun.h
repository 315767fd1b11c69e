// What the fuzz targets of the transfer machines share: file procedures that
// touch no disk (a sender reads a made-up file, a receiver's writes go
// nowhere) and the run that feeds the input in pieces with time moving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolData.h"

namespace zc::fuzz {

namespace standin {
inline std::uint32_t fileSize = 0;
inline std::uint32_t read = 0;

inline void Prepare(TProtocolData& P) {
  P.FileOpen = true;
  P.FileSize = fileSize;
}
inline bool Read(TProtocolData&, std::uint8_t* block, std::uint16_t& count) {
  const std::uint32_t left = read < fileSize ? fileSize - read : 0;
  if (count > left) count = static_cast<std::uint16_t>(left);
  for (std::uint16_t i = 0; i < count; ++i) block[i] = static_cast<std::uint8_t>((read + i) * 37);
  read += count;
  return read >= fileSize;
}
inline bool Write(TProtocolData& P, const std::uint8_t*, std::uint16_t) { return !P.FileOpen; }
inline void Finish(TProtocolData& P) { P.FileOpen = false; }
inline bool Next(TProtocolData& P, std::string& name) {
  if (P.BatchStarted) return false;
  P.BatchStarted = true;
  name = "/nowhere/fuzz.bin";
  return true;
}
inline bool Accept(TProtocolData&, std::string&) { return true; }
}  // namespace standin

// Takes the first input byte off as the mode that picks the machine and its
// settings; false when there is no input.
inline bool TakeMode(const std::uint8_t*& data, std::size_t& size, std::uint8_t& mode) {
  if (size == 0) return false;
  mode = data[0];
  ++data;
  --size;
  return true;
}

// A new record on an in-memory line of its own; null when the record cannot
// be made.
inline std::shared_ptr<MemoryLine> RecordOnLine(std::unique_ptr<TProtocolData>& P, std::uint32_t outSize = 8192) {
  if (InitProtocolData(P, 0, 0) != 0) return nullptr;
  auto line = std::make_shared<MemoryLine>(1, outSize);
  SetProtocolPort(*P, line);
  return line;
}

// One file of fileSize bytes to send, or one to receive, and no status or log.
inline void UseStandInFiles(TProtocolData& P, std::uint32_t fileSize) {
  standin::fileSize = fileSize;
  standin::read = 0;
  P.PrepareReadProc = P.PrepareWriteProc = standin::Prepare;
  P.ReadProc = standin::Read;
  P.WriteProc = standin::Write;
  P.FinishReadProc = P.FinishWriteProc = standin::Finish;
  P.NextFileProc = standin::Next;
  P.AcceptProc = standin::Accept;
  P.StatusProc = nullptr;
  P.LogProc = nullptr;
}

// Feeds the input in pieces of step bytes, the machine answering after each;
// a piece whose last byte is odd lets the next timer run out too. Then time
// runs out up to timeouts times for whatever still waits: every machine must
// end, so one still running traps. With dropUnread what the machine leaves
// unread after a piece goes: the in-memory line offers unread bytes again
// before any timer, so a machine that reads nothing in some state (a sender
// waiting on its own timer) would never see time pass.
inline void RunInPieces(TProtocolData& P, MemoryLine& line, const std::uint8_t* data, std::size_t size,
                        std::size_t step, int timeouts, bool dropUnread = false) {
  std::size_t pos = 0;
  while (P.Running && pos < size) {
    const std::size_t n = size - pos < step ? size - pos : step;
    line.Feed({data + pos, n});
    pos += n;
    line.Pump();
    line.TakeOutput();
    if (dropUnread) line.FlushInBuffer();
    line.Pump();
    line.TakeOutput();
    if (data[pos - 1] & 1) {
      line.AdvanceToNextTimer();
      line.Pump();
      line.TakeOutput();
    }
  }
  for (int i = 0; i < timeouts && P.Running; ++i) {
    if (dropUnread) line.FlushInBuffer();
    line.AdvanceToNextTimer();
    line.Pump();
    line.TakeOutput();
  }
  if (P.Running) __builtin_trap();
}

}  // namespace zc::fuzz
