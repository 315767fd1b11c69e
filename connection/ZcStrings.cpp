/*
 * Supplies texts by number from two separate stores. LoadZcString searches kTable, a constant
 * array of error and status texts. The other store holds named blocks of packed records:
 * MakeStringResource packs them, RegisterStringResource files them under a name, and a
 * TZcStringResource looks one up by name and picks single texts out of it, remembering recent
 * ones. gResourceMutex guards the shared map of blocks, while each TZcStringResource has its own
 * mutex_ for its cache. A block has to be registered before an object is constructed with its
 * name.
 */
#include "connection/ZcStrings.h"

#include <algorithm>
#include <map>

namespace zc {

namespace {

// A plain pair of number and literal, so the whole table can be a compile-time constant and needs
// neither set-up at run time nor a lock.
struct Entry {
  // The search key. Rows must stay in rising order, or the binary search in LoadZcString misses
  // some of them.
  unsigned id;
  const char* text;
};

// Sorted by id. Error texts sit at the id that MapErrorToStringId gives.
constexpr Entry kTable[] = {
    {11002, "File not found"},
    {11003, "Path not found"},
    {11004, "Too many open files"},
    {11005, "File access denied"},
    {11006, "Invalid file handle"},
    {11008, "Insufficient memory"},
    {11015, "Invalid drive"},
    {11018, "No more files"},
    {11101, "Bad handle passed to com function"},
    {11102, "Bad argument passed to function"},
    {11103, "Got quit message"},
    {11104, "Terminal buffer greater than 65521"},
    {11105, "ComPort component not assigned"},
    {11106, "Internal error creating window class"},
    {11107, "Modem component not assigned"},
    {11108, "Phonebook component not assigned"},
    {11109, "Component not compatible with WinSock"},
    {11201, "ie_BadId - Specified comport doesn't exist"},
    {11202, "ie_Baudrate - unsupported baud rate"},
    {11203, "ie_Bytesize - invalid byte size"},
    {11204, "ie_Default - error in default parameters"},
    {11205, "ie_Hardware - Specified comport in use"},
    {11206, "ie_Memory - unable to allocate queues"},
    {11207, "ie_NOpen - device not open"},
    {11208, "ie_Open - device already open"},
    {11209, "No more handles, can't open port"},
    {11210, "No timers available"},
    {11211, "The ComNumber property of the TZcComPort has not been set"},
    {11301, "No device layer specified"},
    {11302, "Function not supported by driver"},
    {11303, "EnableCommNotification failed"},
    {11304, "Failed to put entire block"},
    {11305, "Failed to get entire block"},
    {11306, "Output buffer too small for block"},
    {11307, "Buffer is empty"},
    {11308, "Tracing not enabled"},
    {11309, "Logging not enabled"},
    {11401, "StartModem has not been called"},
    {11402, "Modem is busy elsewhere"},
    {11403, "Modem is not currently dialing"},
    {11404, "Dialer is not dialing"},
    {11405, "Dialer is already dialing"},
    {11406, "Modem is not responding"},
    {11407, "Invalid command sent to modem"},
    {11408, "Wrong modem status requested"},
    {11501, "No more trigger slots"},
    {11502, "Data trigger too long"},
    {11503, "Bad trigger handle"},
    {11601, "Bad format in file list"},
    {11602, "No search mask specified during transmit"},
    {11603, "No files matched search mask"},
    {11604, "Directory in search mask doesn't exist"},
    {11605, "Cancel requested"},
    {11606, "Fatal time out"},
    {11607, "Unrecoverable event during protocol"},
    {11608, "Too many errors during protocol"},
    {11609, "Block sequence error in Xmodem"},
    {11610, "No filename specified in protocol receive"},
    {11611, "File was rejected"},
    {11612, "Cant write file"},
    {11613, "Kermit window table is full, fatal error"},
    {11614, "Aborting due to carrier loss"},
    {11615, "Function not supported by protocol"},
    {11701, "Key string too long"},
    {11702, "Data string too long"},
    {11703, "No fields defined in database"},
    {11704, "Generic INI file write error"},
    {11705, "Generic INI file read error"},
    {11706, "No index defined for database"},
    {11707, "Record already exists"},
    {11708, "Record not found in database"},
    {11709, "Invalid index key name"},
    {11710, "Maximum database records (999) reached"},
    {11711, "No records in database"},
    {11712, "iPrepareIniDatabase not called"},
    {11713, "Bad field list in INI component"},
    {11714, "Bad field index in INI component"},
    {11900, "Attempt to read beyond end of file"},
    {11901, "Disk is full"},
    {11902, "File/device not assigned"},
    {11903, "File/device not open"},
    {11904, "File/device not open for input"},
    {11905, "File/device not open for output"},
    {11950, "Disk is write-protected"},
    {11951, "Unknown disk unit"},
    {11952, "Drive is not ready"},
    {11953, "Unknown command"},
    {11954, "Data error"},
    {11955, "Bad request structure length"},
    {11956, "Seek error"},
    {11957, "Unknown media type"},
    {11958, "Disk sector not found"},
    {11959, "Printer is out of paper"},
    {11960, "Device write error"},
    {11961, "Device read error"},
    {11962, "General failure"},
    // Telephony line status texts.
    {13501, "Line is idle"},
    {13502, "Offering line..."},
    {13503, "Accepting call..."},
    {13504, "Got dialtone"},
    {13505, "Dialing..."},
    {13506, "Got ringback"},
    {13507, "Called number is busy"},
    {13508, "Special info"},
    {13509, "Connected!"},
    {13510, "Proceeding..."},
    {13511, "On hold..."},
    {13512, "Call conferenced"},
    {13513, "On hold pending conference..."},
    {13514, "On hold pending transfer..."},
    {13515, "Call disconnected"},
    {13516, "Unknown state"},
    {13533, "Other"},
    {13534, "Ringing"},
    {13535, "Connected"},
    {13536, "Disconnected"},
    {13537, "Message wait on"},
    {13538, "Message wait off"},
    {13539, "In service"},
    {13540, "Out of service"},
    {13541, "Maintenance change"},
    {13542, "Ppen change"},
    {13543, "Closed"},
    {13544, "Number of calls changed"},
    {13545, "Number of completions changed"},
    {13546, "Terminals changed"},
    {13547, "Roam mode changed"},
    {13548, "Battery changed"},
    {13549, "Signal changed"},
    {13550, "Device specific change"},
    {13551, "Re-initialized"},
    {13552, "Lock change"},
    {13553, "Caps change"},
    {13554, "Configuration change"},
    {13555, "Translate change"},
    {13556, "Compltion cancel"},
    {13557, "Removed"},
    {13565, "TAPI line reply"},
    {13597, "TAPI state change"},
    {13598, "Called number is busy"},
    {13599, "Dial failed/no connection"},
    {13600, "Waiting for next retry..."},
    {13601, "Device is in use by another application"},
    {13602, "Caller ID Blocked"},
    {13603, "Out of Area Call"},
    {13801, "already allocated"},
    {13802, "bad device ID"},
    {13803, "bearer mode unavailable"},
    {13805, "call unavailable"},
    {13806, "completion overrun"},
    {13807, "conference full"},
    {13808, "dial billing"},
    {13809, "dial dialtone"},
    {13810, "dial prompt"},
    {13811, "dial quiet"},
    {13812, "incompatible API version"},
    {13813, "incompatible extension version"},
    {13814, "INI file corrupt"},
    {13815, "in use"},
    {13816, "invalid address"},
    {13817, "invalid address ID"},
    {13818, "invalid address mode"},
    {13819, "invalid address state"},
    {13820, "invalid application handle"},
    {13821, "invalid application name"},
    {13822, "invalid bearer mode"},
    {13823, "invalid call completion mode"},
    {13824, "invalid call handle"},
    {13825, "invalid call parameters"},
    {13826, "invalid call privilege"},
    {13827, "invalid call select"},
    {13828, "invalid call state"},
    {13829, "invalid call state list"},
    {13830, "invalid card"},
    {13831, "invalid completion ID"},
    {13832, "invalid conference call handle"},
    {13833, "invalid consultation call handle"},
    {13834, "invalid country code"},
    {13835, "invalid device class"},
    {13836, "invalid device handle"},
    {13837, "invalid dial parameters"},
    {13838, "invalid digit list"},
    {13839, "invalid digit mode"},
    {13840, "invalid digits"},
    {13841, "invalid extension version"},
    {13842, "invalid group ID"},
    {13843, "invalid line handle"},
    {13844, "invalid line state"},
    {13845, "invalid location"},
    {13846, "invalid media list"},
    {13847, "invalid media mode"},
    {13848, "invalid message ID"},
    {13850, "invalid parameter"},
    {13851, "invalid park ID"},
    {13852, "invalid park mode"},
    {13853, "invalid pointer"},
    {13854, "invalid privilege select"},
    {13855, "invalid rate"},
    {13856, "invalid request mode"},
    {13857, "invalid terminal ID"},
    {13858, "invalid terminal mode"},
    {13859, "invalid timeout"},
    {13860, "invalid tone"},
    {13861, "invalid tone list"},
    {13862, "invalid tone mode"},
    {13863, "invalid transfer mode"},
    {13864, "line mapper failed"},
    {13865, "no conference"},
    {13866, "no device"},
    {13867, "no driver"},
    {13868, "no memory"},
    {13869, "no request"},
    {13870, "not owner"},
    {13871, "not registered"},
    {13872, "operation failed"},
    {13873, "operation unavailable"},
    {13874, "rate unavailable"},
    {13875, "resource unavailable"},
    {13876, "request overrun"},
    {13877, "structure too small"},
    {13878, "target not found"},
    {13879, "target self"},
    {13880, "uninitialized"},
    {13881, "user-user info too big"},
    {13882, "reinit"},
    {13883, "address blocked"},
    {13884, "billing rejected"},
    {13885, "invalid feature"},
    {13886, "no multiple instance"},
    {13928, "TAPI already open, dialing or answering"},
    {13929, "TapiMode not set in TZcComPort"},
    {13930, "No TAPI device selected"},
    {13931, "Failed to find/load TAPI.DLL"},
    {13932, "Failed to get TAPI address"},
    {13933, "TAPI disabled for 16-bit environments"},
    {13934, "Unexpected TAPI error"},
};

// Held around each use of Resources(). It is constant-initialized, so it can be locked even while
// other static objects are still being constructed.
std::mutex gResourceMutex;

// The map is created on the first call, so a registration made during static initialization still
// finds it. It starts out with the messages this code needs for its own errors. The result is a
// reference to shared data, so the caller must hold gResourceMutex for as long as it uses it.
std::map<std::string, std::string>& Resources() {
  static std::map<std::string, std::string> r = {
      {"ZCSTRES_STRINGS", MakeStringResource({{1, "String not found: %d"},
                                              {2, "Cannot lock resource"},
                                              {3, "String resource not found: %s"},
                                              {4, "Unable to open string resource: %s"}})}};
  return r;
}

// Fills in only the first %s; a pattern without one comes back unchanged, and other markers such
// as %d are left as they are. "String resource not found: %s" with "ABC" becomes "String resource
// not found: ABC".
std::string Format(std::string pattern, const std::string& arg) {
  auto at = pattern.find("%s");
  if (at != std::string::npos) pattern.replace(at, 2, arg);
  return pattern;
}

}  // namespace

std::string LoadZcString(unsigned id) {
  // Finds the first row whose id is not below the one sought.
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                             [](const Entry& e, unsigned v) { return e.id < v; });
  // The row found may belong to a larger id: 11007 has no text and lands on 11008. The equality
  // test turns that case, like a search that runs off the end, into an empty string.
  return (it != std::end(kTable) && it->id == id) ? std::string(it->text) : std::string();
}

