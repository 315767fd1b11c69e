// The exception guard at every handler boundary: no exception crosses a thread
// or the event loop. A caught exception goes to a reporter (the component's
// error event or the application's default handler).
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zc::platform {

using ExceptionReporter = std::function<void(const std::string& where, const std::string& what)>;

// The process-wide default reporter (the application's message box); tests replace it.
void SetDefaultReporter(ExceptionReporter r);
void ReportException(const std::string& where, std::exception_ptr e);

// Runs f; any exception is reported and swallowed. Returns true when f returned normally.
template <class F>
bool Guarded(const char* where, F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    ReportException(where, std::current_exception());
    return false;
  }
}

}  // namespace zc::platform
