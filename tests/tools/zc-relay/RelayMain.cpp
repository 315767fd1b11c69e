// zc-relay: a line between two ptys that can be slowed, delayed and damaged,
// reproducibly from a seed. Prints the two device paths, then relays.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/tools/zc-relay/Relay.h"

namespace {

// Turns the command line into a RelayOptions and hands it to RunRelay, whose result becomes the
// exit code. main walks the arguments once from left to right, while number and count convert and
// check the numeric values. Every rejection here ends in usage, which exits the process, so no
// relay starts on a partly parsed line. A repeated option overwrites its earlier value.
const char* kUsage =
    "usage: zc-relay [options]\n"
    "  prints the device paths of side A and side B, one a line, then relays\n"
    "  --cps N          characters per second in each direction (default: full speed)\n"
    "  --latency-ms N   delay every byte by N ms\n"
    "  --read-delay-ms N  read each side N ms after its bytes arrive (a peer that\n"
    "                   flushes its line loses what is still unread)\n"
    "  --flip P         probability per byte that one bit flips\n"
    "  --drop P         probability per byte that it is lost\n"
    "  --dup P          probability per byte that it comes twice\n"
    "  --insert P       probability per byte that a random byte goes in before it\n"
    "  --stall P        probability per byte that the line stops before it\n"
    "  --stall-ms N     length of a stall (default 1000)\n"
    "  --burst P        probability per byte that a burst of noise starts there\n"
    "  --burst-length N bytes a burst replaces with noise (default 16)\n"
    "  --skip N         the first N bytes of each direction pass unharmed\n"
    "  --faults both|ab|ba  directions that get faults and cuts (default both)\n"
    "  --cut-after N    after N bytes in a faulted direction the line dies\n"
    "  --hangup         a cut closes the ptys instead of going silent\n"
    "  --seed N         seed of the faults (default 1)\n"
    "  --seconds S      stop after S seconds (default: until killed)\n"
    "  --log FILE       write each fault: direction, kind, byte offset\n"
    "  --link-a PATH, --link-b PATH  symbolic links to the two devices\n";

// A null reason means help was asked for: the text goes to stdout and the exit code is 0.
// Otherwise reason and text go to stderr with code 2, which keeps stdout free for the device
// paths. Since it never returns, callers need no path for a bad value.
[[noreturn]] void usage(const char* why) {
  if (why) std::fprintf(stderr, "zc-relay: %s\n", why);
  std::fputs(kUsage, why ? stderr : stdout);
  std::exit(why ? 2 : 0);
}

// Both bounds are inclusive. Fractions are accepted even for options stored as integers, where the
// caller's cast cuts them: "1.9" becomes 1.
double number(const char* opt, const char* s, double lo, double hi) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  // An empty string needs its own test, since strtod stops at once on the terminator and yields 0.
  // The range test is negated so that NaN, which fails every comparison, is refused too.
  if (!*s || *end || !(v >= lo && v <= hi)) {
    std::string why = std::string("bad value for ") + opt + ": " + s;
    usage(why.c_str());
  }
  return v;
}

// Parses in integers because a double can't hold every 64-bit seed or offset exactly.
std::uint64_t count(const char* opt, const char* s) {
  char* end = nullptr;
  // strtoull leaves errno alone on success, so an old error would otherwise look like an overflow.
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  // strtoull would accept a minus sign and wrap: "-1" would become 18446744073709551615.
  if (!*s || *end || errno || *s == '-') {
    std::string why = std::string("bad value for ") + opt + ": " + s;
    usage(why.c_str());
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // Options not given keep the defaults set in RelayOptions.
  zc::relay::RelayOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") usage(nullptr);
    // Takes no value, so it must be handled before the next argument is consumed.
    if (opt == "--hangup") { o.hangup = true; continue; }
    if (i + 1 >= argc) usage(("missing value for " + opt).c_str());
    // From here argv[i - 1] is the option's name. The value is taken whatever it looks like:
    // "--log --hangup" logs to a file named "--hangup".
    const char* v = argv[++i];
    if (opt == "--cps") o.cps = number(argv[i - 1], v, 0, 1e9);
    else if (opt == "--latency-ms") o.latencyMs = static_cast<int>(number(argv[i - 1], v, 0, 600000));
    else if (opt == "--read-delay-ms") o.readDelayMs = static_cast<int>(number(argv[i - 1], v, 0, 600000));
    else if (opt == "--flip") o.rates.flip = number(argv[i - 1], v, 0, 1);
    else if (opt == "--drop") o.rates.drop = number(argv[i - 1], v, 0, 1);
    else if (opt == "--dup") o.rates.dup = number(argv[i - 1], v, 0, 1);
    else if (opt == "--insert") o.rates.insert = number(argv[i - 1], v, 0, 1);
    else if (opt == "--stall") o.rates.stall = number(argv[i - 1], v, 0, 1);
    else if (opt == "--burst") o.rates.burst = number(argv[i - 1], v, 0, 1);
    else if (opt == "--burst-length") o.rates.burstLength = static_cast<std::uint32_t>(number(argv[i - 1], v, 1, 65536));
    else if (opt == "--stall-ms") o.stallMs = static_cast<int>(number(argv[i - 1], v, 0, 600000));
    else if (opt == "--skip") o.rates.skip = count(argv[i - 1], v);
    else if (opt == "--cut-after") o.cutAfter = count(argv[i - 1], v);
    else if (opt == "--seed") o.seed = count(argv[i - 1], v);
    else if (opt == "--seconds") o.seconds = number(argv[i - 1], v, 0, 1e7);
    else if (opt == "--log") o.logPath = v;
    else if (opt == "--link-a") o.linkA = v;
    else if (opt == "--link-b") o.linkB = v;
    else if (opt == "--faults") {
      const std::string d = v;
      if (d == "both") o.faulted = zc::relay::Faulted::Both;
      else if (d == "ab") o.faulted = zc::relay::Faulted::AtoB;
      else if (d == "ba") o.faulted = zc::relay::Faulted::BtoA;
      else usage("--faults takes both, ab or ba");
    } else {
      usage(("unknown option " + opt).c_str());
    }
  }
  return zc::relay::RunRelay(o);
}
