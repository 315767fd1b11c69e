// Message records of the read mode: which are whole messages, what an
// EOM:-only or refused record leaves, the text lines as they came.
#include <gtest/gtest.h>

#include <initializer_list>

#include "mailbox/ReadMessage.h"
#include "tests/mailbox/RecordLines.h"

namespace zc {
namespace {

using test::Lines;

// Turns lists of record lines into TReadMessage values with CollectMessage and checks the fields.
// A message is complete only with a known type, a sender, a number and a length that is not
// negative, and without NAK:. Later text records go through AppendMoreText onto the lines already
// collected.
TEST(ReadMessage, WholeMessagesAndRefusedOnes) {
  struct Case {
    std::initializer_list<const char*> lines;
    bool complete;
    bool eom;
  } cases[] = {
      {{"TYP:TEXT", "FROM:HANS", "DATE:1.1.27", "LEN:10", "NR:2", "TEXT:|x"}, true, false},
      {{"TYP:TEXT", "FROM:HANS", "DATE:1.1.27", "LEN:10", "TEXT:|x"}, false, false},       // no NR:
      {{"TYP:TEXT", "FROM:HANS", "DATE:1.1.27", "LEN:10", "NR:2", "NAK:"}, false, false},  // NAK:
      {{"TYP:FAX", "FROM:HANS", "DATE:1.1.27", "LEN:10", "NR:2"}, false, false},           // no known type
      {{"TYP:PM", "FROM:", "DATE:1.1.27", "LEN:10", "NR:2"}, false, false},                // no sender
      {{"TYP:PM", "FROM:A", "DATE:1.1.27", "LEN:-1", "NR:2"}, false, false},               // negative length
      {{"EOM:"}, false, true},
  };
  for (const Case& c : cases) {
    const TReadMessage m = CollectMessage(Lines(c.lines));
    EXPECT_EQ(m.Complete(), c.complete) << *c.lines.begin() << " " << c.lines.size();
    EXPECT_EQ(m.Eom, c.eom);
  }
}

// Nr stays at -1 here, so a caller must look at Eom before it replaces the message it shows.
TEST(ReadMessage, AnEomOnlyRecordCarriesNoValuesToTakeOver) {
  const TReadMessage m = CollectMessage(Lines({"EOM:"}));
  EXPECT_FALSE(m.HasText);
  EXPECT_EQ(m.Nr, -1);
  EXPECT_TRUE(m.To.empty());
}

TEST(ReadMessage, FieldsOfAFileEntry) {
  // The literal is split before "e" because a hex escape would take that letter as a further
  // digit.
  const TReadMessage m = CollectMessage(Lines({"TYP:BIN", "FROM:SYSOP", "SUBJ:Gr\x81\xE1" "e", "TO:12",
                                               "DATE:20.12.2026xx", "NR:1", "LEN:175", "FILE:ZUBTERM.TXT",
                                               "DL:5", "FREEDL:yes"}));
  EXPECT_TRUE(m.Complete());
  EXPECT_EQ(m.Type, 2);
  EXPECT_EQ(m.Subj, "Gr\xFC\xDF" "e");
  // What follows the ten characters of the date is cut off.
  EXPECT_EQ(m.Date, "20.12.2026");
  EXPECT_EQ(m.File, "ZUBTERM.TXT");
  EXPECT_EQ(m.Downloads, 5);
  EXPECT_TRUE(m.FreeDL);
  EXPECT_FALSE(CollectMessage(Lines({"FREEDL:NO"})).FreeDL);
  // The whole value has to match, so a longer word starting with YES does not count.
  EXPECT_FALSE(CollectMessage(Lines({"FREEDL:YESS"})).FreeDL);
}

TEST(ReadMessage, TextLinesKeepTheirBlanksAndMoreTextAppends) {
  const TReadMessage m = CollectMessage(Lines({"TEXT:|  eingerueckt", "TEXT:|", "TEXT:|> Zitat  "}));
  EXPECT_EQ(m.Text, (std::vector<std::string>{"  eingerueckt", "", "> Zitat  "}));
  EXPECT_FALSE(m.TextEnd);
  std::vector<std::string> text = m.Text;
  // The result tells whether READEND: came, not whether lines were added: both calls append,
  // giving 3 + 1 + 1 = 5.
  EXPECT_FALSE(AppendMoreText(Lines({"TEXT:|vier"}), text));
  EXPECT_TRUE(AppendMoreText(Lines({"TEXT:|f\x81nf", "READEND:"}), text));
  EXPECT_EQ(text.size(), 5u);
  EXPECT_EQ(text[4], "f\xFCnf");
}

TEST(ReadMessage, RequestValue) {
  // An empty area leaves the number alone; otherwise the number comes first, then the area.
  EXPECT_EQ(ReadRequestValue("", -1), "-1");
  EXPECT_EQ(ReadRequestValue("12", 3), "3,12");
}

}  // namespace
}  // namespace zc
