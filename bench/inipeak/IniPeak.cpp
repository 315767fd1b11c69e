// Reads a large settings file or phone book the way the program does and
// prints the peak resident size against the file's size, for
// /usr/bin/time -v or by itself:
//   bench_inipeak make-ini FILE MB | make-pb FILE MB | ini FILE | ini-write FILE | pb FILE
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "connection/records/Phonebook.h"
#include "platform/Profile.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Make(const char* file, long mb, bool phonebook) {
  std::ofstream out(file, std::ios::binary);
  long bytes = 0, n = 0;
  if (phonebook) {
    out << "[Index]\n";
    const long entries = mb * 1024 * 1024 / 80;
    for (n = 0; n < entries; ++n) out << "Box" << n << "=#\n";
    out << "\n[Defaults]\n_Entries=" << entries << "\n\n";
    for (n = 0; n < entries; ++n) out << "[Box" << n << "]\nNumber=0221/" << n << "\nUser=gast\n\n";
    return;
  }
  out << "[Modem]\nName=Hayes\n\n[Filler]\n";
  while (bytes < mb * 1024 * 1024) {
    std::string line = "Key" + std::to_string(n++) + "=some value of the settings file";
    out << line << "\n";
    bytes += static_cast<long>(line.size()) + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const char* file = argv[2];
  if (mode == "make-ini" || mode == "make-pb") {
    Make(file, argc > 3 ? std::atol(argv[3]) : 120, mode == "make-pb");
    return 0;
  }
  struct stat st {};
  if (::stat(file, &st) != 0) return 1;
  const long before = PeakKb();
  if (mode == "ini" || mode == "ini-write") {
    std::printf("Name=%s\n", zc::platform::GetPrivateProfileString("Modem", "Name", "", file).c_str());
    // The settings the program writes as it starts.
    if (mode == "ini-write" && !zc::platform::WritePrivateProfileString("Modem", "Name", std::string("Hayes"), file))
      return 1;
  } else {
    zc::TZcPhonebook book;
    book.SetFileName(file);
    std::printf("records=%d\n", book.NumRecords());
  }
  const double fileMb = static_cast<double>(st.st_size) / 1048576.0;
  const double peakMb = static_cast<double>(PeakKb()) / 1024.0;
  std::printf("file=%.1f MB peak=%.1f MB (start %.1f MB) ratio=%.1f\n", fileMb, peakMb,
              static_cast<double>(before) / 1024.0, peakMb / fileMb);
  return 0;
}
