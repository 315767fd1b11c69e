/*
 * Loads the telephony library on first use and wraps its entry points. A wrapper passes a slot of
 * the gTapi table to Call, which makes sure the library is loaded and returns an error code
 * instead of calling through an empty slot. Records of variable length come from FetchRecord,
 * which repeats the request with a larger block until it fits; the caller then owns the block and
 * releases it with std::free. TapiLineNames uses these pieces in order: initialize, negotiate,
 * fetch, read the name, shut down.
 */
#include "connection/tapi/TapiLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "connection/ZcErrors.h"
#include "platform/Folders.h"

namespace zc {

namespace {

// Sizes the first fetch of each record tries.
constexpr std::uint32_t kDevCapsSize = 240;
constexpr std::uint32_t kCallInfoSize = 296;
// No record of the line library comes near this; a bigger need is a fault.
constexpr std::uint32_t kMaxRecordSize = 1 << 20;

// One slot per entry point, null while nothing is loaded or when the library lacks the name. A
// slot declared void* needs a PFN_ type before Call can use it, because Call invokes the slot's
// value.
struct Entries {
  void* library = nullptr;
  PFN_lineInitialize initialize = nullptr;
  PFN_lineShutdown shutdown = nullptr;
  PFN_lineNegotiateAPIVersion negotiate = nullptr;
  PFN_lineGetDevCaps getDevCaps = nullptr;
  PFN_lineOpen open = nullptr;
  PFN_lineMakeCall makeCall = nullptr;
  PFN_lineAccept accept = nullptr;
  PFN_lineAnswer answer = nullptr;
  PFN_lineDeallocateCall deallocateCall = nullptr;
  PFN_lineDrop drop = nullptr;
  PFN_lineClose close = nullptr;
  void* getCountry = nullptr;
  PFN_lineConfigDialog configDialog = nullptr;
  PFN_lineGetID getID = nullptr;
  PFN_lineSetStatusMessages setStatusMessages = nullptr;
  void* getStatusMessages = nullptr;
  void* getAddressStatus = nullptr;
  void* getDevConfig = nullptr;
  void* setDevConfig = nullptr;
  PFN_lineGetCallInfo getCallInfo = nullptr;
  void* getCallStatus = nullptr;
  void* setMediaMode = nullptr;
};

std::mutex gMutex;
Entries gTapi;

// Needs gTapi.library to be set already; a name that is not found leaves the slot null.
template <class T>
void Fetch(T& slot, const char* name) {
  slot = reinterpret_cast<T>(::dlsym(gTapi.library, name));
}

// Calls an entry point, or reports why it cannot.
template <class Fn, class... Args>
std::int32_t Call(Fn Entries::*entry, Args... args) {
  // The slot comes in as a member pointer, not as a value, because it is filled only once LoadTapi
  // has run.
  if (!LoadTapi()) return ecTapiLoadFail;
  Fn fn = gTapi.*entry;
  if (!fn) return ecTapiGetAddrFail;
  return fn(args...);
}

// Grows a record block until the library says it fits.
template <class Rec, class Fetcher>
std::int32_t FetchRecord(std::uint32_t firstSize, Rec*& out, Fetcher fetch) {
  out = nullptr;
  std::uint32_t size = firstSize;
  // The needed size may change between two requests, so the loop goes on, but for at most 8
  // blocks. With a first size of 240 and a reported need of 300, the second round asks with 300
  // and normally ends there.
  for (int tries = 0; tries < 8; ++tries) {
    // Zero-filled, so fields the library leaves alone read as 0.
    auto* rec = static_cast<Rec*>(std::calloc(1, size));
    if (!rec) return ecOutOfMemory;
    rec->dwTotalSize = size;
    std::int32_t r = fetch(rec);
    rec->dwTotalSize = size;  // what was allocated, whatever the library wrote there
    if (r != 0 || rec->dwNeededSize <= size) {
      if (r != 0) {
        std::free(rec);
        return r;
      }
      out = rec;
      return 0;
    }
    // Must be read before the block is freed.
    size = rec->dwNeededSize;
    std::free(rec);
    if (size > kMaxRecordSize) return ecOutOfMemory;
  }
  return ecOutOfMemory;
}

}  // namespace

std::string TapiLibraryPath() { return platform::ProgramFolder() + "/lib/libzctapi.so"; }

// Returns at once when the library is loaded. After a failure gTapi.library is still null, so the
// next call tries again. A missing entry point does not make loading fail; it shows up as
// ecTapiGetAddrFail when that function is called.
bool LoadTapi() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gTapi.library) return true;
  // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call.
  void* lib = ::dlopen(TapiLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  gTapi = Entries{};
  gTapi.library = lib;
  Fetch(gTapi.initialize, "lineInitialize");
  Fetch(gTapi.shutdown, "lineShutdown");
  Fetch(gTapi.negotiate, "lineNegotiateAPIVersion");
  Fetch(gTapi.getDevCaps, "lineGetDevCaps");
  Fetch(gTapi.open, "lineOpen");
  Fetch(gTapi.makeCall, "lineMakeCall");
  Fetch(gTapi.accept, "lineAccept");
  Fetch(gTapi.answer, "lineAnswer");
  Fetch(gTapi.deallocateCall, "lineDeallocateCall");
  Fetch(gTapi.drop, "lineDrop");
  Fetch(gTapi.close, "lineClose");
  Fetch(gTapi.getCountry, "lineGetCountry");
  Fetch(gTapi.configDialog, "lineConfigDialog");
  Fetch(gTapi.getID, "lineGetID");
  Fetch(gTapi.setStatusMessages, "lineSetStatusMessages");
  Fetch(gTapi.getStatusMessages, "lineGetStatusMessages");
  Fetch(gTapi.getAddressStatus, "lineGetAddressStatus");
  Fetch(gTapi.getDevConfig, "lineGetDevConfig");
  Fetch(gTapi.setDevConfig, "lineSetDevConfig");
  Fetch(gTapi.getCallInfo, "lineGetCallInfo");
  Fetch(gTapi.getCallStatus, "lineGetCallStatus");
  Fetch(gTapi.setMediaMode, "lineSetMediaMode");
  return true;
}

