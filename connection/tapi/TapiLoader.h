// The telephony line functions without linking them: the line library is
// loaded on first use from the program's lib/ folder, each function fetched by
// name, and every call reports a missing library or entry as an error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connection/tapi/TapiDefs.h"

namespace zc {

// Loads the library once; false (and another try next time) when it is missing.
bool LoadTapi();
// Frees the library (program exit; tests).
void UnloadTapi();
// Absolute path the loader opens.
std::string TapiLibraryPath();

using namespace zc::tapi;

std::int32_t TapiLineInitialize(HLINEAPP* app, void* instance, LINECALLBACK callback, const char* appName,
                                std::uint32_t* numDevs);
std::int32_t TapiLineShutdown(HLINEAPP app);
std::int32_t TapiNegotiateAPIVersion(HLINEAPP app, std::uint32_t deviceId, std::uint32_t low, std::uint32_t high,
                                     std::uint32_t* version, void* extensionId);
std::int32_t TapiLineOpen(HLINEAPP app, std::uint32_t deviceId, HLINE* line, std::uint32_t version,
                          std::uint32_t extVersion, std::uintptr_t cbInstance, std::uint32_t privileges,
                          std::uint32_t mediaModes, const LINECALLPARAMS* params);
std::int32_t TapiLineMakeCall(HLINE line, HCALL* call, const char* address, std::uint32_t country,
                              const LINECALLPARAMS* params);
std::int32_t TapiLineAccept(HCALL call, const char* userData, std::uint32_t size);
std::int32_t TapiLineAnswer(HCALL call, const char* userData, std::uint32_t size);
std::int32_t TapiLineDeallocateCall(HCALL call);
std::int32_t TapiLineDrop(HCALL call, const char* userData, std::uint32_t size);
std::int32_t TapiLineClose(HLINE line);
std::int32_t TapiLineConfigDialog(std::uint32_t deviceId, std::uintptr_t owner, const char* deviceClass);
std::int32_t TapiLineGetID(HLINE line, std::uint32_t addressId, HCALL call, std::uint32_t select, VARSTRING* out,
                           const char* deviceClass);
std::int32_t TapiSetStatusMessages(HLINE line, std::uint32_t lineStates, std::uint32_t addressStates);

// Fetch a variable-length record into a block that grows until it fits; the
// caller frees it with std::free. On failure the block is null.
std::int32_t TapiGetDevCaps(HLINEAPP app, std::uint32_t deviceId, std::uint32_t version, std::uint32_t extVersion,
                            LINEDEVCAPS*& caps);
std::int32_t TapiGetCallInfo(HCALL call, LINECALLINFO*& info);

// A text field of a record, or empty when size and offset do not lie inside it.
std::string TapiRecordText(const void* record, std::uint32_t offset, std::uint32_t size);

// The names of the telephony lines ("<noname>" for a line without one), for
// the lists that offer them; without telephony, what was found before it failed.
std::vector<std::string> TapiLineNames();

}  // namespace zc
