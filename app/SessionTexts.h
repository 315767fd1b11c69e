// The texts the main window writes and watches for on the line: the start
// banner, the line-settings text of the status bar, and the trigger strings
// of the mailbox modes, the login prompt, the EMSI request and the Zmodem
// auto-start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zc {

constexpr const char* kMainCaption = "ZubTerm für Win95/NT V2.06";
constexpr const char* kApplicationTitle = "ZubTerm für Win95/NT";

// Written into the terminal as if received, so the emulator colours it.
std::string StartBanner();

// "COM2 38400 8N1": device (port or line name), speed, data bits, parity
// letter (N O E M S; N for anything else), stop bits.
std::string LineSettingsText(const std::string& device, std::int32_t baud, unsigned dataBits, unsigned parity,
                             unsigned stopBits);

// The mailbox's mode triggers, in installation order.
enum TCmdTrigger { ctChat, ctWrite, ctList, ctRead, ctMsg, ctUpload, kCmdTriggerCount };
// "****ZUB" + the mode's guard code + "\*" + the mode word.
std::string CommandTriggerText(int trigger);

inline const std::string kZmodemTriggerText = "rz\r";
inline const std::string kLoginPromptText = std::string(" \b\r\nUSERNAME:");
inline const std::string kEmsiRequestText = "**EMSI_REQA77E";

}  // namespace zc
