// zc-termreplay: feeds bytes (a file or stdin) through the terminal core and
// prints the screen page; what the terminal answered goes to a replies file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/PageDump.h"
#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"

namespace {

// Collects the terminal's answers in memory until the whole input has been processed. They are
// appended by length, so zero bytes among them are kept.
struct ReplyOwner : zc::TBufferOwner {
  std::string replies;
  void BufferReply(const std::uint8_t* d, std::size_t n) override { replies.append(reinterpret_cast<const char*>(d), n); }
};

int Usage() {
  std::fprintf(stderr,
               "usage: zc-termreplay --emulation none|ansi|vt52|vt100|ansibbs [--rows R] [--cols C] [--attrs]\n"
               "                     [--replies FILE] [FILE]\n");
  return 2;
}

// Names must match exactly, in lower case. For an unknown name e keeps its value and the result is
// false.
bool ParseEmulation(const std::string& s, zc::TEmulatorType& e) {
  static const std::pair<const char*, zc::TEmulatorType> names[] = {
      {"none", zc::TEmulatorType::etNone}, {"ansi", zc::TEmulatorType::etANSI},
      {"vt52", zc::TEmulatorType::etVT52}, {"vt100", zc::TEmulatorType::etVT100},
      {"ansibbs", zc::TEmulatorType::etANSIBBS}};
  for (auto& [n, v] : names)
    if (s == n) return e = v, true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  zc::TEmulatorType emulation = zc::TEmulatorType::etANSI;
  int rows = 25, cols = 80;
  bool attrs = false;
  std::string repliesFile, input;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i on to the option's value. If there is none it returns an empty string, which
    // ParseEmulation refuses and atoi turns into 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--emulation") {
      if (!ParseEmulation(value(), emulation)) return Usage();
    } else if (a == "--rows") {
      rows = std::atoi(value().c_str());
    } else if (a == "--cols") {
      cols = std::atoi(value().c_str());
    } else if (a == "--attrs") {
      attrs = true;
    } else if (a == "--replies") {
      // A lone "-" is not an option: it falls through to the input name and means standard input.
      repliesFile = value();
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Usage();
    } else {
      input = a;
    }
  }
  // Declared before the buffer that is given its address, so it is destroyed after it.
  ReplyOwner owner;
  // Scroll-back of 200 rows above a page of the given size, where that fits.
  auto buffer = zc::TBuffer::Create(std::max(rows, 1), std::max(cols, 1), &owner);
  // Keeps rows times columns within 65535: 80 columns allow 819 rows, so 200 are used, while 1000
  // columns leave 65. The test for positive sizes also avoids dividing by zero. A page taller than
  // the result is refused below, and so is one of more than 200 rows.
  int bufferRows = rows > 0 && cols > 0 ? std::min(200, 65535 / cols) : 0;
  if (!buffer || bufferRows < rows || buffer->bNewBuffer(bufferRows, cols, rows) != 0) {
    std::fprintf(stderr, "zc-termreplay: size %dx%d refused\n", cols, rows);
    return 1;
  }
  zc::TStandaloneParser parser(emulation);
  if (emulation != zc::TEmulatorType::etNone) buffer->SetEmulator(&parser);
  // The input goes through in blocks as it is read: a stream read a
  // character at a time costs more than the terminal core itself.
  const bool fromStdin = input.empty() || input == "-";
  int fd = fromStdin ? 0 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zc-termreplay: cannot read %s\n", input.c_str());
    return 1;
  }
  std::vector<std::uint8_t> block(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "zc-termreplay: cannot read %s\n", fromStdin ? "the input" : input.c_str());
      return 1;
    }
    if (n == 0) break;
    // Blocks end wherever a read ends, so an escape sequence may be split between two calls. The
    // same buffer and parser therefore serve the whole input.
    buffer->bProcessBlock(block.data(), static_cast<std::size_t>(n));
  }
  if (fd > 0) ::close(fd);
  // Printed before the replies are written, so the page comes out even if their file fails.
  std::fputs(zc::DumpPage(*buffer, attrs).c_str(), stdout);
  if (!repliesFile.empty()) {
    std::ofstream out(repliesFile, std::ios::binary);
    out << owner.replies;
    // This also catches a file that could not be opened, as writing to such a stream leaves it in
    // the failed state.
    if (!out) {
      std::fprintf(stderr, "zc-termreplay: cannot write %s\n", repliesFile.c_str());
      return 1;
    }
  }
  return 0;
}
