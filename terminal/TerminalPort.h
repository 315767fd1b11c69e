// What the terminal components need of a port component: its dispatcher
// handle, and telling its user windows when it opened or is closing.
#pragma once

namespace zc {

class TTerminalPortUser {
 public:
  virtual ~TTerminalPortUser() = default;
  virtual void PortOpened() = 0;
  virtual void PortClosing() = 0;
};

class TTerminalPort {
 public:
  virtual ~TTerminalPort() = default;
  // The dispatcher handle; 0 when the port is not open. Asking may open a
  // port that opens by itself.
  virtual int PortHandle() = 0;
  virtual bool PortOpen() const = 0;
  virtual void AddUser(TTerminalPortUser* /*user*/) {}
  virtual void RemoveUser(TTerminalPortUser* /*user*/) {}
};

// A port that is already open in the dispatcher, named by its handle.
class THandlePort : public TTerminalPort {
 public:
  explicit THandlePort(int handle = 0) : handle_(handle) {}
  void SetHandle(int handle) { handle_ = handle; }
  int PortHandle() override { return handle_; }
  bool PortOpen() const override { return handle_ != 0; }

 private:
  int handle_;
};

}  // namespace zc