// Packs each record as a two-byte id, low byte first, then the text and a zero byte. {3, "Hi"}
// becomes 03 00 48 69 00. GetString reads this layout, so the two must change together. A text
// should be neither empty nor contain a zero byte, because the reader stops at an empty text and
// takes a zero as the end of the record.
std::string MakeStringResource(const std::vector<std::pair<std::uint16_t, std::string>>& records) {
  std::string out;
  for (const auto& [id, text] : records) {
    out += static_cast<char>(id & 0xFF);
    out += static_cast<char>(id >> 8);
    out += text;
    out += '\0';
  }
  return out;
}

void RegisterStringResource(const std::string& name, std::string data) {
  std::lock_guard<std::mutex> lock(gResourceMutex);
  // A second registration under the same name replaces the first.
  Resources()[name] = std::move(data);
}

TZcStringResource::TZcStringResource(const std::string& resourceName) : name_(resourceName) {
  // GetString trims the cache when it reaches this size, so the space reserved here is enough and
  // later additions need no reallocation.
  cache_.reserve(kCacheCapacity);
  // With an empty name there is no lookup and no exception.
  if (name_.empty()) return;
  {
    // The lock covers only this block. The throw below may construct another TZcStringResource,
    // which locks the same mutex; holding it until then would block the thread on itself, as
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(gResourceMutex);
    auto it = Resources().find(name_);
    if (it != Resources().end()) {
      data_ = it->second;
      loaded_ = true;
    }
  }
  // The message text comes from the built-in block, record 3. Resources() puts that block in the
  // map from the start, so fetching the text does not fail for want of its name.
  if (!loaded_) throw EZcStringResourceError(Format(ZcStringResourceStrings().GetString(3), name_));
}

