// A record's lines as the mailbox sent them, in their order, for the tests
// that take records apart without a line.
#pragma once

#include <initializer_list>

#include "mailbox/LineList.h"

namespace zc::test {

inline TLineList Lines(std::initializer_list<const char*> ls) {
  TLineList l;
  l.Sorted = false;
  for (const char* s : ls) l.AddLine(s);
  return l;
}

}  // namespace zc::test
