// The modem engine: drives a Hayes modem on an open port as a procedure
// handler on the port's dispatch thread. It sends command strings,
// recognises responses through data triggers, times commands and dial
// attempts with a timer trigger, reads the connect speed and the
// error-correction and compression tags, and reports each outcome as a
// modem notification (0x7E28..0x7E3A) to its targets. Operations are called
// from the main thread; notifications arrive on the dispatch thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "connection/records/ModemRecords.h"
#include "platform/Messages.h"

namespace zc {

// Modem notifications.
constexpr std::uint32_t mnModemOk = 0x7E28;
constexpr std::uint32_t mnModemConnect = 0x7E29;
constexpr std::uint32_t mnModemBusy = 0x7E2A;
constexpr std::uint32_t mnModemVoice = 0x7E2B;
constexpr std::uint32_t mnModemNoCarrier = 0x7E2C;
constexpr std::uint32_t mnModemNoDialTone = 0x7E2D;
constexpr std::uint32_t mnModemError = 0x7E2E;
constexpr std::uint32_t mnGotLineSpeed = 0x7E2F;     // lParam: speed
constexpr std::uint32_t mnGotErrCorrection = 0x7E30;
constexpr std::uint32_t mnGotDataCompression = 0x7E31;
constexpr std::uint32_t mnCmdTimedOut = 0x7E32;
constexpr std::uint32_t mnDialTimedOut = 0x7E33;
constexpr std::uint32_t mnAnswerTimedOut = 0x7E34;  // never sent
constexpr std::uint32_t mnDialCount = 0x7E35;       // wParam: seconds left
constexpr std::uint32_t mnAnswerCount = 0x7E36;     // never sent
constexpr std::uint32_t mnModemRing = 0x7E37;       // never sent
constexpr std::uint32_t mnModemIsConnected = 0x7E38;
constexpr std::uint32_t mnConnectFailed = 0x7E39;
constexpr std::uint32_t mnCommandProcessed = 0x7E3A;  // wParam: 1 OK, 2 ERROR, 3 timed out

struct TModemEngine;

// A callback target gets the engine with each notification.
using TModemNotifyProc =
    std::function<void(TModemEngine* engine, std::uint32_t msg, platform::WParam w, platform::LParam l)>;

// Engine states.
enum : int { msIdle = 0, msCommand = 1, msDialing = 2, msSpeedWait = 3, msSpeedDigits = 4, msConfirm = 7 };

int CreateModemEngine(TModemEngine*& engine, int port, const TModemRecord& record);
// Stops the engine and frees it once no delivery runs in it any more (a
// delivery on another thread is waited for); engine becomes null.
void DoneModemEngine(TModemEngine*& engine);
int StartModemEngine(TModemEngine* engine, bool passOn);
// Removes every trigger the engine armed and its handler.
int StopModemEngine(TModemEngine* engine);

void SetModemDialTimeout(TModemEngine* e, std::int32_t seconds);
void SetModemAnswerTimeout(TModemEngine* e, std::int32_t seconds);
void SetModemDelayFactor(TModemEngine* e, std::int32_t ticks);
void SetModemCmdTimeout(TModemEngine* e, std::int32_t ticks);
void SetModemDTRDropHold(TModemEngine* e, std::int32_t ticks);
void SetModemCharDelay(TModemEngine* e, std::int32_t ticks);
void SetModemTildeDelay(TModemEngine* e, std::int32_t ticks);
void SetModemRingWaitTimeout(TModemEngine* e, std::int32_t ticks);
void SetModemLockDTE(TModemEngine* e, bool lock);

// Which string of the engine: 0..6 the commands InitCmd .. AnswerCmd in
// record order, 7..14 the responses OkMsg .. RingMsg.
int SetModemString(TModemEngine* e, int which, const std::string& text);
void SetModemOwner(TModemEngine* e, void* owner);
void* ModemOwner(const TModemEngine* e);
int ModemPort(const TModemEngine* e);

// window != 0: the notification is sent to that sink; else callback is called.
int AddModemNotifyTarget(TModemEngine* e, platform::MsgHandle window, TModemNotifyProc callback);

int SendModemCommand(TModemEngine* e, const std::string& command);
int ModemInitialize(TModemEngine* e);
int ModemConfigure(TModemEngine* e);
// The number is sent as it stands and must hold only dial characters
// (ecBadArgument otherwise); an empty number does nothing.
int ModemDial(TModemEngine* e, const std::string& number);
bool ModemIsDialingOrAnswering(TModemEngine* e);
int ModemExtendTimeout(TModemEngine* e, std::int32_t seconds);
int ModemCancel(TModemEngine* e);
std::int32_t ModemConnectSpeed(TModemEngine* e);
int ModemHangUp(TModemEngine* e);
int ModemState(TModemEngine* e);
// Waits until the engine is idle again, on events; on the GUI thread the
// pending messages are processed meanwhile, and the application's end ends
// the wait with -1003.
int WaitForModem(TModemEngine* e);

}  // namespace zc
