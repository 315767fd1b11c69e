/*
 * Keeps one table of transfer engines for the whole process, indexed by protocol type and guarded
 * by a mutex; registration fills it and lookup reads it.
 */
#include "transfer/ProtocolEngine.h"

#include <array>
#include <mutex>

namespace zc {
namespace {

struct EngineTable {
  std::mutex lock;
  std::array<TProtocolEngine, kProtocolTypeCount> engines{};
  std::array<bool, kProtocolTypeCount> present{};
};

// Built on first use: registrations run during static initialisation.
EngineTable& Table() {
  static EngineTable table;
  return table;
}

}  // namespace

bool RegisterProtocolEngine(const TProtocolEngine& engine) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  for (unsigned type = engine.FirstType; type <= engine.LastType && type < kProtocolTypeCount; ++type) {
    t.engines[type] = engine;
    t.present[type] = true;
  }
  return true;
}

const TProtocolEngine* FindProtocolEngine(std::uint16_t type) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  if (type >= kProtocolTypeCount || !t.present[type]) return nullptr;
  // The pointer stays valid without the lock because the table is static, but registering the same
  // type again overwrites what it points to.
  return &t.engines[type];
}

}  // namespace zc
