// Every error code of the communication layer: its class, family and text.
#include <gtest/gtest.h>

#include <typeinfo>

#include "connection/ZcComponent.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/ZcStrings.h"

using namespace zc;

namespace {

// One expected outcome of CheckException. The class is held as text, to be compared with
// ClassName(), so a single loop can cover classes that a catch clause would have to name one by
// one.
struct CodeCase {
  int code;
  const char* cls;   // the class CheckException raises
  const char* text;  // its message
};

// Each row is checked by itself, so the order is free. Rows with EZcException and "Comm exception"
// are codes that fall to the default, such as -6001, -7009 and -13804 between neighbours that have
// classes of their own. A class may also serve more than one range: EInternal stands for -1006 as
// well as -7003, each with its own text. A code given a class of its own needs its row changed
// here too.
const CodeCase kCodes[] = {
    {-1001, "EBadHandle", "Bad handle passed to com function"},
    {-1002, "EBadArgument", "Bad argument passed to function"},
    {-1003, "EGotQuitMsg", "Got quit message"},
    {-1004, "EBufferTooBig", "Terminal buffer greater than 65521"},
    {-1005, "EPortNotAssigned", "ComPort component not assigned"},
    {-1006, "EInternal", "Internal error creating window class"},
    {-1007, "EModemNotAssigned", "Modem component not assigned"},
    {-1008, "EPhonebookNotAssigned", "Phonebook component not assigned"},
    {-1009, "ECannotUseWithWinSock", "Component not compatible with WinSock"},
    {-2001, "EBadId", "ie_BadId - Specified comport doesn't exist"},
    {-2002, "EBaudRate", "ie_Baudrate - unsupported baud rate"},
    {-2003, "EByteSize", "ie_Bytesize - invalid byte size"},
    {-2004, "EDefault", "ie_Default - error in default parameters"},
    {-2005, "EHardware", "ie_Hardware - Specified comport in use"},
    {-2006, "EMemory", "ie_Memory - unable to allocate queues"},
    {-2007, "ECommNotOpen", "ie_NOpen - device not open"},
    {-2008, "EAlreadyOpen", "ie_Open - device already open"},
    {-2009, "ENoHandles", "No more handles, can't open port"},
    {-2010, "ENoTimers", "No timers available"},
    {-2011, "ENoPortSelected", "The ComNumber property of the TZcComPort has not been set"},
    {-3001, "ENullApi", "No device layer specified"},
    {-3002, "ENotSupported", "Function not supported by driver"},
    {-3003, "ERegisterHandlerFailed", "EnableCommNotification failed"},
    {-3004, "EPutBlockFail", "Failed to put entire block"},
    {-3005, "EGetBlockFail", "Failed to get entire block"},
    {-3006, "EOutputBufferTooSmall", "Output buffer too small for block"},
    {-3007, "EBufferIsEmpty", "Buffer is empty"},
    {-3008, "ETracingNotEnabled", "Tracing not enabled"},
    {-3009, "ELoggingNotEnabled", "Logging not enabled"},
    {-4001, "EModemNotStarted", "StartModem has not been called"},
    {-4002, "EModemBusy", "Modem is busy elsewhere"},
    {-4003, "EModemNotDialing", "Modem is not currently dialing"},
    {-4004, "ENotDialing", "Dialer is not dialing"},
    {-4005, "EAlreadyDialing", "Dialer is already dialing"},
    {-4006, "EModemNotResponding", "Modem is not responding"},
    {-4007, "EModemRejectedCommand", "Invalid command sent to modem"},
    {-4008, "EModemStatusMismatch", "Wrong modem status requested"},
    {-5001, "ENoMoreTriggers", "No more trigger slots"},
    {-5002, "ETriggerTooLong", "Data trigger too long"},
    {-5003, "EBadTriggerHandle", "Bad trigger handle"},
    {-7001, "EKeyTooLong", "Key string too long"},
    {-7002, "EDataTooLarge", "Data string too long"},
    {-7003, "EInternal", "No fields defined in database"},
    {-7004, "EIniWrite", "Generic INI file write error"},
    {-7005, "EIniRead", "Generic INI file read error"},
    {-7006, "EInternal", "No index defined for database"},
    {-7007, "ERecordExists", "Record already exists"},
    {-7008, "ERecordNotFound", "Record not found in database"},
    {-7009, "EZcException", "Comm exception"},
    {-7010, "EDatabaseFull", "Maximum database records (999) reached"},
    {-7011, "EDatabaseEmpty", "No records in database"},
    {-7012, "EInternal", "iPrepareIniDatabase not called"},
    {-7013, "EBadFieldList", "Bad field list in INI component"},
    {-7014, "EBadFieldForIndex", "Bad field index in INI component"},
    {-6001, "EZcException", "Comm exception"},
    {-6002, "EZcException", "Comm exception"},
    {-6003, "EZcException", "Comm exception"},
    {-6004, "EZcException", "Comm exception"},
    {-6005, "EZcException", "Comm exception"},
    {-6006, "EProtocol", "Fatal time out"},
    {-6007, "EZcException", "Comm exception"},
    {-6008, "EProtocol", "Too many errors during protocol"},
    {-6009, "EProtocol", "Block sequence error in Xmodem"},
    {-6010, "EZcException", "Comm exception"},
    {-6011, "EZcException", "Comm exception"},
    {-6012, "EZcException", "Comm exception"},
    {-6013, "EZcException", "Comm exception"},
    {-6014, "EZcException", "Comm exception"},
    {-6015, "EZcException", "Comm exception"},
    {-13801, "ETapiAllocated", "already allocated"},
    {-13802, "ETapiBadDeviceID", "bad device ID"},
    {-13803, "ETapiBearerModeUnavail", "bearer mode unavailable"},
    {-13805, "ETapiCallUnavail", "call unavailable"},
    {-13806, "ETapiCompletionOverrun", "completion overrun"},
    {-13807, "ETapiConferenceFull", "conference full"},
    {-13808, "ETapiDialBilling", "dial billing"},
    {-13809, "ETapiDialDialtone", "dial dialtone"},
    {-13810, "ETapiDialPrompt", "dial prompt"},
    {-13811, "ETapiDialQuiet", "dial quiet"},
    {-13812, "ETapiIncompatibleApiVersion", "incompatible API version"},
    {-13813, "ETapiIncompatibleExtVersion", "incompatible extension version"},
    {-13814, "ETapiIniFileCorrupt", "INI file corrupt"},
    {-13815, "ETapiInUse", "in use"},
    {-13816, "ETapiInvalAddress", "invalid address"},
    {-13817, "ETapiInvalAddressID", "invalid address ID"},
    {-13818, "ETapiInvalAddressMode", "invalid address mode"},
    {-13819, "ETapiInvalAddressState", "invalid address state"},
    {-13820, "ETapiInvalAppHandle", "invalid application handle"},
    {-13821, "ETapiInvalAppName", "invalid application name"},
    {-13822, "ETapiInvalBearerMode", "invalid bearer mode"},
    {-13823, "ETapiInvalCallComplMode", "invalid call completion mode"},
    {-13824, "ETapiInvalCallHandle", "invalid call handle"},
    {-13825, "ETapiInvalCallParams", "invalid call parameters"},
    {-13826, "ETapiInvalCallPrivilege", "invalid call privilege"},
    {-13827, "ETapiInvalCallSelect", "invalid call select"},
    {-13828, "ETapiInvalCallState", "invalid call state"},
    {-13829, "ETapiInvalCallStatelist", "invalid call state list"},
    {-13830, "ETapiInvalCard", "invalid card"},
    {-13831, "ETapiInvalCompletionID", "invalid completion ID"},
    {-13832, "ETapiInvalConfCallHandle", "invalid conference call handle"},
    {-13833, "ETapiInvalConsultCallHandle", "invalid consultation call handle"},
    {-13834, "ETapiInvalCountryCode", "invalid country code"},
    {-13835, "ETapiInvalDeviceClass", "invalid device class"},
    {-13836, "ETapiInvalDeviceHandle", "invalid device handle"},
    {-13837, "ETapiInvalDialParams", "invalid dial parameters"},
    {-13838, "ETapiInvalDigitList", "invalid digit list"},
    {-13839, "ETapiInvalDigitMode", "invalid digit mode"},
    {-13840, "ETapiInvalDigits", "invalid digits"},
    {-13841, "ETapiInvalExtVersion", "invalid extension version"},
    {-13842, "ETapiInvalGroupID", "invalid group ID"},
    {-13843, "ETapiInvalLineHandle", "invalid line handle"},
    {-13844, "ETapiInvalLineState", "invalid line state"},
    {-13845, "ETapiInvalLocation", "invalid location"},
    {-13846, "ETapiInvalMediaList", "invalid media list"},
    {-13847, "ETapiInvalMediaMode", "invalid media mode"},
    {-13848, "ETapiInvalMessageID", "invalid message ID"},
    {-13850, "ETapiInvalParam", "invalid parameter"},
    {-13851, "ETapiInvalParkID", "invalid park ID"},
    {-13852, "ETapiInvalParkMode", "invalid park mode"},
    {-13853, "ETapiInvalPointer", "invalid pointer"},
    {-13854, "ETapiInvalPrivSelect", "invalid privilege select"},
    {-13855, "ETapiInvalRate", "invalid rate"},
    {-13856, "ETapiInvalRequestMode", "invalid request mode"},
    {-13857, "ETapiInvalTerminalID", "invalid terminal ID"},
    {-13858, "ETapiInvalTerminalMode", "invalid terminal mode"},
    {-13859, "ETapiInvalTimeout", "invalid timeout"},
    {-13860, "ETapiInvalTone", "invalid tone"},
    {-13861, "ETapiInvalToneList", "invalid tone list"},
    {-13862, "ETapiInvalToneMode", "invalid tone mode"},
    {-13863, "ETapiInvalTransferMode", "invalid transfer mode"},
    {-13864, "ETapiLineMapperFailed", "line mapper failed"},
    {-13865, "ETapiNoConference", "no conference"},
    {-13866, "ETapiNoDevice", "no device"},
    {-13867, "ETapiNoDriver", "no driver"},
    {-13868, "ETapiNoMem", "no memory"},
    {-13869, "ETapiNoRequest", "no request"},
    {-13870, "ETapiNotOwner", "not owner"},
    {-13871, "ETapiNotRegistered", "not registered"},
    {-13872, "ETapiOperationFailed", "operation failed"},
    {-13873, "ETapiOperationUnavail", "operation unavailable"},
    {-13874, "ETapiRateUnavail", "rate unavailable"},
    {-13875, "ETapiResourceUnavail", "resource unavailable"},
    {-13876, "ETapiRequestOverrun", "request overrun"},
    {-13877, "ETapiStructureTooSmall", "structure too small"},
    {-13878, "ETapiTargetNotFound", "target not found"},
    {-13879, "ETapiTargetSelf", "target self"},
    {-13880, "ETapiUninitialized", "uninitialized"},
    {-13881, "ETapiUserUserInfoTooBig", "user-user info too big"},
    {-13882, "ETapiReinit", "reinit"},
    {-13883, "ETapiAddressBlocked", "address blocked"},
    {-13884, "ETapiBillingRejected", "billing rejected"},
    {-13885, "ETapiInvalFeature", "invalid feature"},
    {-13886, "ETapiNoMultipleInstance", "no multiple instance"},
    {-13928, "ETapiBusy", "TAPI already open, dialing or answering"},
    {-13929, "ETapiNotSet", "TapiMode not set in TZcComPort"},
    {-13930, "ETapiNoSelect", "No TAPI device selected"},
    {-13931, "ETapiLoadFail", "Failed to find/load TAPI.DLL"},
    {-13932, "ETapiGetAddrFail", "Failed to get TAPI address"},
    {-13933, "ETapi16Disabled", "TAPI disabled for 16-bit environments"},
    {-13934, "EZcException", "Comm exception"},
    {-13804, "EZcException", "Comm exception"},
    {-13849, "EZcException", "Comm exception"}
};

// Tells whether CheckException raises Family or a class derived from it. The type is a template
// argument because a catch clause needs it at compile time.
template <class Family>
bool InFamily(int code) {
  try {
    CheckException(nullptr, code);
  } catch (const Family&) {
    // Catching by reference to the base accepts derived classes: an EBadHandle counts as an
    // EGeneral.
    return true;
  } catch (...) {
  }
  // Reached both when another type was raised and when nothing was, so false doesn't tell the two
  // apart.
  return false;
}

}  // namespace

