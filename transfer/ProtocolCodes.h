// The shared vocabulary of the file transfers: protocol types, block checks,
// write-fail actions, status and error codes with their texts, log codes,
// status options and the messages a transfer sends to its component.
#pragma once

#include <cstdint>
#include <string>

#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"

namespace zc {

enum TProtocolType : std::uint16_t {
  ptNoProtocol, ptXmodem, ptXmodemCRC, ptXmodem1K, ptXmodem1KG, ptYmodem,
  ptYmodemG, ptZmodem, ptKermit, ptAscii, ptBPlus
};
constexpr int kProtocolTypeCount = 11;

enum TBlockCheckMethod : std::uint16_t {
  bcmNone, bcmChecksum, bcmChecksum2, bcmCrc16, bcmCrc32, bcmCrcK
};

enum TWriteFailAction : std::uint16_t {
  wfWriteNone, wfWriteFail, wfWriteRename, wfWriteAnyway, wfWriteResume
};

// Display names ("None" for an ordinal above 10; "No check" for an unknown method).
std::string ProtocolName(int type);
std::string BlockCheckName(int method);
// Minutes ":" two-digit seconds, right-aligned in 6 characters (75 -> "  1:15").
std::string FormatMinSec(std::int32_t seconds);

// Protocol status codes (TProtocolData::ProtocolStatus). Engines may use
// codes above 23 of their own while running; those have no text.
enum : std::uint16_t {
  psOK = 0,
  psProtocolHandshake = 1,
  psInvalidDate = 2,
  psFileRejected = 3,
  psFileRenamed = 4,
  psSkipFile = 5,
  psFileDoesntExist = 6,
  psCantWriteFile = 7,
  psTimeout = 8,
  psBlockCheckError = 9,
  psLongPacket = 10,
  psDuplicateBlock = 11,
  psProtocolError = 12,
  psCancelRequested = 13,
  psEndFile = 14,
  psResumeBad = 15,
  psSequenceError = 16,
  psAbortNoCarrier = 17,
  psGotCrcE = 18,
  psGotCrcG = 19,
  psGotCrcW = 20,
  psGotCrcQ = 21,
  psTryResume = 22,
  psHostResume = 23,
};
constexpr std::uint16_t kLastStatusWithText = 23;

// The text of a status code (at most 79 characters; empty above 23).
std::string ProtocolStatusText(unsigned code);

// Protocol error codes; their texts come from ErrorText (connection/ZcExceptions.h).
constexpr int ecBadFileList = -6001;
constexpr int ecNoSearchMask = -6002;
constexpr int ecNoMatchingFiles = -6003;
constexpr int ecDirNotFound = -6004;
constexpr int ecCancelRequested = -6005;
constexpr int ecTimeout = -6006;
constexpr int ecProtocolError = -6007;
constexpr int ecTooManyErrors = -6008;
constexpr int ecSequenceError = -6009;
constexpr int ecNoFilename = -6010;
constexpr int ecFileRejected = -6011;
constexpr int ecCantWriteFile = -6012;
constexpr int ecTableFull = -6013;
constexpr int ecAbortNoCarrier = -6014;
constexpr int ecBadProtocolFunction = -6015;
// Besides these (and those of connection/ZcErrors.h: ecOutOfMemory,
// ecFileNotFound, ecDiskFull for a short disk write, ecNoMoreTriggers) a
// transfer reports negated errno values of failed file operations and:
constexpr int ecFileNotOpen = -103;  // a block written while no file is open

// Log codes (the log callback and TZcProtocolLog::UpdateLog).
enum : std::uint16_t {
  lfReceiveStart = 0,
  lfReceiveOk = 1,
  lfReceiveFail = 2,
  lfReceiveSkip = 3,
  lfTransmitStart = 4,
  lfTransmitOk = 5,
  lfTransmitFail = 6,
  lfTransmitSkip = 7,
};

// Options of the status callback.
enum : std::uint16_t {
  soMiddle = 0,  // a report in between
  soFirst = 1,   // first report of a file
  soLast = 2,    // last report of a file
};

// Record Options flags.
enum : std::uint16_t {
  poIncludeDirectory = 0x0001,
  poHonorDirectory = 0x0002,
  poRTSLowForWrite = 0x0004,
  poAbortNoCarrier = 0x0008,
  poKermitLongPackets = 0x0010,
  poKermitSlidingWindows = 0x0020,
  poZmodem8K = 0x0040,
  poBP2KTransmit = 0x0080,
  poAsciiSuppressCtrlZ = 0x0100,
};

// The trigger messages (msgTriggerAvail .. msgTriggerStatus) are the port
// dispatcher's (connection/port/ZcPort.h).
// Ymodem runs the Xmodem machine for a file's data with this message.
constexpr std::uint32_t msgProtocolNested = 0x7E05;
// Messages between a transfer and its component.
constexpr std::uint32_t msgProtocolCancel = 0x7E14;
constexpr std::uint32_t msgProtocolStatus = 0x7E15;
constexpr std::uint32_t msgProtocolLog = 0x7E16;
constexpr std::uint32_t msgProtocolNextFile = 0x7E17;
constexpr std::uint32_t msgProtocolAccept = 0x7E18;
constexpr std::uint32_t msgProtocolFinish = 0x7E19;
constexpr std::uint32_t msgProtocolResume = 0x7E1A;
constexpr std::uint32_t msgProtocolError = 0x7E1B;

// Sent callbacks wait this long for the component; then they count as 0.
constexpr unsigned kProtocolSendTimeoutMs = 1000;
// The resume question may be put to the user: it waits for an answer.
constexpr unsigned kProtocolResumeTimeoutMs = 60000;

}  // namespace zc
