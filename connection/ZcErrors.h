// Error codes of the communication layer: zero or positive is success or a
// count, negative an error; the thousands name the family.
#pragma once

namespace zc {

// Raised as classes under EGeneral. The text id is worked out from the code: -1001 gives 1 * 100 +
// 11000 + 1 = 11101.
constexpr int ecBadHandle = -1001;
constexpr int ecBadArgument = -1002;
constexpr int ecGotQuitMsg = -1003;
constexpr int ecBufferTooBig = -1004;
constexpr int ecPortNotAssigned = -1005;
constexpr int ecInternal = -1006;
constexpr int ecModemNotAssigned = -1007;
constexpr int ecPhonebookNotAssigned = -1008;
constexpr int ecCannotUseWithWinSock = -1009;
// Raised as classes under EOpenComm; text ids start at 11201.
constexpr int ecBadId = -2001;
constexpr int ecBaudRate = -2002;
constexpr int ecByteSize = -2003;
constexpr int ecDefault = -2004;
constexpr int ecHardware = -2005;
constexpr int ecMemory = -2006;
constexpr int ecCommNotOpen = -2007;
constexpr int ecAlreadyOpen = -2008;
constexpr int ecNoHandles = -2009;
constexpr int ecNoTimers = -2010;
constexpr int ecNoPortSelected = -2011;
// Raised as classes under ESerialIO; text ids start at 11301.
constexpr int ecNullApi = -3001;
constexpr int ecNotSupported = -3002;
constexpr int ecRegisterHandlerFailed = -3003;
constexpr int ecPutBlockFail = -3004;
constexpr int ecGetBlockFail = -3005;
constexpr int ecOutputBufferTooSmall = -3006;
constexpr int ecBufferIsEmpty = -3007;
constexpr int ecTracingNotEnabled = -3008;
constexpr int ecLoggingNotEnabled = -3009;
// Raised as classes under EModem; text ids start at 11401.
constexpr int ecModemNotStarted = -4001;
constexpr int ecModemBusy = -4002;
constexpr int ecModemNotDialing = -4003;
constexpr int ecNotDialing = -4004;
constexpr int ecAlreadyDialing = -4005;
constexpr int ecModemNotResponding = -4006;
constexpr int ecModemRejectedCommand = -4007;
constexpr int ecModemStatusMismatch = -4008;
// Raised as classes under ETrigger; text ids start at 11501.
constexpr int ecNoMoreTriggers = -5001;
constexpr int ecTriggerTooLong = -5002;
constexpr int ecBadTriggerHandle = -5003;
constexpr int ecKeyTooLong = -7001;
constexpr int ecDataTooLarge = -7002;
// Raised as EInternal, as are -7006 and -7012, so a handler for EINI does not catch these three.
constexpr int ecNoFieldsDefined = -7003;
constexpr int ecIniWrite = -7004;
constexpr int ecIniRead = -7005;
constexpr int ecNoIndexKey = -7006;
constexpr int ecRecordExists = -7007;
constexpr int ecRecordNotFound = -7008;
constexpr int ecBadIndexKey = -7009;
constexpr int ecDatabaseFull = -7010;
constexpr int ecDatabaseEmpty = -7011;
constexpr int ecDatabaseNotPrepared = -7012;
constexpr int ecBadFieldList = -7013;
constexpr int ecBadFieldForIndex = -7014;

// Protocol errors (texts with the protocol record).
constexpr int ecProtocolFirst = -6001;
// The far end of a range, not a code with a class of its own: -6001 to -6015 map to text ids 11601
// to 11615.
constexpr int ecProtocolLast = -6015;

// TAPI codes of the system itself.
constexpr int ecTapiBusy = -13928;
// For this group the text id is the code without its sign, so -13929 reads text 13929.
constexpr int ecTapiNotSet = -13929;
constexpr int ecTapiNoSelect = -13930;
constexpr int ecTapiLoadFail = -13931;
constexpr int ecTapiGetAddrFail = -13932;
constexpr int ecTapi16Disabled = -13933;
constexpr int ecTapiUnexpected = -13934;

// Platform file and I/O errors are the negated platform error numbers.
constexpr int ecFileNotFound = -2;
// Raised as EInOutError with the sign dropped, so -3 arrives as ErrorCode() 3 with text id 11003.
constexpr int ecPathNotFound = -3;
constexpr int ecTooManyFiles = -4;
constexpr int ecAccessDenied = -5;
constexpr int ecInvalidFileHandle = -6;
// Raised as EOutOfMemory, unlike its neighbours.
constexpr int ecOutOfMemory = -8;
// Three-digit numbers have their text 11800 higher: -101 reads 11901.
constexpr int ecDiskFull = -101;
constexpr int ecDeviceWriteError = -160;
constexpr int ecDeviceReadError = -161;

}  // namespace zc
