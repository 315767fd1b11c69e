// A tiny Hayes modem on a pty for the line-library tests: answers AT commands
// with OK, and ATD by the number dialled (see the table in FakeModem.cpp).
#pragma once

#include <atomic>
#include <string>
#include <mutex>
#include <thread>

#include "tests/support/PtyPair.h"

class FakeModem {
 public:
  FakeModem();
  ~FakeModem();
  const std::string& Path() const { return pty_.path; }
  // Closes the modem's side: the line goes away under the caller.
  void HangUpRemote();
  // Everything the modem received, for checks.
  std::string Received();
  // Puts text on the line as if the modem had said it.
  void Say(const std::string& text);
  // A silent modem reads and never answers.
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  void Run();
  zc::test::PtyPair pty_;
  int wake_ = -1;
  std::atomic<bool> silent_{false};
  std::atomic<bool> online_{false};
  std::string received_;
  std::mutex* mutex_;
  std::thread thread_;
};
