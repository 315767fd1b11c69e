// A file name from the line, with and without its folders kept: the path a
// received file gets lies below the download folder, never through a link
// (one stands in the folder), and the file and its "$" name can be made
// there. The first byte says whether folders are kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "transfer/ProtocolData.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ReceivedName.h"

namespace {

using namespace zc;
namespace fs = std::filesystem;

const std::string& Folder() {
  static const std::string& dir = *new std::string([] {
    char tmpl[] = "/tmp/zc-fuzz-names-XXXXXX";
    std::string d = mkdtemp(tmpl);
    fs::create_directory(d + "/dl");
    fs::create_directory(d + "/outside");
    std::atexit([] { fs::remove_all(Folder()); });
    return d;
  }());
  return dir;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

// Empties the download folder but for its link out.
void Reset(const std::string& dl) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dl, ec))
    if (e.path().filename() != "link") fs::remove_all(e.path(), ec);
  if (!fs::is_symlink(dl + "/link", ec)) fs::create_directory_symlink(Folder() + "/outside", dl + "/link", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string dl = Folder() + "/dl";
  Reset(dl);
  std::unique_ptr<TProtocolData> P;
  if (InitProtocolData(P, 0, 0) != 0) return 0;
  P->StatusProc = nullptr;
  P->LogProc = nullptr;
  P->DestDirectory = dl;
  if (data[0] & 1) P->Options |= poHonorDirectory;
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (SetReceivedFileName(*P, name) != 0) {
    // Refused: the name is only shown, made printable, with why.
    Require(P->PathName.size() <= kMaxReceivedName);
    for (unsigned char c : P->PathName) Require(c >= 0x20 && c != 0x7F);
    Require(!P->RefusedNote.empty());
    Require(fs::is_empty(Folder() + "/outside"));
    return 0;
  }
  Require(P->RefusedNote.empty());
  const std::string path = P->PathName;
  Require(path.compare(0, dl.size() + 1, dl + "/") == 0);
  Require(path.size() <= kMaxPathName);
  // Every folder between the download folder and the file is a real one.
  std::error_code ec;
  for (fs::path p = fs::path(path).parent_path(); p.string().size() > dl.size(); p = p.parent_path()) {
    Require(!fs::is_symlink(p, ec));
    Require(p.filename() != ".." && p.filename() != ".");
  }
  Require(fs::path(path).filename() != ".." && fs::path(path).filename() != ".");
  if (CreateReceiveFile(*P, true)) {
    FinishWriting(*P);
    const std::string dollar = DollarFileName(path);
    if (!dollar.empty()) Require(fs::path(dollar).parent_path() == fs::path(path).parent_path());
  }
  Require(fs::is_empty(Folder() + "/outside", ec));
  return 0;
}
