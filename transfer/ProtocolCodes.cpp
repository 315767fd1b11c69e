/*
 * Turns protocol types, check methods and status codes into display text and formats times. The
 * name and status tables are indexed by the code itself, so their order must match the enums in
 * the header.
 */
#include "transfer/ProtocolCodes.h"

#include <array>
#include <cstdio>

namespace zc {

std::string ProtocolName(int type) {
  // The array's size comes from the type count; a type added without a name here would leave a
  // null pointer, which std::string can't take.
  static constexpr std::array<const char*, kProtocolTypeCount> kNames = {
      "None", "Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem",
      "YmodemG", "Zmodem", "Kermit", "Ascii", "B+"};
  return (type < 0 || type >= kProtocolTypeCount) ? "None" : kNames[type];
}

std::string BlockCheckName(int method) {
  switch (method) {
    case bcmChecksum: return "Checksum";
    case bcmChecksum2: return "Checksum2";
    case bcmCrc16: return "Crc16";
    case bcmCrc32: return "Crc32";
    case bcmCrcK: return "CrcKermit";
    default: return "No check";
  }
}

std::string FormatMinSec(std::int32_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
  std::string s = buf;
  // Longer results aren't cut: 60000 seconds gives "1000:00", seven characters.
  if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
  return s;
}

std::string ProtocolStatusText(unsigned code) {
  // Sized by the last code with text, 24 entries for codes 0 to 23.
  static constexpr std::array<const char*, kLastStatusWithText + 1> kTexts = {
      "OK",
      "Protocol handshaking in progress",
      "Bad date/time stamp received and ignored",
      "File rejected",
      "File renamed",
      "File skipped",
      "File doesn't exist locally, skipped",
      "File skipped ",
      "Time out in protocol",
      "Bad checksum or CRC",
      "Block too long",
      "Duplicate block received and ignored ",
      "Error in protocol",
      "Cancel requested",
      "At end of file",
      "B+ host refused resume request",
      "Block was out of sequence",
      "Aborting on carrier loss",
      "Got CrcE packet (Zmodem)",
      "Got CrcG packet (Zmodem)",
      "Got CrcW packet (Zmodem)",
      "Got CrcQ packet (Zmodem)",
      "B+ is trying to resume a download",
      "B+ host is resuming",
  };
  return code < kTexts.size() ? kTexts[code] : "";
}

}  // namespace zc