// The table is cleared together with the library, since its addresses point into code that may be
// unmapped. The next wrapper call loads the library again.
void UnloadTapi() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gTapi.library) ::dlclose(gTapi.library);
  gTapi = Entries{};
}

std::int32_t TapiLineInitialize(HLINEAPP* app, void* instance, LINECALLBACK callback, const char* appName,
                                std::uint32_t* numDevs) {
  return Call(&Entries::initialize, app, instance, callback, appName, numDevs);
}
std::int32_t TapiLineShutdown(HLINEAPP app) { return Call(&Entries::shutdown, app); }
std::int32_t TapiNegotiateAPIVersion(HLINEAPP app, std::uint32_t deviceId, std::uint32_t low, std::uint32_t high,
                                     std::uint32_t* version, void* extensionId) {
  return Call(&Entries::negotiate, app, deviceId, low, high, version, extensionId);
}
std::int32_t TapiLineOpen(HLINEAPP app, std::uint32_t deviceId, HLINE* line, std::uint32_t version,
                          std::uint32_t extVersion, std::uintptr_t cbInstance, std::uint32_t privileges,
                          std::uint32_t mediaModes, const LINECALLPARAMS* params) {
  return Call(&Entries::open, app, deviceId, line, version, extVersion, cbInstance, privileges, mediaModes, params);
}
// A positive result is only a request id: the call has been requested, and LINE_REPLY brings the
// outcome.
std::int32_t TapiLineMakeCall(HLINE line, HCALL* call, const char* address, std::uint32_t country,
                              const LINECALLPARAMS* params) {
  return Call(&Entries::makeCall, line, call, address, country, params);
}
std::int32_t TapiLineAccept(HCALL call, const char* userData, std::uint32_t size) {
  return Call(&Entries::accept, call, userData, size);
}
std::int32_t TapiLineAnswer(HCALL call, const char* userData, std::uint32_t size) {
  return Call(&Entries::answer, call, userData, size);
}
std::int32_t TapiLineDeallocateCall(HCALL call) { return Call(&Entries::deallocateCall, call); }
std::int32_t TapiLineDrop(HCALL call, const char* userData, std::uint32_t size) {
  return Call(&Entries::drop, call, userData, size);
}
std::int32_t TapiLineClose(HLINE line) { return Call(&Entries::close, line); }
std::int32_t TapiLineConfigDialog(std::uint32_t deviceId, std::uintptr_t owner, const char* deviceClass) {
  return Call(&Entries::configDialog, deviceId, owner, deviceClass);
}
// Unlike the record fetchers below, this does not grow the block; the caller compares dwNeededSize
// with dwTotalSize itself.
std::int32_t TapiLineGetID(HLINE line, std::uint32_t addressId, HCALL call, std::uint32_t select, VARSTRING* out,
                           const char* deviceClass) {
  return Call(&Entries::getID, line, addressId, call, select, out, deviceClass);
}
std::int32_t TapiSetStatusMessages(HLINE line, std::uint32_t lineStates, std::uint32_t addressStates) {
  return Call(&Entries::setStatusMessages, line, lineStates, addressStates);
}

