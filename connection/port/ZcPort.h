// The port dispatcher: a table of up to 50 open serial ports named by a
// PortHandle (1..50), each with its receive and output rings, three threads
// and its triggers. Every routine takes the handle first and returns an error
// code (zero or positive success or a count, negative an error of
// connection/ZcErrors.h) unless said otherwise. Callable from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "connection/port/TriggerTables.h"
#include "platform/Messages.h"

namespace zc {

constexpr int MaxPorts = 50;
constexpr int RxRingSize = 8192;

// Dispatch modes of a port and the component's dispatcher modes.
constexpr std::uint16_t dmNoDispatch = 0;
constexpr std::uint16_t dmThreads = 4;
constexpr std::uint16_t dmTimer = 5;

// Parity codes (TParity).
enum TParity : std::uint16_t { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };

// Hardware-flow option bits (THWFlowOptions).
constexpr std::uint16_t hwfUseDTR = 1;
constexpr std::uint16_t hwfUseRTS = 2;
constexpr std::uint16_t hwfRequireDSR = 4;
constexpr std::uint16_t hwfRequireCTS = 8;
// Software-flow bits: the transmit side obeys XON/XOFF, the receive side sends them.
constexpr std::uint16_t swfTransmitBit = 1;
constexpr std::uint16_t swfReceiveBit = 2;

// Port option bits (only poReadDirect has an effect).
constexpr std::uint16_t poMsrShadow = 1;
constexpr std::uint16_t poReadDirect = 2;  // readers consume at once, also during a delivery
constexpr std::uint16_t poEventWord = 4;

// Trigger messages: wParam as listed, lParam = (PortHandle << 16) | low word.
constexpr std::uint32_t msgTriggerAvail = 0x7E01;   // w: unread bytes offered
constexpr std::uint32_t msgTriggerData = 0x7E02;    // w: trigger handle, low: its length
constexpr std::uint32_t msgTriggerTimer = 0x7E03;   // w: trigger handle
constexpr std::uint32_t msgTriggerStatus = 0x7E04;  // w: trigger handle, low: per kind

// Status-trigger kinds.
constexpr std::uint16_t stNever = 0;
constexpr std::uint16_t stModem = 1;         // a masked modem-status bit changed
constexpr std::uint16_t stLine = 2;          // a line error or break
constexpr std::uint16_t stOutBuffFree = 3;   // OutBuffFree >= value (low: free count)
constexpr std::uint16_t stOutBuffUsed = 4;   // OutBuffUsed <= value (low: used count)
constexpr std::uint16_t stOutSent = 5;       // PutBlock was called
// Line-error options of an stLine trigger.
constexpr std::uint16_t lsOverrun = 1;
constexpr std::uint16_t lsParity = 2;
constexpr std::uint16_t lsFraming = 4;
constexpr std::uint16_t lsBreak = 8;

// The avail trigger's handle.
constexpr std::uint16_t AvailTriggerHandle = 1;

// ---- port table and port records -----------------------------------------

// Handle in 1..50 naming an open port.
bool ValidPort(int port);

// Opens a device by name: "COMn" or "\\.\COMn" through the [Devices] map, or
// a device path. The mode is accepted and not used (the threads always run).
int OpenPortByName(int& port, std::uint16_t mode, const std::string& name, std::int32_t baud,
                   std::uint16_t parity, std::uint16_t dataBits, std::uint16_t stopBits,
                   std::uint16_t inSize, std::uint16_t outSize);
// As OpenPortByName, attaching an outside device handle (a TAPI comm handle);
// the line values are not applied. The handle belongs to the port from the
// call on: it is closed when the port closes, and when the open fails. A
// negative handle is none: -1001, nothing opened.
int OpenPortOnHandle(int& port, std::uint16_t mode, const std::string& name, std::int32_t baud,
                     std::uint16_t parity, std::uint16_t dataBits, std::uint16_t stopBits,
                     std::uint16_t inSize, std::uint16_t outSize, int deviceHandle);
// Closes a port. Called on its dispatch thread (from a procedure handler),
// the port is freed by that thread when the delivery ends. Called elsewhere
// during a delivery, it waits for that (a window delivery stops waiting for
// its window) and for the free, so the device can be opened again at once.
int ClosePort(int port);

// baud 0, parity 5, data bits 9, stop bits 3 keep the current value.
int SetLine(int port, std::int32_t baud, std::uint16_t parity, std::uint16_t dataBits, std::uint16_t stopBits);
int GetLine(int port, std::int32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits);
int SetDTR(int port, bool on);
int SetRTS(int port, bool on);
// The modem-status byte (high nibble lines, low nibble change bits); the stored
// byte is then and-ed with keepMask. 0 for a bad handle.
std::uint8_t GetModemStatus(int port, std::uint8_t keepMask);
bool CTSState(int port);
bool DSRState(int port);
bool DCDState(int port);
// True once the device is gone (the far end closed, the adapter pulled out).
bool PortLineGone(int port);
bool RingDelta(int port);
// 1 overrun of the input queue, 2 overrun, 3 parity, 4 framing, 9 break, 0 none.
int GetLineError(int port);
bool BreakReceived(int port);
int SendBreak(int port, std::int32_t ticks, bool yield);
int SetHWFlow(int port, std::uint16_t bufferFull, std::uint16_t bufferResume, std::uint16_t options);
int ClearHWFlow(int port);
int SetSWFlow(int port, std::uint16_t bufferFull, std::uint16_t bufferResume, std::uint16_t options);
int ClearSWFlow(int port);
int SetFlowChars(int port, char xonChar, char xoffChar);
int GetBufferSizes(int port, std::uint16_t& inSize, std::uint16_t& outSize);
int SetupPortBuffers(int port, std::uint16_t inSize, std::uint16_t outSize);
int SetUserData(int port, void* data, int index);  // index 1..10
int GetUserData(int port, void*& data, int index);
int SetProtocolActive(int port, bool active);
int SetPortOptions(int port, std::uint16_t bits);
int ClearPortOptions(int port, std::uint16_t bits);
bool PortOptionsSet(int port, std::uint16_t bits);
// True when port number n exists (also when another program holds it).
bool IsPortAvailable(int n);
int PortErrorHook(int code);
// "\\.\COMn".
std::string FormatComName(int n);
std::int32_t MapBaudCode(std::uint32_t baudField);

// ---- rings and reading/writing ---------------------------------------------

int PutBlock(int port, const void* buf, std::uint16_t length);
int PutChar(int port, char c);
int PutString(int port, const std::string& s);  // at most 255 characters are sent
std::uint16_t OutBuffUsed(int port);
std::uint16_t OutBuffFree(int port);
int FlushOutBuffer(int port);
// Waits until what was written has left the device: first the output ring,
// then the device's own queue, each for at most the time it needs at the
// line's speed plus a margin. 0 when all went out; 1 when the line did not
// take it in time (flow held off), and a close then throws the rest away.
// For a program about to close the port or drop the line: ClosePort itself
// discards what is queued.
int DrainPort(int port);
bool CharReady(int port);
int PeekChar(int port, char& c, std::uint16_t n);  // n is 1-based
int GetChar(int port, char& c);
// Span forms of GetChar and PeekChar: copy up to max unread bytes (PeekBlock
// leaves them in the ring); the count, 0 when none.
int GetBlock(int port, void* buf, std::uint16_t max);
int PeekBlock(int port, void* buf, std::uint16_t max);
std::uint16_t InBuffUsed(int port);
std::uint16_t InBuffFree(int port);
int FlushInBuffer(int port);
int StartStopDispatchThreads(int port, bool start);

// ---- triggers --------------------------------------------------------------

// A procedure handler, called on the port's dispatch thread with the trigger
// message; context is what was given at registration. The result is not used.
using TTriggerHandlerProc = std::uint16_t (*)(platform::MsgHandle window, std::uint32_t msg, std::uint16_t wParam,
                                              std::int32_t lParam, void* context);

// A window handler (window != 0) gets the messages through SendMessageTimeout
// (1000 ms); else proc is called. Newest first; passOn false makes this the
// last handler to get each message.
int RegisterTriggerHandler(int port, platform::MsgHandle window, TTriggerHandlerProc proc, bool passOn,
                           void* context = nullptr);
// Removes the first handler with this window (when not 0), else with this
// procedure and context.
int DeregisterTriggerHandler(int port, platform::MsgHandle window, TTriggerHandlerProc proc,
                             void* context = nullptr);

// How a window handler takes the avail message; every other message is sent
// as above. A window that reads nothing of what it is offered need not hold
// up the line while the GUI thread gets round to it.
enum TAvailDelivery : std::uint8_t {
  adSend,    // sent and waited for: the window may read what it is offered (the default)
  adNotice,  // posted, at most one waiting: the window only notes that data came
  adNone,    // not given: the window does nothing with it
};
int SetAvailDelivery(int port, platform::MsgHandle window, TAvailDelivery how);
int SetTriggerLength(int port, std::uint16_t count);
int AddTimerTrigger(int port);
int AddDataTrigger(int port, const char* text, std::uint16_t length, bool ignoreCase);
int AddDataTriggerStr(int port, const char* text, bool ignoreCase);
int AddStatusTrigger(int port, std::uint16_t kind);
int RemoveTrigger(int port, std::uint16_t handle);
int SetTimerTrigger(int port, std::uint16_t handle, std::int32_t ticks, bool activate);
int TimerTriggerRemaining(int port, std::uint16_t handle, std::int32_t& ticks);
int SetStatusTrigger(int port, std::uint16_t handle, std::uint16_t value, bool activate);
std::uint16_t GetStatusTriggerKind(int port, std::uint16_t handle);
int SaveTriggers(int port, TTriggerSave& save);
int RestoreTriggers(int port, const TTriggerSave& save);

// Tracing and logging are not built: these report -3008 and -3009.
int InitTracing(int port, std::uint16_t size);
int ClearTracing(int port);
int AbortTracing(int port);
int DumpTrace(int port, const std::string& fileName, bool hex);
int AppendTrace(int port, const std::string& fileName, bool hex);
int StartTracing(int port);
int StopTracing(int port);
int InitLogging(int port, std::uint16_t size);
int ClearLogging(int port);
int AbortLogging(int port);
int DumpLog(int port, const std::string& fileName, bool hex);
int AppendLog(int port, const std::string& fileName, bool hex);
int StartLogging(int port);
int StopLogging(int port);
int SetCommNotification(int port, std::uint16_t level);
int ProcessPortNow(int port);

}  // namespace zc
