// The communication exceptions: one tree under EZcException with a family
// class per thousand of the error code and a leaf class per code, and
// CheckException, which turns a negative code into its exception.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace zc {

// A forward declaration is enough, as CheckException takes only a pointer; the full class is
// needed just where IsLoading() is called.
class TZcComponent;

// The string id of an error code's text.
std::uint16_t MapErrorToStringId(int code);
// The text of an error code (empty when the table has none).
std::string ErrorText(int code);

// Root for the errors that have a class in the tree. Catch it by reference: a copy by value is cut
// down to this base, and its ClassName() then answers "EZcException". EInOutError and EOutOfMemory
// stand outside the tree, so a handler meant for whatever CheckException throws needs those two as
// well, or std::exception, which all of them share.
class EZcException : public std::runtime_error {
 public:
  // Message: the text of the mapped id, or with useNumber of the id |code|.
  explicit EZcException(int code, bool useNumber = false);
  // Message as given; ErrorCode() is 0.
  explicit EZcException(const std::string& message);
  // The code with its sign as given to the constructor, for example -2007 for a device that is not
  // open. EInOutError gives a positive number under the same method name, so the two results must
  // not be compared directly.
  int ErrorCode() const { return errorCode_; }
  // Virtual, so a handler holding an EZcException reference still learns the leaf: the exception
  // for -2002 answers "EBaudRate". The result is a string literal and outlives the exception.
  virtual const char* ClassName() const { return "EZcException"; }

 private:
  // Written only by the constructors, so it stays fixed while the exception travels.
  int errorCode_;
};

