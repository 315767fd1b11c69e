// A modem record for a Hayes modem: ATZ, ATDT, ATH0 and the usual result
// words, no error-correction or compression tags; tests add what they need.
#pragma once

#include <cstddef>
#include <cstring>

#include "connection/records/ModemRecords.h"

namespace zc::test {

// Copies v into a zeroed field, cut to fit.
template <std::size_t N>
void SetField(char (&field)[N], const char* v) {
  std::strncpy(field, v, N - 1);
}

inline TModemRecord HayesRecord() {
  TModemRecord r;
  std::memset(&r, 0, sizeof r);
  SetField(r.InitCmd, "ATZ^M");
  SetField(r.DialCmd, "ATDT");
  SetField(r.DialTerm, "^M");
  SetField(r.DialCancel, "^M");
  SetField(r.HangupCmd, "ATH0^M");
  SetField(r.OkMsg, "OK");
  SetField(r.ConnectMsg, "CONNECT");
  SetField(r.BusyMsg, "BUSY");
  SetField(r.VoiceMsg, "VOICE");
  SetField(r.NoCarrierMsg, "NO CARRIER");
  SetField(r.NoDialToneMsg, "NO DIAL");
  SetField(r.ErrorMsg, "ERROR");
  SetField(r.RingMsg, "RING");
  r.DefaultBaud = 115200;
  return r;
}

}  // namespace zc::test