// On success caps belongs to the caller, who frees it with std::free; on failure it is null.
std::int32_t TapiGetDevCaps(HLINEAPP app, std::uint32_t deviceId, std::uint32_t version, std::uint32_t extVersion,
                            LINEDEVCAPS*& caps) {
  return FetchRecord<LINEDEVCAPS>(kDevCapsSize, caps, [&](LINEDEVCAPS* rec) {
    return Call(&Entries::getDevCaps, app, deviceId, version, extVersion, rec);
  });
}

std::int32_t TapiGetCallInfo(HCALL call, LINECALLINFO*& info) {
  return FetchRecord<LINECALLINFO>(kCallInfoSize, info,
                                   [&](LINECALLINFO* rec) { return Call(&Entries::getCallInfo, call, rec); });
}

std::string TapiRecordText(const void* record, std::uint32_t offset, std::uint32_t size) {
  if (!record || size == 0) return {};
  // The first field of every record is its total size, and FetchRecord has put the allocated size
  // there, so it bounds the text.
  const std::uint32_t total = *static_cast<const std::uint32_t*>(record);
  // An offset below 12 would point into the three size fields. Comparing size with total - offset
  // avoids the overflow that offset + size could have: with total 240, offset 236 and size 8 only
  // 4 bytes remain, so the result is empty.
  if (offset < 12 || offset > total || size > total - offset) return {};
  const char* p = static_cast<const char*>(record) + offset;
  // Ends the text at the first NUL, or at size when there is none.
  std::size_t len = ::strnlen(p, size);
  return std::string(p, len);
}

namespace {
void IgnoreLineEvents(std::uint32_t, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                      std::uintptr_t) {}
}  // namespace

// A device that fails negotiation is skipped, so a position in the result need not be the device
// id: if device 1 of 0 to 2 is refused, names[1] belongs to device 2.
std::vector<std::string> TapiLineNames() {
  std::vector<std::string> names;
  HLINEAPP app = 0;
  std::uint32_t devices = 0;
  if (TapiLineInitialize(&app, nullptr, &IgnoreLineEvents, "", &devices) >= 0) {
    for (std::uint32_t id = 0; id < (devices & 0xFFFF); ++id) {
      std::uint32_t version = 0;
      char ext[16];
      if (TapiNegotiateAPIVersion(app, id, TAPI_VERSION, TAPI_VERSION, &version, ext) != 0) continue;
      LINEDEVCAPS* caps = nullptr;
      const std::int32_t rc = TapiGetDevCaps(app, id, version, 0, caps);
      // FetchRecord leaves caps null on every failure, so the second test also catches error codes
      // that are not negative. The names gathered so far are still returned.
      if (rc < 0 || !caps) {
        std::free(caps);
        break;
      }
      std::string name = TapiRecordText(caps, caps->dwLineNameOffset, caps->dwLineNameSize & 0xFF);
      std::free(caps);
      // A device without a readable name still gets an entry.
      names.push_back(name.empty() ? "<noname>" : name);
    }
  }
  TapiLineShutdown(app);
  return names;
}

}  // namespace zc
