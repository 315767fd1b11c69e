/*
 * Turns negative result codes into typed exceptions. CheckException is the entry point: it lets
 * successes through, hands codes back while the sender is loading, treats the small platform
 * numbers apart, and looks up the rest in kLeaves, a sorted table that pairs each code with a
 * function throwing the matching class. The message comes from the code as well, through
 * MapErrorToStringId and then LoadZcString. A new code therefore needs a class in the header, a
 * row at its sorted place in kLeaves and a text at the mapped id.
 */
#include "connection/ZcExceptions.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "connection/ZcComponent.h"
#include "connection/ZcStrings.h"

namespace zc {

std::uint16_t MapErrorToStringId(int code) {
  // Widened before taking the absolute value, since the lowest int has no positive counterpart in
  // int.
  long long a = std::llabs(static_cast<long long>(code));
  // TAPI codes are their own text ids. The general formula would turn 13928 into 13 * 100 + 11000
  // + 928 = 13228.
  if (a >= 13800 && a <= 13934) return static_cast<std::uint16_t>(a);
  // Kept apart from the general formula, which would send 101 to 11101, the text of ecBadHandle;
  // here it becomes 11901.
  if (a >= 100 && a <= 199) return static_cast<std::uint16_t>(a + 11800);
  // The thousands pick a block of a hundred ids: -4007 gives 4 * 100 + 11000 + 7 = 11407. Small
  // platform numbers just gain 11000, so -5 gives 11005.
  return static_cast<std::uint16_t>((a / 1000) * 100 + 11000 + (a % 1000));
}

std::string ErrorText(int code) { return LoadZcString(MapErrorToStringId(code)); }

// The text is looked up while the base is being built, because runtime_error takes its message
// only then. For -2007 the default reads id 11207; with useNumber it reads id 2007, which has no
// text, so what() is empty. errorCode_ keeps the sign.
EZcException::EZcException(int code, bool useNumber)
    : std::runtime_error(useNumber ? LoadZcString(static_cast<unsigned>(std::llabs(static_cast<long long>(code))))
                                   : ErrorText(code)),
      errorCode_(code) {}

EZcException::EZcException(const std::string& message) : std::runtime_error(message), errorCode_(0) {}

namespace {

// Each instance has the same signature, so one table can hold them all although each throws a
// different class. E must be constructible from (int, bool), which the classes made by
// ZC_EXCEPTION inherit.
template <class E>
[[noreturn]] void Throw(int code) {
  throw E(code, false);
}

// Codes may share a class: -6006, -6008 and -6009 all raise EProtocol, and ErrorCode() tells them
// apart.
struct Leaf {
  int code;
  // The pointer type does not say so, but the Throw instances it points at do not return.
  void (*raise)(int);
};

// Sorted by descending code (-1001 first).
const Leaf kLeaves[] = {
    {-1001, &Throw<EBadHandle>},
    {-1002, &Throw<EBadArgument>},
    {-1003, &Throw<EGotQuitMsg>},
    {-1004, &Throw<EBufferTooBig>},
    {-1005, &Throw<EPortNotAssigned>},
    {-1006, &Throw<EInternal>},
    {-1007, &Throw<EModemNotAssigned>},
    {-1008, &Throw<EPhonebookNotAssigned>},
    {-1009, &Throw<ECannotUseWithWinSock>},
    {-2001, &Throw<EBadId>},
    {-2002, &Throw<EBaudRate>},
    {-2003, &Throw<EByteSize>},
    {-2004, &Throw<EDefault>},
    {-2005, &Throw<EHardware>},
    {-2006, &Throw<EMemory>},
    {-2007, &Throw<ECommNotOpen>},
    {-2008, &Throw<EAlreadyOpen>},
    {-2009, &Throw<ENoHandles>},
    {-2010, &Throw<ENoTimers>},
    {-2011, &Throw<ENoPortSelected>},
    {-3001, &Throw<ENullApi>},
    {-3002, &Throw<ENotSupported>},
    {-3003, &Throw<ERegisterHandlerFailed>},
    {-3004, &Throw<EPutBlockFail>},
    {-3005, &Throw<EGetBlockFail>},
    {-3006, &Throw<EOutputBufferTooSmall>},
    {-3007, &Throw<EBufferIsEmpty>},
    {-3008, &Throw<ETracingNotEnabled>},
    {-3009, &Throw<ELoggingNotEnabled>},
    {-4001, &Throw<EModemNotStarted>},
    {-4002, &Throw<EModemBusy>},
    {-4003, &Throw<EModemNotDialing>},
    {-4004, &Throw<ENotDialing>},
    {-4005, &Throw<EAlreadyDialing>},
    {-4006, &Throw<EModemNotResponding>},
    {-4007, &Throw<EModemRejectedCommand>},
    {-4008, &Throw<EModemStatusMismatch>},
    {-5001, &Throw<ENoMoreTriggers>},
    {-5002, &Throw<ETriggerTooLong>},
    {-5003, &Throw<EBadTriggerHandle>},
    {-6006, &Throw<EProtocol>},
    {-6008, &Throw<EProtocol>},
    {-6009, &Throw<EProtocol>},
    {-7001, &Throw<EKeyTooLong>},
    {-7002, &Throw<EDataTooLarge>},
    {-7003, &Throw<EInternal>},
    {-7004, &Throw<EIniWrite>},
    {-7005, &Throw<EIniRead>},
    {-7006, &Throw<EInternal>},
    {-7007, &Throw<ERecordExists>},
    {-7008, &Throw<ERecordNotFound>},
    {-7010, &Throw<EDatabaseFull>},
    {-7011, &Throw<EDatabaseEmpty>},
    {-7012, &Throw<EInternal>},
    {-7013, &Throw<EBadFieldList>},
    {-7014, &Throw<EBadFieldForIndex>},
    {-13801, &Throw<ETapiAllocated>},
    {-13802, &Throw<ETapiBadDeviceID>},
    {-13803, &Throw<ETapiBearerModeUnavail>},
    {-13805, &Throw<ETapiCallUnavail>},
    {-13806, &Throw<ETapiCompletionOverrun>},
    {-13807, &Throw<ETapiConferenceFull>},
    {-13808, &Throw<ETapiDialBilling>},
    {-13809, &Throw<ETapiDialDialtone>},
    {-13810, &Throw<ETapiDialPrompt>},
    {-13811, &Throw<ETapiDialQuiet>},
    {-13812, &Throw<ETapiIncompatibleApiVersion>},
    {-13813, &Throw<ETapiIncompatibleExtVersion>},
    {-13814, &Throw<ETapiIniFileCorrupt>},
    {-13815, &Throw<ETapiInUse>},
    {-13816, &Throw<ETapiInvalAddress>},
    {-13817, &Throw<ETapiInvalAddressID>},
    {-13818, &Throw<ETapiInvalAddressMode>},
    {-13819, &Throw<ETapiInvalAddressState>},
    {-13820, &Throw<ETapiInvalAppHandle>},
    {-13821, &Throw<ETapiInvalAppName>},
    {-13822, &Throw<ETapiInvalBearerMode>},
    {-13823, &Throw<ETapiInvalCallComplMode>},
    {-13824, &Throw<ETapiInvalCallHandle>},
    {-13825, &Throw<ETapiInvalCallParams>},
    {-13826, &Throw<ETapiInvalCallPrivilege>},
    {-13827, &Throw<ETapiInvalCallSelect>},
    {-13828, &Throw<ETapiInvalCallState>},
    {-13829, &Throw<ETapiInvalCallStatelist>},
    {-13830, &Throw<ETapiInvalCard>},
    {-13831, &Throw<ETapiInvalCompletionID>},
    {-13832, &Throw<ETapiInvalConfCallHandle>},
    {-13833, &Throw<ETapiInvalConsultCallHandle>},
    {-13834, &Throw<ETapiInvalCountryCode>},
    {-13835, &Throw<ETapiInvalDeviceClass>},
    {-13836, &Throw<ETapiInvalDeviceHandle>},
    {-13837, &Throw<ETapiInvalDialParams>},
    {-13838, &Throw<ETapiInvalDigitList>},
    {-13839, &Throw<ETapiInvalDigitMode>},
    {-13840, &Throw<ETapiInvalDigits>},
    {-13841, &Throw<ETapiInvalExtVersion>},
    {-13842, &Throw<ETapiInvalGroupID>},
    {-13843, &Throw<ETapiInvalLineHandle>},
    {-13844, &Throw<ETapiInvalLineState>},
    {-13845, &Throw<ETapiInvalLocation>},
    {-13846, &Throw<ETapiInvalMediaList>},
    {-13847, &Throw<ETapiInvalMediaMode>},
    {-13848, &Throw<ETapiInvalMessageID>},
    {-13850, &Throw<ETapiInvalParam>},
    {-13851, &Throw<ETapiInvalParkID>},
    {-13852, &Throw<ETapiInvalParkMode>},
    {-13853, &Throw<ETapiInvalPointer>},
    {-13854, &Throw<ETapiInvalPrivSelect>},
    {-13855, &Throw<ETapiInvalRate>},
    {-13856, &Throw<ETapiInvalRequestMode>},
    {-13857, &Throw<ETapiInvalTerminalID>},
    {-13858, &Throw<ETapiInvalTerminalMode>},
    {-13859, &Throw<ETapiInvalTimeout>},
    {-13860, &Throw<ETapiInvalTone>},
    {-13861, &Throw<ETapiInvalToneList>},
    {-13862, &Throw<ETapiInvalToneMode>},
    {-13863, &Throw<ETapiInvalTransferMode>},
    {-13864, &Throw<ETapiLineMapperFailed>},
    {-13865, &Throw<ETapiNoConference>},
    {-13866, &Throw<ETapiNoDevice>},
    {-13867, &Throw<ETapiNoDriver>},
    {-13868, &Throw<ETapiNoMem>},
    {-13869, &Throw<ETapiNoRequest>},
    {-13870, &Throw<ETapiNotOwner>},
    {-13871, &Throw<ETapiNotRegistered>},
    {-13872, &Throw<ETapiOperationFailed>},
    {-13873, &Throw<ETapiOperationUnavail>},
    {-13874, &Throw<ETapiRateUnavail>},
    {-13875, &Throw<ETapiResourceUnavail>},
    {-13876, &Throw<ETapiRequestOverrun>},
    {-13877, &Throw<ETapiStructureTooSmall>},
    {-13878, &Throw<ETapiTargetNotFound>},
    {-13879, &Throw<ETapiTargetSelf>},
    {-13880, &Throw<ETapiUninitialized>},
    {-13881, &Throw<ETapiUserUserInfoTooBig>},
    {-13882, &Throw<ETapiReinit>},
    {-13883, &Throw<ETapiAddressBlocked>},
    {-13884, &Throw<ETapiBillingRejected>},
    {-13885, &Throw<ETapiInvalFeature>},
    {-13886, &Throw<ETapiNoMultipleInstance>},
    {-13928, &Throw<ETapiBusy>},
    {-13929, &Throw<ETapiNotSet>},
    {-13930, &Throw<ETapiNoSelect>},
    {-13931, &Throw<ETapiLoadFail>},
    {-13932, &Throw<ETapiGetAddrFail>},
    {-13933, &Throw<ETapi16Disabled>},
};

}  // namespace

int CheckException(const TZcComponent* sender, int code) {
  if (code >= 0) return code;
  // While loading, the error is only reported through the return value, so a caller has to look at
  // it rather than count on an exception.
  if (sender && sender->IsLoading()) return code;
  // Tested before the table, which has no rows for these numbers. -1 and codes from -163 down go
  // on to the search.
  if (code >= -162 && code <= -2) {
    std::string text = ErrorText(code);
    // Carries the text but no number; the type alone tells the catcher what happened.
    if (code == -8) throw EOutOfMemory(text);
    throw EInOutError(text, -code);
  }
  // The comparison is reversed to suit the descending order: it finds the first row whose code is
  // not greater than the one sought. For -1010 that is the -2001 row, so the equality test below
  // is needed to reject it.
  auto it = std::lower_bound(std::begin(kLeaves), std::end(kLeaves), code,
                             [](const Leaf& l, int c) { return l.code > c; });
  if (it != std::end(kLeaves) && it->code == code) it->raise(code);
  // Reached when no row matches. The message constructor is used, so ErrorCode() is 0 here.
  throw EZcException(std::string("Comm exception"));
}

}  // namespace zc
