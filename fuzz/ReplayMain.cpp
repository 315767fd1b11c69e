// Replays a fuzz target over corpus files and folders, then over a fixed set
// of seeded random inputs, so every target runs in the normal test suite.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// As under libFuzzer, an empty input still comes with a valid pointer.
static int runOne(const std::vector<uint8_t>& bytes) {
  static const uint8_t none = 0;
  return LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
}

static void runFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  runOne(bytes);
}

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) runFile(e.path());
    } else if (std::filesystem::exists(p)) {
      runFile(p);
    }
  }
  // Deterministic random inputs: mutate nothing clever, just cover sizes.
  std::mt19937 rng(12345);
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> buf(rng() % 600);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    runOne(buf);
  }
  std::puts("replay done");
  return 0;
}