// Walks the whole table with no component passed, so no loading state can hold an exception back.
// The checks are non-fatal and print the code, so one wrong row doesn't hide the later ones. An
// exception outside EZcException isn't caught here and would end the test as a failure.
TEST(Exceptions, EveryCodeRaisesItsClassWithItsText) {
  for (const auto& c : kCodes) {
    try {
      CheckException(nullptr, c.code);
      // Runs just when the call above returns normally, which would otherwise let the row pass
      // unchecked.
      ADD_FAILURE() << c.code << " did not raise";
    } catch (const EZcException& e) {
      EXPECT_STREQ(e.ClassName(), c.cls) << c.code;
      EXPECT_EQ(std::string(e.what()), c.text) << c.code;
      bool isDefault = std::string(c.cls) == "EZcException";
      // A default exception doesn't carry the code that caused it: -6001 gives ErrorCode() 0,
      // while -6006, which has a class, gives -6006.
      EXPECT_EQ(e.ErrorCode(), isDefault ? 0 : c.code) << c.code;
    }
  }
}

// Checks the base classes that handlers can catch to cover a group of errors, which the table's
// class names don't show. The thousands of the code usually pick the family, with exceptions such
// as the database's internal errors below.
TEST(Exceptions, FamiliesByThousands) {
  EXPECT_TRUE(InFamily<EGeneral>(ecBadHandle));
  EXPECT_TRUE(InFamily<EOpenComm>(ecNoPortSelected));
  EXPECT_TRUE(InFamily<ESerialIO>(ecBufferIsEmpty));
  EXPECT_TRUE(InFamily<EModem>(ecModemBusy));
  EXPECT_TRUE(InFamily<ETrigger>(ecBadTriggerHandle));
  // The family has to be tried with a code that has a class: -6006 does, while neighbours such as
  // -6005 and -6007 fall to the default in the table.
  EXPECT_TRUE(InFamily<EProtocol>(-6006));
  EXPECT_TRUE(InFamily<EINI>(ecRecordNotFound));
  EXPECT_TRUE(InFamily<EGeneral>(ecNoFieldsDefined));  // the database's internal errors are EInternal
  EXPECT_TRUE(InFamily<ETapi>(ecTapiLoadFail));
  EXPECT_TRUE(InFamily<ETapi>(-13886));
  EXPECT_FALSE(InFamily<ETapi>(ecTapiUnexpected));
  try {
    CheckException(nullptr, ecBufferIsEmpty);
  } catch (const EZcException& e) {
    // typeid on a reference to a polymorphic object gives its dynamic type, so this asks for
    // exactly EBufferIsEmpty. InFamily would also accept anything derived from the class it is
    // given.
    EXPECT_EQ(typeid(e), typeid(EBufferIsEmpty));
  }
}

