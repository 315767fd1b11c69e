// What setup's general units do at start and at exit: the mailbox's port
// list is read, the log is opened (with nowhere to go), and both are freed
// at the end. Setup itself uses neither.
#pragma once

namespace zc::setup {

class TSetupUnits {
 public:
  TSetupUnits();
  ~TSetupUnits();
  TSetupUnits(const TSetupUnits&) = delete;
  TSetupUnits& operator=(const TSetupUnits&) = delete;
};

}  // namespace zc::setup
