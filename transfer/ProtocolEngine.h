// The engine table of the protocol component. Each engine describes itself
// in one TProtocolEngine and registers it with one line in its own source:
//
//   ZC_PROTOCOL_ENGINE(zmodem, kZmodemEngine);
//
// The component then finds it by protocol type; nothing else needs editing.
// (transfer/CMakeLists.txt keeps the registering objects of the known engine
// ids in every program, since nothing else refers to them.)
#pragma once

#include <cstdint>

#include "transfer/ProtocolData.h"

namespace zc {

// The engine options that the protocol component keeps while another
// engine is active and writes back, in this order, when their engine is
// chosen. Values travel as 32-bit numbers (characters and enumerations by
// ordinal, Booleans as 0/1).
enum TEngineOption : std::uint16_t {
  eoXYmodemBlockWait,
  eoZmodemOptionOverride,
  eoZmodemSkipNoFile,
  eoZmodemFileOption,
  eoZmodemRecover,
  eoZmodem8K,
  eoZmodemFinishRetry,
  eoKermitMaxLen,
  eoKermitMaxWindows,
  eoKermitSWCTurnDelay,
  eoKermitTimeoutSecs,
  eoKermitPadCharacter,
  eoKermitPadCount,
  eoKermitTerminator,
  eoKermitCtlPrefix,
  eoKermitHighbitPrefix,
  eoKermitRepeatPrefix,
  eoAsciiCharDelay,
  eoAsciiLineDelay,
  eoAsciiEOLChar,
  eoAsciiCRTranslation,
  eoAsciiLFTranslation,
  eoAsciiEOFTimeout,
  kEngineOptionCount,
  // Not kept by the component; asked of the active engine only.
  eoBlockCheckMethod = 100,  // set: the engine takes the methods it supports, ignores the rest (return 0)
  eoKermitWindowsUsed = 101, // get only
};

struct TProtocolEngine {
  const char* Name;            // for messages: "xmodem", "zmodem", ...
  std::uint16_t FirstType;     // the protocol types this engine serves,
  std::uint16_t LastType;      //   FirstType..LastType
  // Sets the engine part up for Type (allocates its buffers, sets the
  // record's defaults, SetDefaultFileProcs). 0, or negative (e.g. -8) with
  // the record unchanged and usable.
  int (*Init)(TProtocolData& P, std::uint16_t Type);
  // Frees the engine part; may be null.
  void (*Done)(TProtocolData& P);
  TProtocolPrepare PrepareReceive;
  TProtocolMachine Receive;
  TProtocolPrepare PrepareTransmit;
  TProtocolMachine Transmit;
  // The engine's option setter: 0 or a negative code; null when the engine
  // has no options. Called only while this engine is the record's.
  int (*SetOption)(TProtocolData& P, TEngineOption Option, std::uint32_t Value);
  // The engine's current value of an option; false when it keeps none.
  bool (*GetOption)(TProtocolData& P, TEngineOption Option, std::uint32_t& Value);
};

// Adds an engine to the table (later registrations of a type win); returns true.
bool RegisterProtocolEngine(const TProtocolEngine& Engine);
// The engine of a protocol type, or null.
const TProtocolEngine* FindProtocolEngine(std::uint16_t Type);

}  // namespace zc

// One line per engine, at namespace scope of the engine's source file.
#define ZC_PROTOCOL_ENGINE(id, engine) \
  extern "C" const bool zc_protocol_engine_##id = ::zc::RegisterProtocolEngine(engine)
