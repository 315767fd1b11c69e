// The modem database's record layer: the 20 text fields of a modem type,
// the two in-memory forms (TModemRecord with NUL-terminated texts for the
// engine, TModemData with short strings for the component and settings),
// the text forms of tag lists, booleans and bit rates, and the routines
// that open the database and read and write a modem in any INI section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/records/IniDatabase.h"
#include "connection/ShortString.h"

namespace zc {

constexpr int kMaxModemTags = 5;
constexpr int kModemTagLength = 21;

struct TModemRecord {
  char Name[32];
  char InitCmd[42];
  char DialCmd[42];
  char DialTerm[42];
  char DialCancel[42];
  char HangupCmd[42];
  char ConfigCmd[256];
  char AnswerCmd[42];
  char OkMsg[22];
  char ConnectMsg[22];
  char BusyMsg[22];
  char VoiceMsg[22];
  char NoCarrierMsg[22];
  char NoDialToneMsg[22];
  char ErrorMsg[22];
  char RingMsg[22];
  std::uint32_t NumErrors;
  char Errors[kMaxModemTags][22];
  std::uint32_t NumComps;
  char Compression[kMaxModemTags][22];
  std::uint32_t LockDTE;  // boolean
  std::int32_t DefaultBaud;
};

#pragma pack(push, 1)
struct TModemData {
  ShortString<31> Name;
  ShortString<41> InitCmd;
  ShortString<41> DialCmd;
  ShortString<41> DialTerm;
  ShortString<41> DialCancel;
  ShortString<41> HangupCmd;
  ShortString<255> ConfigCmd;
  ShortString<41> AnswerCmd;
  ShortString<21> OkMsg;
  ShortString<21> ConnectMsg;
  ShortString<21> BusyMsg;
  ShortString<21> VoiceMsg;
  ShortString<21> NoCarrierMsg;
  ShortString<21> NoDialToneMsg;
  ShortString<21> ErrorMsg;
  ShortString<21> RingMsg;
  std::uint16_t NumErrors;
  ShortString<21> Errors[kMaxModemTags];
  std::uint16_t NumComps;
  ShortString<21> Compression[kMaxModemTags];
  bool LockDTE;
  std::int32_t DefaultBaud;
};
#pragma pack(pop)

void ModemToRecord(const TModemData& data, TModemRecord& record);
void RecordToModem(const TModemRecord& record, TModemData& data);

// Text forms.
std::vector<std::string> SplitModemTags(const std::string& text);  // at most 5, each cut to 21
std::string JoinModemTags(const std::vector<std::string>& tags);
bool ModemTextToBool(const std::string& text);  // TRUE, YES, ON, 1 in any case
std::int32_t ModemTextToBaud(const std::string& text);  // 2400 when not a number

// The text record of the database (20 NUL-terminated fields) and back.
std::vector<char> ModemRecordToText(const IniDatabase& db, const TModemRecord& record);
void TextToModemRecord(const IniDatabase& db, const char* text, TModemRecord& record);

// Creates and prepares the database on a file (a new file gets the
// defaults of a new modem database); frees it again on failure.
int OpenModemDatabase(std::unique_ptr<IniDatabase>& db, const std::string& fileName);
void CloseModemDatabase(std::unique_ptr<IniDatabase>& db);
int GetModemRecord(IniDatabase& db, const std::string& name, TModemRecord& record);
int WriteModemRecordToIni(IniDatabase& db, const TModemRecord& record, const std::string& section,
                          const std::string& fileName);
int ReadModemRecordFromIni(IniDatabase& db, TModemRecord& record, const std::string& section,
                           const std::string& fileName);

}  // namespace zc