// Covers the two ways CheckException returns instead of raising: a result that isn't negative, and
// a component that is still loading.
TEST(Exceptions, SuccessAndLoadingReturnTheCode) {
  EXPECT_EQ(CheckException(nullptr, 0), 0);
  // Positive results pass through unchanged, so a call that returns a count or a handle can be
  // wrapped in CheckException and its value still used.
  EXPECT_EQ(CheckException(nullptr, 25), 25);
  TZcComponent loading;
  loading.BeginLoading();
  // Between BeginLoading and Loaded the error comes back as a plain return value, so code that
  // runs while loading has to look at the result itself.
  EXPECT_EQ(CheckException(&loading, ecBufferIsEmpty), ecBufferIsEmpty);
  loading.Loaded();
  // The same component and code now raise, which shows that the state is read at each call.
  EXPECT_THROW(CheckException(&loading, ecBufferIsEmpty), EBufferIsEmpty);
}

// Small negative codes stand for system errors and raise the run-time library's kind of exception
// instead of a communication class. EInOutError reports the code as a positive number.
TEST(Exceptions, PlatformErrorsRaiseRunTimeExceptions) {
  try {
    CheckException(nullptr, ecAccessDenied);
    // FAIL returns from the test function at once, so the checks further down don't run if nothing
    // was raised here.
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  try {
    CheckException(nullptr, ecOutOfMemory);
    FAIL();
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Insufficient memory");
  }
  // Samples from separate stretches of the range, from -2 up to the far end at -162.
  struct { int code; const char* text; } io[] = {
      {-2, "File not found"}, {-18, "No more files"}, {-100, "Attempt to read beyond end of file"},
      {-101, "Disk is full"}, {-150, "Disk is write-protected"}, {-162, "General failure"}, {-7, ""},
  };
  for (auto c : io) {
    try {
      CheckException(nullptr, c.code);
      ADD_FAILURE() << c.code;
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.code;
      // The sign is turned round: -100 is reported as 100. This differs from the communication
      // classes, which keep the negative code.
      EXPECT_EQ(e.ErrorCode(), -c.code);
    }
  }
  // One step past -162 the run-time mapping no longer applies, and the code raises an
  // EZcException.
  EXPECT_THROW(CheckException(nullptr, -163), EZcException);
}

// Checks how an error code becomes a string id, then that the ids and the exception constructors
// lead to the right texts.
TEST(Exceptions, StringIdRule) {
  // With thousands t and remainder r, the communication codes map to 11000 + 100 * t + r: -3007
  // has t = 3 and r = 7, giving 11307, and -7010 gives 11710. The small codes use other offsets:
  // -2 becomes 11000 + 2, but -150 becomes 11800 + 150. The -13931 row just loses its sign.
  struct { int code; unsigned id; } cases[] = {
      {-2, 11002}, {-150, 11950}, {-1001, 11101}, {-3007, 11307}, {-7010, 11710}, {-13931, 13931}, {-6014, 11614},
  };
  for (auto c : cases) EXPECT_EQ(MapErrorToStringId(c.code), c.id) << c.code;
  // By the pattern above this is the id for -7009. The string exists although CheckException
  // raises the default "Comm exception" for that code.
  EXPECT_EQ(LoadZcString(11709), "Invalid index key name");
  EXPECT_EQ(LoadZcString(1), "");
  // An exception built directly from a code finds its text by itself, without going through
  // CheckException.
  EXPECT_EQ(std::string(EZcException(ecBadArgument).what()), "Bad argument passed to function");
  EXPECT_EQ(std::string(EZcException(-13931, true).what()), "Failed to find/load TAPI.DLL");
  // Free text has no code behind it, so ErrorCode() is 0, the same value the default exceptions
  // report.
  EXPECT_EQ(EZcException(std::string("free text")).ErrorCode(), 0);
}

TEST(StringResource, CacheKeepsAtMostFiftyAndDropsTheOldest) {
  std::vector<std::pair<std::uint16_t, std::string>> recs;
  // Sixty records leave some to ask for once fifty are cached, and make 99 an id that doesn't
  // exist.
  for (std::uint16_t i = 1; i <= 60; ++i) recs.emplace_back(i, "text " + std::to_string(i));
  // Registration has to come before the reader is constructed, since the constructor raises when
  // it can't find the name.
  RegisterStringResource("TEST_STRINGS", MakeStringResource(recs));
  TZcStringResource r("TEST_STRINGS");
  // Each id is read once in rising order, so 1 is the oldest entry and 50 the newest when the
  // cache is full.
  for (std::uint16_t i = 1; i <= 50; ++i) EXPECT_EQ(r.GetString(i), "text " + std::to_string(i));
  EXPECT_EQ(r.CacheCount(), 50u);
  EXPECT_EQ(r.GetString(51), "text 51");
  // Going past the limit drops several old entries in one go: the count falls from 50 to 45
  // instead of staying at 50.
  EXPECT_EQ(r.CacheCount(), 45u);
  EXPECT_EQ(r.GetString(50), "text 50");  // still cached
  EXPECT_EQ(r.CacheCount(), 45u);
  EXPECT_EQ(r.GetString(99), "");
  // A failed lookup leaves the count alone, so asking for missing ids can't push real strings out
  // of the cache.
  EXPECT_EQ(r.CacheCount(), 45u);
}

TEST(StringResource, EmptyTextEndsTheScanAndTruncatedDataIsSafe) {
  // Record 2 has no text and so acts as the end mark: record 3 is in the data but can't be
  // reached. A string placed after an empty one would be lost in the same way.
  std::string data = MakeStringResource({{1, "one"}, {2, ""}, {3, "three"}});
  RegisterStringResource("ENDED", data);
  TZcStringResource r("ENDED");
  EXPECT_EQ(r.GetString(1), "one");
  EXPECT_EQ(r.GetString(3), "");
  // The literal is split because a hex escape takes every hex digit that follows, so "\x00abc"
  // would be read as one escape. The length 5 is given because the zero byte would otherwise end
  // the string after its first byte.
  RegisterStringResource("CUT", std::string("\x01\x00" "abc", 5));
  EXPECT_EQ(TZcStringResource("CUT").GetString(1), "");
  EXPECT_EQ(TZcStringResource("").GetString(1), "");
}

// A missing resource is reported by the constructor, before any GetString, and the message
// includes the name asked for. A missing id within a resource raises nothing.
TEST(StringResource, MissingResourceRaises) {
  try {
    TZcStringResource r("NO_SUCH");
    FAIL();
  } catch (const EZcStringResourceError& e) {
    EXPECT_STREQ(e.what(), "String resource not found: NO_SUCH");
  }
}
