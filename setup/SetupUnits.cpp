#include "setup/SetupUnits.h"

#include <memory>
#include <vector>

#include "setup/BlockIO.h"
#include "setup/SetupLog.h"
#include "setup/WatchPorts.h"

namespace zc::setup {

namespace {

// The data units' globals: two records that may hold an open file and a buffer.
struct TDataRecord {
  TDosFile file;
  std::vector<std::uint8_t> buffer;
};

std::vector<TWatchPort> gWatchPorts;
std::unique_ptr<TDataRecord> gRecordA, gRecordB;

}  // namespace

TSetupUnits::TSetupUnits() {
  gRecordA = std::make_unique<TDataRecord>();
  gRecordB = std::make_unique<TDataRecord>();
  gWatchPorts = LoadWatchPorts();
}

TSetupUnits::~TSetupUnits() {
  for (auto* r : {gRecordA.get(), gRecordB.get()})
    if (r) Dos_Close(r->file);
  gRecordA.reset();
  gRecordB.reset();
  gWatchPorts.clear();
  CloseLogFile();
}

}  // namespace zc::setup
