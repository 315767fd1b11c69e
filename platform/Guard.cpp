/*
 * Turns a caught exception into a text and hands it to the installed reporter, or prints it to
 * stderr when there is none or the reporter itself throws.
 */
#include "platform/Guard.h"

#include <cstdio>
#include <mutex>

namespace zc::platform {

namespace {

std::mutex gReporterMutex;
ExceptionReporter gReporter;

}  // namespace

void SetDefaultReporter(ExceptionReporter r) {
  std::lock_guard<std::mutex> lock(gReporterMutex);
  gReporter = std::move(r);
}

void ReportException(const std::string& where, std::exception_ptr e) {
  std::string what = "unknown exception";
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  ExceptionReporter reporter;
  {
    std::lock_guard<std::mutex> lock(gReporterMutex);
    // Copied so that the reporter runs without the lock and may call SetDefaultReporter itself.
    reporter = gReporter;
  }
  // The reporter itself must not throw past this point.
  try {
    if (reporter) {
      reporter(where, what);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "zubterm: exception in %s: %s\n", where.c_str(), what.c_str());
}

}  // namespace zc::platform