// Looks in the cache first and then walks the packed records from the beginning, since their
// varying length rules out jumping to an id. The text is returned by value, so dropping the cache
// entry later does not affect the caller.
std::string TZcStringResource::GetString(std::uint16_t id) {
  // Needed even though callers only read, because a lookup may add to cache_ or drop entries from
  // it.
  std::lock_guard<std::mutex> lock(mutex_);
  // A hit does not move the entry, so entries leave in the order they were added, not by how
  // recently they were used.
  for (const auto& [cid, text] : cache_)
    if (cid == id) return text;
  if (!loaded_) return {};
  // Records up to the end; a truncated record or an empty text ends the scan.
  std::size_t pos = 0;
  // Asks for at least one byte after the two-byte id, so both id bytes can be read. For 03 00 48
  // 69 00 the zero is found at 4, the text is the two bytes from 2, and the next position, 5, ends
  // the loop.
  while (pos + 2 < data_.size()) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise become
    // negative and spoil the other half of the id. Bytes 34 12 give 0x1234.
    auto rid = static_cast<std::uint16_t>(static_cast<unsigned char>(data_[pos]) |
                                          (static_cast<unsigned char>(data_[pos + 1]) << 8));
    std::size_t end = data_.find('\0', pos + 2);
    if (end == std::string::npos || end == pos + 2) break;
    // If an id occurs twice, the first record wins.
    if (rid == id) {
      // Drops the oldest entries in one go and keeps the newest kCacheKeep, so the remaining ones
      // are not shifted on each addition. kCacheKeep has to stay below kCacheCapacity for this to
      // make room.
      if (cache_.size() >= kCacheCapacity)
        cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(cache_.size() - kCacheKeep));
      cache_.emplace_back(id, data_.substr(pos + 2, end - pos - 2));
      return cache_.back().second;
    }
    pos = end + 1;
  }
  // A failed search is not remembered, so asking again for an unknown id walks the records again.
  return {};
}

std::size_t TZcStringResource::CacheCount() const {
  // Another thread may be inside GetString, changing cache_. The count is exact only while the
  // lock is held, so it may be out of date once returned.
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_.size();
}

TZcStringResource& ZcStringResourceStrings() {
  // Constructed on first use, and by one thread only even if several arrive together. The
  // TZcStringResource constructor relies on this object for its own error text.
  static TZcStringResource instance("ZCSTRES_STRINGS");
  return instance;
}

}  // namespace zc
