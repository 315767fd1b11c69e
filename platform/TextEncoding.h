// Text encodings in one place: UTF-8 (what the windows, the settings and the
// file system hold) and Windows-1252 (what the mailbox's records and old
// settings files hold).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zc::platform {

// Appends cp as UTF-8 (1 to 4 bytes). Nothing is checked: a surrogate is
// written as its three bytes, like any other code point below U+10000.
void AppendUtf8(std::string& out, char32_t cp);
std::string Utf8(char32_t cp);

// True when every lead byte starts a sequence of the right number of
// continuation bytes. C0 and C1 (two-byte overlong forms) are refused; the
// longer overlong forms, surrogates and F5..F7 pass. An old settings file
// that fails this was written in Windows-1252.
bool ValidUtf8(std::string_view s);

// Length of s cut to at most max bytes without splitting a UTF-8 sequence:
// the cut steps back over continuation bytes to the start of the character.
std::size_t Utf8CutLength(std::string_view s, std::size_t max);
std::string Utf8Cut(std::string_view s, std::size_t max);

// What continuation bytes that open a text count for when cutting to a
// number of characters: nothing (they are kept with the first character),
// or one character of their own.
enum class StrayStart { Free, OneCharacter };
// s cut to at most n characters, a character being a byte with the
// continuation bytes that follow it.
std::string Utf8CutChars(std::string_view s, std::size_t n, StrayStart stray);

// Each byte to its character; the five bytes Windows-1252 leaves unassigned
// (81 8D 8F 90 9D) stand for the C1 controls of the same number.
std::string Win1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 lacks (surrogates among them) become "?";
// a byte that does not start a whole UTF-8 sequence is taken as a byte of
// the code page already. Overlong forms are read for the value they carry.
std::string Utf8ToWin1252(std::string_view text);

}  // namespace zc::platform
