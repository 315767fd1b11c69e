// Small routines shared by the communication layer and the settings code:
// 55 ms tick timers, flag bits, checked allocation, paths, word lists, dates.
// Local paths use '/' as their only separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection/Words.h"

namespace zc {

// ---- ticks ---------------------------------------------------------------

// The tick count wraps to 0 after this many ticks (the 31-bit millisecond
// count divided by 55); no timer is longer.
constexpr std::int32_t MaxTicks = 39045157;
constexpr std::int32_t MsPerTick = 55;

// Kept in 55 ms ticks of the 31-bit clock; unlike TMsTickTimer (mailbox/MailTimer.h),
// which keeps milliseconds and counts 56 ms ticks.
struct TickTimer {
  std::int32_t StartTicks = 0;
  std::int32_t ExpireTicks = 0;
};

// The platform's millisecond count cut to 31 bits.
std::uint32_t TickCount31();
// The current tick: TickCount31() / 55, from 0 to MaxTicks.
std::int32_t CurrentTick();

void SetTickTimer(TickTimer& timer, std::int32_t ticks);
bool TickTimerDone(const TickTimer& timer);
std::int32_t TicksElapsed(const TickTimer& timer);
std::int32_t SecsElapsed(const TickTimer& timer);
std::int32_t TicksRemaining(const TickTimer& timer);
std::int32_t TicksToSecs(std::int32_t ticks);
std::int32_t SecsToTicks(std::int32_t seconds);

// Sleeps 1 ms; 0 (a result of 18 would end a yielding wait early).
int SleepYield();
// Waits until a timer for ticks is done; sleeps between tests either way.
int WaitTicks(std::int32_t ticks, bool yield);

// ---- flags and small values ----------------------------------------------

inline bool FlagIsSet(std::uint16_t flags, std::uint16_t mask) { return (flags & mask) != 0; }
inline bool ByteFlagIsSet(std::uint8_t flags, std::uint8_t mask) { return (flags & mask) != 0; }
inline void SetFlag(std::uint16_t& flags, std::uint16_t mask) { flags = static_cast<std::uint16_t>(flags | mask); }
inline void ClearFlag(std::uint16_t& flags, std::uint16_t mask) { flags = static_cast<std::uint16_t>(flags & ~mask); }
inline void SetByteFlag(std::uint8_t& flags, std::uint8_t mask) { flags = static_cast<std::uint8_t>(flags | mask); }
inline void ClearByteFlag(std::uint8_t& flags, std::uint8_t mask) { flags = static_cast<std::uint8_t>(flags & ~mask); }
inline std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
inline void* AddPtr(void* p, std::size_t offset) { return static_cast<char*>(p) + offset; }

// The decimal text of value, NUL-terminated, into dest (12 bytes suffice); returns dest.
char* LongToStrZ(char* dest, std::int32_t value);
// Decimal, or hexadecimal after "$" or "0x". On a bad character: false and
// value = its 0-based position; a text over 255 characters: false, 65535.
bool StrToWordChecked(std::string_view text, std::uint16_t& value);

// ---- memory ----------------------------------------------------------------

// Never throws: false (and p null) when memory is short.
bool GetMemCheck(void*& p, std::size_t size);
void FreeMemCheck(void*& p, std::size_t size);
void MoveBytes(const void* source, void* dest, std::size_t count);

// ---- paths -----------------------------------------------------------------

// The folder part of a path: empty without a '/', "/" for a name in the root,
// otherwise without the final '/'.
std::string ExtractPath(std::string_view path);
inline std::string ExtractPathZ(std::string_view path) { return ExtractPath(path); }
// The part after the last '/' (the whole text without one).
std::string ExtractFileNameZ(std::string_view path);
// At most count characters from the 0-based index; empty past the end.
std::string CopySubStrZ(std::string_view source, std::size_t index, std::size_t count);
// A copy with the separator appended when not empty and not ending in one.
std::string AppendBackslashZ(std::string_view dir);
// As AppendBackslashZ, but an empty text becomes "/".
std::string AppendBackslash(std::string_view dir);
// Without trailing characters below 33.
std::string TrimTrailingBlanks(std::string_view s);
// An absolute path: relative names are taken from the current directory.
std::string ExpandPath(std::string_view name);
// True for an existing regular file.
bool ExistFile(const std::string& name);
// True for an existing directory (tested with stat; the working directory is never changed).
bool DirExists(const std::string& dir);

// The last component of a file name that came from a peer, which may use
// '/' or '\' as separators. Only reduces; it does not judge the name.
std::string PeerFileName(std::string_view name);

// ---- dates (years 0..99 mean 1900..1999) -----------------------------------

bool IsLeapYear(int year);
int DaysInMonth(int month, int year);
bool ValidDate(int day, int month, int year);
// Days since 1 January 1600 (day 0); -1 for an invalid date.
std::int32_t DMYToDayNumber(int day, int month, int year);

}  // namespace zc
