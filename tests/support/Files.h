// Files, folders and test data of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zc::test {

// The whole file (empty when it cannot be read).
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// Creates or replaces the file with exactly these bytes.
void WriteFile(const std::string& path, std::string_view bytes);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool Exists(const std::string& path);

// A new empty folder under the temporary folder, its name starting with tag; removed with
// everything in it when the test program ends (unless ZC_KEEP_TEMP is set).
std::string MakeTempDir(const std::string& tag);

// A folder that lives as long as the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "zc-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reproducible bytes from a seed.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed);
std::string RandomString(std::size_t n, unsigned seed);

// How often what stands in text, overlapping ones counted too.
int Count(const std::string& text, const std::string& what);

// The folder of the built programs (ZC_BIN_DIR, set by CTest) and a program in it.
std::string BinDir();
std::string Tool(const std::string& name);

}  // namespace zc::test
