// Bytes per second through parser and buffer for an ANSI-BBS colour screen
// stream and for plain text that scrolls, against libvterm (its screen
// layer) fed the same bytes in the same run. Prints the ratio; never fails
// on time.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"
#include "bench/termcore/Streams.h"

namespace {

constexpr std::size_t StreamSize = 10 * 1024 * 1024;

std::string ColourScreens() { return bench::ColourScreens(StreamSize); }
// Both sides get blocks of this size, so the cost per call weighs on them alike.
constexpr std::size_t Chunk = 4096;

std::string ScrollingText() {
  std::string s;
  int n = 0;
  while (s.size() < StreamSize) {
    std::string line = "Zeile " + std::to_string(n++) + ": Der schnelle braune Fuchs springt ueber den faulen Hund.";
    line.resize(72, '.');
    s += line + "\r\n";
  }
  s.resize(StreamSize);
  return s;
}

// Keeps the fastest of five runs, since other load on the machine can only lengthen one. Whatever
// run sets up is timed too.
template <typename F>
double BestSeconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double Ours(const std::string& data) {
  return BestSeconds([&] {
    // Buffer and parser are new in each run, so no state carries over from the run before.
    auto buffer = zc::TBuffer::Create(200, 80, nullptr);
    zc::TStandaloneParser parser(zc::TEmulatorType::etANSIBBS);
    buffer->SetEmulator(&parser);
    auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t i = 0; i < data.size(); i += Chunk) buffer->bProcessBlock(p + i, std::min(Chunk, data.size() - i));
  });
}

double Theirs(const std::string& data) {
  return BestSeconds([&] {
    VTerm* vt = vterm_new(25, 80);
    // The colour stream holds single bytes such as 0xC4 and 0xB0 as characters, which UTF-8
    // decoding would treat as parts of sequences.
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (std::size_t i = 0; i < data.size(); i += Chunk)
      vterm_input_write(vt, data.data() + i, std::min(Chunk, data.size() - i));
    vterm_free(vt);
  });
}

// The ratio divides seconds, theirs by ours, so above 1 means ours is faster: 0.1 s against 0.2 s
// prints 2.00.
void Report(const char* name, const std::string& data) {
  double ours = Ours(data), theirs = Theirs(data);
  double mb = data.size() / 1e6;
  std::printf("%-16s ours %8.1f MB/s   libvterm %8.1f MB/s   ratio %.2f\n", name, mb / ours, mb / theirs,
              theirs / ours);
}

}  // namespace

int main() {
  Report("ansi-bbs colour", ColourScreens());
  Report("scrolling text", ScrollingText());
  return 0;
}
