// The NEXTFILE: answers of the upload mode (which show a window, which end
// or stop the series) and the record that stores a description.
#include <gtest/gtest.h>

#include <initializer_list>

#include "mailbox/UploadFiles.h"
#include "tests/mailbox/RecordLines.h"

namespace zc {
namespace {

using test::Lines;

TEST(UploadFiles, WhichAnswersShowAFile) {
  struct Case {
    std::initializer_list<const char*> lines;
    bool describable, eom, nak;
    std::int32_t len;
    const char* to;
  } cases[] = {
      {{"FILE:A.ZIP", "LEN:1234", "DATE:26.12.26", "TO:12"}, true, false, false, 1234, "12"},
      {{"FILE:A.ZIP", "LEN:0"}, true, false, false, 0, "7"},              // empty file; the mode's area
      {{"FILE:A.ZIP", "LEN: 99 Bytes"}, true, false, false, 99, "7"},     // the leading number
      {{"FILE:A.ZIP"}, false, false, false, -1, "7"},                     // no length
      {{"FILE:A.ZIP", "LEN:-5"}, false, false, false, -5, "7"},
      {{"LEN:10", "TO:12"}, false, false, false, 10, "12"},               // no name
      {{"FILE:A.ZIP", "LEN:10", "EOM:"}, false, true, false, 10, "7"},    // the end wins
      {{"EOM:"}, false, true, false, -1, "7"},
      {{"NAK:"}, false, false, true, -1, "7"},
      {{"TYP:BIN"}, false, false, false, -1, "7"},
      {{"file: b.txt ", "len:3"}, true, false, false, 3, "7"},            // keys in any case, values trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.lines.begin());
    const TNextFile f = CollectNextFile(Lines(c.lines), "7");
    EXPECT_EQ(f.Describable(), c.describable);
    EXPECT_EQ(f.Eom, c.eom);
    EXPECT_EQ(f.Nak, c.nak);
    EXPECT_EQ(f.Len, c.len);
    EXPECT_EQ(f.To, c.to);
  }
  EXPECT_EQ(CollectNextFile(Lines({"FILE: b.txt ", "LEN: 3 Bytes", "DATE:1.1.27"}), "").LenText, "3 Bytes");
}

TEST(UploadFiles, TheDescriptionRecordKeepsItsOrderAndALineOfAtMost255) {
  EXPECT_EQ(DescriptionOf({"erste", "zweite"}), " erste zweite");
  EXPECT_EQ(DescriptionOf({"", "x"}), "  x");
  EXPECT_EQ(DescriptionOf({}), "");
  auto r = DescriptionRecord("12", "A.ZIP", " erste zweite");
  ASSERT_EQ(r->Count(), 4);
  EXPECT_EQ(r->Line(1), "SAVE:");
  EXPECT_EQ(r->Line(2), "TO:12");
  EXPECT_EQ(r->Line(3), "FILE:A.ZIP");
  EXPECT_EQ(r->Line(4), "SUBJ: erste zweite");
  const std::string full(kMaxDescription, 'x');
  EXPECT_EQ(DescriptionRecord("12", "A", full)->Line(4), "SUBJ:" + full);
  EXPECT_EQ(DescriptionRecord("12", "A", full + "yy")->Line(4).size(), 255u);
}

}  // namespace
}  // namespace zc
