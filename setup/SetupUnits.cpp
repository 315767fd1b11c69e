#include "setup/SetupUnits.h"

namespace zc::setup {

TSetupUnits::TSetupUnits() {}
TSetupUnits::~TSetupUnits() {}

}  // namespace zc::setup
