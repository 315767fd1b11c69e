// A port's trigger tables: the avail length, 10 timer, 20 data and 10 status
// triggers and the table of handles 1..41. TTriggerSave is what SaveTriggers
// copies out and RestoreTriggers copies back (the component keeps one across
// a close and reopen).
#pragma once

#include <array>
#include <cstdint>

#include "connection/ZcUtil.h"

namespace zc {

constexpr int MaxTimerTriggers = 10;
constexpr int MaxDataTriggers = 20;
constexpr int MaxStatusTriggers = 10;
constexpr int MaxTriggerHandle = 41;
constexpr int MaxTriggerLen = 21;

// Kinds in the handle table.
constexpr std::uint8_t tkTimer = 2;
constexpr std::uint8_t tkData = 3;
constexpr std::uint8_t tkStatus = 4;

struct TTimerTrigger {
  std::uint16_t Handle = 0;
  TickTimer Timer;
  std::int32_t Ticks = 0;
  bool InUse = false;
  bool Armed = false;
};

struct TDataTrigger {
  std::uint16_t Handle = 0;
  std::uint16_t Length = 0;
  std::array<std::uint16_t, MaxTriggerLen + 1> Match{};  // partial-match positions
  bool Found = false;
  bool IgnoreCase = false;
  std::array<char, MaxTriggerLen + 1> Text{};
};

struct TStatusTrigger {
  std::uint16_t Handle = 0;
  std::uint16_t Kind = 0;
  bool Armed = false;
  std::uint16_t Value = 0;  // stModem: low byte expected state, high byte mask
};

struct THandleEntry {
  std::uint16_t Slot = 0;  // 1-based; 0 = free
  std::uint8_t Kind = 0;
};

struct TTriggerSave {
  std::uint16_t AvailLength = 0;
  std::array<THandleEntry, MaxTriggerHandle + 1> Handles{};  // index = trigger handle
  std::array<TTimerTrigger, MaxTimerTriggers> Timers{};
  std::array<TDataTrigger, MaxDataTriggers> Data{};
  std::array<TStatusTrigger, MaxStatusTriggers> Status{};
};

}  // namespace zc
