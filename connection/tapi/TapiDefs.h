// The telephony line interface shared by the line library and its loader:
// handles, constants, the variable-length records and the function types.
// Every record starts with its total, needed and used sizes; variable parts
// sit behind the fixed part, named by size and offset fields.
#pragma once

#include <cstdint>

namespace zc::tapi {

using HLINEAPP = std::uint32_t;
using HLINE = std::uint32_t;
using HCALL = std::uint32_t;

// Results: 0 success, a positive request id, or a LINEERR_ value (negative as signed).
constexpr std::int32_t LineErr(std::uint32_t n) { return static_cast<std::int32_t>(0x80000000u | n); }
// LineErr sets the top bit: code 1 becomes 0x80000001, which is -2147483647 as signed, so a test
// for less than 0 catches all of these values.
constexpr std::int32_t LINEERR_ALLOCATED = LineErr(0x01);
constexpr std::int32_t LINEERR_BADDEVICEID = LineErr(0x02);
constexpr std::int32_t LINEERR_CALLUNAVAIL = LineErr(0x05);
constexpr std::int32_t LINEERR_INCOMPATIBLEAPIVERSION = LineErr(0x0C);
constexpr std::int32_t LINEERR_INUSE = LineErr(0x0F);
constexpr std::int32_t LINEERR_INVALADDRESS = LineErr(0x10);
constexpr std::int32_t LINEERR_INVALAPPHANDLE = LineErr(0x14);
constexpr std::int32_t LINEERR_INVALCALLHANDLE = LineErr(0x18);
constexpr std::int32_t LINEERR_INVALCALLSTATE = LineErr(0x1C);
constexpr std::int32_t LINEERR_INVALDEVICECLASS = LineErr(0x23);
constexpr std::int32_t LINEERR_INVALLINEHANDLE = LineErr(0x2B);
constexpr std::int32_t LINEERR_INVALPARAM = LineErr(0x32);
constexpr std::int32_t LINEERR_INVALPOINTER = LineErr(0x35);
constexpr std::int32_t LINEERR_NODEVICE = LineErr(0x42);
constexpr std::int32_t LINEERR_OPERATIONFAILED = LineErr(0x48);
constexpr std::int32_t LINEERR_OPERATIONUNAVAIL = LineErr(0x49);
constexpr std::int32_t LINEERR_RESOURCEUNAVAIL = LineErr(0x4B);
// Concerns a block that cannot even hold the fixed part. If only the variable parts lack room, the
// call succeeds with dwNeededSize above dwTotalSize; FetchRecord grows the block in that case but
// gives up on this error.
constexpr std::int32_t LINEERR_STRUCTURETOOSMALL = LineErr(0x4D);

// Callback messages.
constexpr std::uint32_t LINE_CALLSTATE = 2;
constexpr std::uint32_t LINE_LINEDEVSTATE = 8;
// Completes a request that returned a positive id: dwParam1 carries that id and dwParam2 the
// outcome, 0 or a LINEERR_ value.
constexpr std::uint32_t LINE_REPLY = 12;

// Call states (one bit each).
constexpr std::uint32_t LINECALLSTATE_IDLE = 0x1;
// Single bits let one mask test several states: DIALTONE and DIALING together are 0x18.
constexpr std::uint32_t LINECALLSTATE_DIALTONE = 0x8;
constexpr std::uint32_t LINECALLSTATE_DIALING = 0x10;
constexpr std::uint32_t LINECALLSTATE_CONNECTED = 0x100;
constexpr std::uint32_t LINECALLSTATE_PROCEEDING = 0x200;
constexpr std::uint32_t LINECALLSTATE_DISCONNECTED = 0x4000;

// The reason a call ended, delivered in dwParam2 of a LINE_CALLSTATE message whose dwParam1 is
// LINECALLSTATE_DISCONNECTED.
constexpr std::uint32_t LINEDISCONNECTMODE_NORMAL = 0x1;
constexpr std::uint32_t LINEDISCONNECTMODE_UNKNOWN = 0x2;
constexpr std::uint32_t LINEDISCONNECTMODE_REJECT = 0x4;
constexpr std::uint32_t LINEDISCONNECTMODE_BUSY = 0x20;
constexpr std::uint32_t LINEDISCONNECTMODE_NOANSWER = 0x40;
constexpr std::uint32_t LINEDISCONNECTMODE_UNAVAIL = 0x800;
constexpr std::uint32_t LINEDISCONNECTMODE_NODIALTONE = 0x1000;

// Having no privilege is a bit of its own, so 0 does not express it.
constexpr std::uint32_t LINECALLPRIVILEGE_NONE = 1;
constexpr std::uint32_t LINECALLPRIVILEGE_OWNER = 4;
constexpr std::uint32_t LINEMEDIAMODE_DATAMODEM = 16;
constexpr std::uint32_t LINEBEARERMODE_VOICE = 1;
constexpr std::uint32_t LINEBEARERMODE_PASSTHROUGH = 0x40;
// Tells lineGetID which of its arguments to go by: here the HCALL, not the line or the address.
constexpr std::uint32_t LINECALLSELECT_CALL = 4;
constexpr std::uint32_t STRINGFORMAT_BINARY = 4;

// The high word is the major and the low word the minor version, so this is 1.4. TapiLineNames
// passes it as both lower and upper bound, which leaves out a device that cannot agree on exactly
// this version.
constexpr std::uint32_t TAPI_VERSION = 0x00010004;

// Declares 16 fields, 64 bytes, while TapiGetDevCaps starts with a block of 240. The library may
// fill bytes behind the last field, so sizeof is no measure for the allocation. Field order and
// width are the binary layout and must not change.
struct LINEDEVCAPS {
  std::uint32_t dwTotalSize;
  // What the whole record would take. A value above dwTotalSize means that parts were left out,
  // and FetchRecord uses it as the size of the next block.
  std::uint32_t dwNeededSize;
  std::uint32_t dwUsedSize;
  std::uint32_t dwProviderInfoSize;
  std::uint32_t dwProviderInfoOffset;
  std::uint32_t dwSwitchInfoSize;
  std::uint32_t dwSwitchInfoOffset;
  std::uint32_t dwPermanentLineID;
  std::uint32_t dwLineNameSize;  // with the terminating NUL
  // Counted from the start of the record, not from the end of the fixed part; TapiRecordText
  // resolves it with the size above.
  std::uint32_t dwLineNameOffset;
  std::uint32_t dwStringFormat;
  std::uint32_t dwAddressModes;
  std::uint32_t dwNumAddresses;
  std::uint32_t dwBearerModes;
  std::uint32_t dwMaxRate;
  std::uint32_t dwMediaModes;
};

// As with LINEDEVCAPS, only the beginning is declared: 10 fields, 40 bytes, against a first block
// of 296 in TapiGetCallInfo.
struct LINECALLINFO {
  std::uint32_t dwTotalSize;
  std::uint32_t dwNeededSize;
  std::uint32_t dwUsedSize;
  HLINE hLine;
  std::uint32_t dwLineDeviceID;
  std::uint32_t dwAddressID;
  std::uint32_t dwBearerMode;
  std::uint32_t dwRate;
  std::uint32_t dwMediaMode;
  std::uint32_t dwCallState;
};

// The 24-byte head of a block the caller allocates with room for the data behind it; dwTotalSize
// must state the whole block before the call.
struct VARSTRING {
  std::uint32_t dwTotalSize;
  std::uint32_t dwNeededSize;
  std::uint32_t dwUsedSize;
  std::uint32_t dwStringFormat;
  std::uint32_t dwStringSize;
  std::uint32_t dwStringOffset;
};

// 112 bytes, zero-filled by the caller except for the fields it sets.
struct LINECALLPARAMS {
  std::uint32_t dwTotalSize;
  std::uint32_t dwBearerMode;
  std::uint32_t dwMinRate;
  std::uint32_t dwMaxRate;
  std::uint32_t dwMediaMode;
  // The five named fields take 20 bytes and these 23 take 92, together 112. Giving one of them a
  // name means shortening the array by one.
  std::uint32_t dwRest[23];
};
// The library reads this record by byte position, so a change of its size has to stop the build.
static_assert(sizeof(LINECALLPARAMS) == 112);

// Delivered on the GUI thread, through its event loop.
using LINECALLBACK = void (*)(std::uint32_t hDevice, std::uint32_t dwMessage, std::uintptr_t dwInstance,
                              std::uintptr_t dwParam1, std::uintptr_t dwParam2, std::uintptr_t dwParam3);

extern "C" {
using PFN_lineInitialize = std::int32_t (*)(HLINEAPP*, void* instance, LINECALLBACK, const char* appName,
                                            std::uint32_t* numDevs);
using PFN_lineShutdown = std::int32_t (*)(HLINEAPP);
using PFN_lineNegotiateAPIVersion = std::int32_t (*)(HLINEAPP, std::uint32_t deviceId, std::uint32_t low,
                                                     std::uint32_t high, std::uint32_t* version,
                                                     void* extensionId /* 16 bytes */);
using PFN_lineGetDevCaps = std::int32_t (*)(HLINEAPP, std::uint32_t deviceId, std::uint32_t version,
                                            std::uint32_t extVersion, LINEDEVCAPS*);
using PFN_lineOpen = std::int32_t (*)(HLINEAPP, std::uint32_t deviceId, HLINE*, std::uint32_t version,
                                      std::uint32_t extVersion, std::uintptr_t cbInstance,
                                      std::uint32_t privileges, std::uint32_t mediaModes,
                                      const LINECALLPARAMS*);
using PFN_lineMakeCall = std::int32_t (*)(HLINE, HCALL*, const char* address, std::uint32_t country,
                                          const LINECALLPARAMS*);
using PFN_lineAccept = std::int32_t (*)(HCALL, const char* userData, std::uint32_t size);
using PFN_lineAnswer = std::int32_t (*)(HCALL, const char* userData, std::uint32_t size);
using PFN_lineDeallocateCall = std::int32_t (*)(HCALL);
using PFN_lineDrop = std::int32_t (*)(HCALL, const char* userData, std::uint32_t size);
using PFN_lineClose = std::int32_t (*)(HLINE);
using PFN_lineConfigDialog = std::int32_t (*)(std::uint32_t deviceId, std::uintptr_t owner, const char* deviceClass);
using PFN_lineGetID = std::int32_t (*)(HLINE, std::uint32_t addressId, HCALL, std::uint32_t select, VARSTRING*,
                                       const char* deviceClass);
using PFN_lineSetStatusMessages = std::int32_t (*)(HLINE, std::uint32_t lineStates, std::uint32_t addressStates);
using PFN_lineGetCallInfo = std::int32_t (*)(HCALL, LINECALLINFO*);
}

}  // namespace zc::tapi
