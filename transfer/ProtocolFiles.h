// The default file procedures of the transfers (one 8192-byte buffer each
// way, ^Z padding, the write-fail actions, RTS low during disk writes), the
// local name of a received file, the file search of a batch send, and the
// CRC-32 of a local file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/ProtocolData.h"

namespace zc {

constexpr std::uint8_t kCpmEof = 0x1A;  // ^Z pads the last block of a sent file

void SetDefaultFileProcs(TProtocolData& P);

void PrepareReading(TProtocolData& P);
bool ReadProtocolBlock(TProtocolData& P, std::uint8_t* Block, std::uint16_t& Count);
void FinishReading(TProtocolData& P);
void PrepareWriting(TProtocolData& P);
bool WriteProtocolBlock(TProtocolData& P, const std::uint8_t* Block, std::uint16_t Count);
void FinishWriting(TProtocolData& P);

// What lies at a received file's path before it is written.
struct TReceiveTarget {
  bool Exists = false;  // a plain file is there
  std::uint64_t Size = 0;
  std::int64_t ModSecs = 0;  // its modification time, seconds since 1970
};

// The one look at PathName before a received file is written, every
// protocol's. 0 with what is there: nothing, or a plain file. Anything else
// (a link, folder, device, FIFO or socket) is refused: writing there could
// block for ever or land outside the download folder. That gives
// ecCantWriteFile with ProtocolStatus psCantWriteFile, nothing reported yet:
// the caller refuses the file as its protocol does. A path that cannot be
// looked at gives its error, reported.
int ProbeReceiveFile(TProtocolData& P, TReceiveTarget& T);

// Opens a received file's path with flags (O_WRONLY, O_RDONLY, O_CREAT ...)
// never through a link and never blocking: the descriptor, when a plain file
// is there; ecCantWriteFile when something else is; a negative error.
int OpenPlainFile(const std::string& path, int flags);

// Creates PathName for writing (with exclusive, never over an existing
// file) and readies the write buffer at offset 0. False with the error
// reported.
bool CreateReceiveFile(TProtocolData& P, bool exclusive);
// Opens the existing PathName to go on writing at offset (resume, append).
bool OpenReceiveFileAt(TProtocolData& P, std::uint32_t offset);
// A received file closed partial: the file the transfer created goes again
// when DiscardFailed is set; nothing of a file that was there before.
void DiscardFailedFile(TProtocolData& P);
// The "$" name of a file that exists: its first name characters turned into
// "$" until no such file exists; empty when every choice exists.
std::string DollarFileName(const std::string& path);

// A local name chosen by the user (the component's FileName): a bare name
// goes into DestDirectory, a name with a directory stays as it is.
void SetReceivePathName(TProtocolData& P, std::string_view Name);

// A name that came from the line: PathName := DestDirectory + the name made
// safe (SafeReceivedName); with HonorDirectory its folders are kept below
// DestDirectory (each made safe, created when missing, never through a
// link: a name whose folders pass through one is refused); a path longer
// than kMaxPathName is cut to fit, in the name (refused when no safe name is
// left). Returns 0, or
// ecFileRejected when the name is refused (RefuseReceivedName). Every
// engine names received files so.
int SetReceivedFileName(TProtocolData& P, std::string_view LineName);
// A name from the line refused: PathName := the name made printable, for
// the status and the history (nothing is ever made under it), RefusedNote
// := why and the name; returns ecFileRejected.
int RefuseReceivedName(TProtocolData& P, std::string_view LineName, const std::string& Why);

// The next file of a batch send matching SearchMask; false at the end or on
// an error (reported).
bool NextFileByMask(TProtocolData& P, std::string& Name);

// The CRC-32 of the first Count bytes of a file (0 = all), without the final
// inversion; also left in CheckValue. 0 with the error reported as the
// negated errno when the file cannot be read.
std::uint32_t FileCrc32(TProtocolData& P, const std::string& FileName, std::uint32_t Count);

// Sets the modification time of a received file from FileDate (0: leave it).
void ApplyFileDate(TProtocolData& P);

}  // namespace zc