// The run-time library's I/O error: ErrorCode() is the positive error number.
class EInOutError : public std::runtime_error {
 public:
  // Takes a finished text and does no lookup itself. For -5, CheckException passes the text of id
  // 11005 and the number 5.
  EInOutError(const std::string& message, int errorCode) : std::runtime_error(message), errorCode_(errorCode) {}
  // Not an override of anything: this class and EZcException have no common base that declares
  // ErrorCode(), so the catcher must know which of the two it holds.
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// The run-time library's out-of-memory error, with its text.
class EOutOfMemory : public std::bad_alloc {
 public:
  // Deriving from bad_alloc means that existing handlers for a failed allocation catch this one
  // too. The message is taken by value and moved into place, which spares a second copy.
  explicit EOutOfMemory(std::string message) : message_(std::move(message)) {}
  // Replaces the fixed text of bad_alloc. The pointer leads into message_, so it is valid only as
  // long as the exception object; copy the text to keep it longer.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  // Held here because standard bad_alloc has no constructor that takes a message, whereas
  // runtime_error stores one for the other classes.
  std::string message_;
};

// Makes one exception class. The using line takes over the base's constructors, and since the base
// took them from its own base in the same way, a leaf two levels down can still be built from a
// code or a message. #Name turns the class name into the string that ClassName() returns, so the
// two cannot drift apart. The macro supplies the closing semicolon, so its uses have none. Base
// must already be defined at the point of use.
#define ZC_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                  \
   public:                                                    \
    using Base::Base;                                         \
    const char* ClassName() const override { return #Name; }  \
  };

// The families come first, since each serves as a base class further down and has to be complete
// by then. Catching one covers its leaves: a handler for EOpenComm takes EBaudRate and ENoTimers
// alike, but not EBadHandle, which belongs to EGeneral. EProtocol has no leaves and is thrown
// itself. Moving a class to another family changes which handlers catch it, though neither its
// code nor its text changes.
ZC_EXCEPTION(EGeneral, EZcException)
ZC_EXCEPTION(EOpenComm, EZcException)
ZC_EXCEPTION(ESerialIO, EZcException)
ZC_EXCEPTION(EModem, EZcException)
ZC_EXCEPTION(ETrigger, EZcException)
ZC_EXCEPTION(EProtocol, EZcException)
ZC_EXCEPTION(EINI, EZcException)
ZC_EXCEPTION(EFax, EZcException)
ZC_EXCEPTION(ETapi, EZcException)

ZC_EXCEPTION(EBadHandle, EGeneral)
ZC_EXCEPTION(EBadArgument, EGeneral)
ZC_EXCEPTION(EGotQuitMsg, EGeneral)
ZC_EXCEPTION(EBufferTooBig, EGeneral)
ZC_EXCEPTION(EPortNotAssigned, EGeneral)
ZC_EXCEPTION(EInternal, EGeneral)
ZC_EXCEPTION(EModemNotAssigned, EGeneral)
ZC_EXCEPTION(EPhonebookNotAssigned, EGeneral)
ZC_EXCEPTION(ECannotUseWithWinSock, EGeneral)
ZC_EXCEPTION(EBadId, EOpenComm)
ZC_EXCEPTION(EBaudRate, EOpenComm)
ZC_EXCEPTION(EByteSize, EOpenComm)
ZC_EXCEPTION(EDefault, EOpenComm)
ZC_EXCEPTION(EHardware, EOpenComm)
ZC_EXCEPTION(EMemory, EOpenComm)
ZC_EXCEPTION(ECommNotOpen, EOpenComm)
ZC_EXCEPTION(EAlreadyOpen, EOpenComm)
ZC_EXCEPTION(ENoHandles, EOpenComm)
ZC_EXCEPTION(ENoTimers, EOpenComm)
ZC_EXCEPTION(ENoPortSelected, EOpenComm)
ZC_EXCEPTION(ENullApi, ESerialIO)
ZC_EXCEPTION(ENotSupported, ESerialIO)
ZC_EXCEPTION(ERegisterHandlerFailed, ESerialIO)
ZC_EXCEPTION(EPutBlockFail, ESerialIO)
ZC_EXCEPTION(EGetBlockFail, ESerialIO)
ZC_EXCEPTION(EOutputBufferTooSmall, ESerialIO)
ZC_EXCEPTION(EBufferIsEmpty, ESerialIO)
ZC_EXCEPTION(ETracingNotEnabled, ESerialIO)
ZC_EXCEPTION(ELoggingNotEnabled, ESerialIO)
ZC_EXCEPTION(EModemNotStarted, EModem)
ZC_EXCEPTION(EModemBusy, EModem)
ZC_EXCEPTION(EModemNotDialing, EModem)
ZC_EXCEPTION(ENotDialing, EModem)
ZC_EXCEPTION(EAlreadyDialing, EModem)
ZC_EXCEPTION(EModemNotResponding, EModem)
ZC_EXCEPTION(EModemRejectedCommand, EModem)
ZC_EXCEPTION(EModemStatusMismatch, EModem)
ZC_EXCEPTION(ENoMoreTriggers, ETrigger)
ZC_EXCEPTION(ETriggerTooLong, ETrigger)
ZC_EXCEPTION(EBadTriggerHandle, ETrigger)
ZC_EXCEPTION(EKeyTooLong, EINI)
ZC_EXCEPTION(EDataTooLarge, EINI)
ZC_EXCEPTION(EIniWrite, EINI)
ZC_EXCEPTION(EIniRead, EINI)
ZC_EXCEPTION(ERecordExists, EINI)
ZC_EXCEPTION(ERecordNotFound, EINI)
ZC_EXCEPTION(EDatabaseFull, EINI)
ZC_EXCEPTION(EDatabaseEmpty, EINI)
ZC_EXCEPTION(EBadFieldList, EINI)
ZC_EXCEPTION(EBadFieldForIndex, EINI)
ZC_EXCEPTION(ETapiAllocated, ETapi)
ZC_EXCEPTION(ETapiBadDeviceID, ETapi)
ZC_EXCEPTION(ETapiBearerModeUnavail, ETapi)
ZC_EXCEPTION(ETapiCallUnavail, ETapi)
ZC_EXCEPTION(ETapiCompletionOverrun, ETapi)
ZC_EXCEPTION(ETapiConferenceFull, ETapi)
ZC_EXCEPTION(ETapiDialBilling, ETapi)
ZC_EXCEPTION(ETapiDialDialtone, ETapi)
ZC_EXCEPTION(ETapiDialPrompt, ETapi)
ZC_EXCEPTION(ETapiDialQuiet, ETapi)
ZC_EXCEPTION(ETapiIncompatibleApiVersion, ETapi)
ZC_EXCEPTION(ETapiIncompatibleExtVersion, ETapi)
ZC_EXCEPTION(ETapiIniFileCorrupt, ETapi)
ZC_EXCEPTION(ETapiInUse, ETapi)
ZC_EXCEPTION(ETapiInvalAddress, ETapi)
ZC_EXCEPTION(ETapiInvalAddressID, ETapi)
ZC_EXCEPTION(ETapiInvalAddressMode, ETapi)
ZC_EXCEPTION(ETapiInvalAddressState, ETapi)
ZC_EXCEPTION(ETapiInvalAppHandle, ETapi)
ZC_EXCEPTION(ETapiInvalAppName, ETapi)
ZC_EXCEPTION(ETapiInvalBearerMode, ETapi)
ZC_EXCEPTION(ETapiInvalCallComplMode, ETapi)
ZC_EXCEPTION(ETapiInvalCallHandle, ETapi)
ZC_EXCEPTION(ETapiInvalCallParams, ETapi)
ZC_EXCEPTION(ETapiInvalCallPrivilege, ETapi)
ZC_EXCEPTION(ETapiInvalCallSelect, ETapi)
ZC_EXCEPTION(ETapiInvalCallState, ETapi)
ZC_EXCEPTION(ETapiInvalCallStatelist, ETapi)
ZC_EXCEPTION(ETapiInvalCard, ETapi)
ZC_EXCEPTION(ETapiInvalCompletionID, ETapi)
ZC_EXCEPTION(ETapiInvalConfCallHandle, ETapi)
ZC_EXCEPTION(ETapiInvalConsultCallHandle, ETapi)
ZC_EXCEPTION(ETapiInvalCountryCode, ETapi)
ZC_EXCEPTION(ETapiInvalDeviceClass, ETapi)
ZC_EXCEPTION(ETapiInvalDeviceHandle, ETapi)
ZC_EXCEPTION(ETapiInvalDialParams, ETapi)
ZC_EXCEPTION(ETapiInvalDigitList, ETapi)
ZC_EXCEPTION(ETapiInvalDigitMode, ETapi)
ZC_EXCEPTION(ETapiInvalDigits, ETapi)
ZC_EXCEPTION(ETapiInvalExtVersion, ETapi)
ZC_EXCEPTION(ETapiInvalGroupID, ETapi)
ZC_EXCEPTION(ETapiInvalLineHandle, ETapi)
ZC_EXCEPTION(ETapiInvalLineState, ETapi)
ZC_EXCEPTION(ETapiInvalLocation, ETapi)
ZC_EXCEPTION(ETapiInvalMediaList, ETapi)
ZC_EXCEPTION(ETapiInvalMediaMode, ETapi)
ZC_EXCEPTION(ETapiInvalMessageID, ETapi)
ZC_EXCEPTION(ETapiInvalParam, ETapi)
ZC_EXCEPTION(ETapiInvalParkID, ETapi)
ZC_EXCEPTION(ETapiInvalParkMode, ETapi)
ZC_EXCEPTION(ETapiInvalPointer, ETapi)
ZC_EXCEPTION(ETapiInvalPrivSelect, ETapi)
ZC_EXCEPTION(ETapiInvalRate, ETapi)
ZC_EXCEPTION(ETapiInvalRequestMode, ETapi)
ZC_EXCEPTION(ETapiInvalTerminalID, ETapi)
ZC_EXCEPTION(ETapiInvalTerminalMode, ETapi)
ZC_EXCEPTION(ETapiInvalTimeout, ETapi)
ZC_EXCEPTION(ETapiInvalTone, ETapi)
ZC_EXCEPTION(ETapiInvalToneList, ETapi)
ZC_EXCEPTION(ETapiInvalToneMode, ETapi)
ZC_EXCEPTION(ETapiInvalTransferMode, ETapi)
ZC_EXCEPTION(ETapiLineMapperFailed, ETapi)
ZC_EXCEPTION(ETapiNoConference, ETapi)
ZC_EXCEPTION(ETapiNoDevice, ETapi)
ZC_EXCEPTION(ETapiNoDriver, ETapi)
ZC_EXCEPTION(ETapiNoMem, ETapi)
ZC_EXCEPTION(ETapiNoRequest, ETapi)
ZC_EXCEPTION(ETapiNotOwner, ETapi)
ZC_EXCEPTION(ETapiNotRegistered, ETapi)
ZC_EXCEPTION(ETapiOperationFailed, ETapi)
ZC_EXCEPTION(ETapiOperationUnavail, ETapi)
ZC_EXCEPTION(ETapiRateUnavail, ETapi)
ZC_EXCEPTION(ETapiResourceUnavail, ETapi)
ZC_EXCEPTION(ETapiRequestOverrun, ETapi)
ZC_EXCEPTION(ETapiStructureTooSmall, ETapi)
ZC_EXCEPTION(ETapiTargetNotFound, ETapi)
ZC_EXCEPTION(ETapiTargetSelf, ETapi)
ZC_EXCEPTION(ETapiUninitialized, ETapi)
ZC_EXCEPTION(ETapiUserUserInfoTooBig, ETapi)
ZC_EXCEPTION(ETapiReinit, ETapi)
ZC_EXCEPTION(ETapiAddressBlocked, ETapi)
ZC_EXCEPTION(ETapiBillingRejected, ETapi)
ZC_EXCEPTION(ETapiInvalFeature, ETapi)
ZC_EXCEPTION(ETapiNoMultipleInstance, ETapi)
ZC_EXCEPTION(ETapiBusy, ETapi)
ZC_EXCEPTION(ETapiNotSet, ETapi)
ZC_EXCEPTION(ETapiNoSelect, ETapi)
ZC_EXCEPTION(ETapiLoadFail, ETapi)
ZC_EXCEPTION(ETapiGetAddrFail, ETapi)
ZC_EXCEPTION(ETapi16Disabled, ETapi)
ZC_EXCEPTION(ETapiUnexpected, ETapi)

#undef ZC_EXCEPTION

// Codes >= 0 come back unchanged, and so does every code while sender is
// being loaded; otherwise raises the code's exception and never returns.
int CheckException(const TZcComponent* sender, int code);

}  // namespace zc
