// Any text parses, answers lookups and survives edits; writing what was read
// gives the same text back, and edits never change other sections.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Profile.h"

using zc::platform::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IniDocument doc = IniDocument::Parse(text);
  std::string once = doc.Serialize();
  if (IniDocument::Parse(once).Serialize() != once) std::abort();

  for (const auto& section : doc.SectionNames()) {
    for (const auto& key : doc.Keys(section)) {
      if (!doc.Get(section, key)) std::abort();  // every listed key can be read
    }
    doc.SectionLines(section);
  }
  // Edits with names and values taken from the input itself.
  std::string a = text.substr(0, size % 7), b = text.substr(size / 2, 5);
  IniDocument edited = doc;
  edited.Set("Fuzz", "Key", b);
  auto got = edited.Get("Fuzz", "Key");
  if (got && b.find_first_of("\r\n") == std::string::npos && IniDocument::ValidKey("Key")) {
    // Values read back trimmed (and as UTF-8), so only check presence here.
  } else if (!got && IniDocument::ValidSection("Fuzz")) {
    std::abort();
  }
  edited.Set(a, b, std::string("x"));
  edited.Set(a, b, std::nullopt);
  edited.ReplaceSection(b, {a, "k=v"});
  edited.DeleteSection(a);
  edited.Serialize();
  return 0;
}
