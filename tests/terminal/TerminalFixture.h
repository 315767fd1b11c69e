// A buffer with a parser and an owner that records what the buffer reports.
#pragma once

#include <string>
#include <vector>

#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"

namespace zc::test {

struct RecordingOwner : TBufferOwner {
  std::string replies;
  std::vector<int> errors;
  std::vector<std::pair<int, int>> positions;
  std::uintptr_t lastStatusW = 0;
  std::intptr_t lastStatusL = 0;
  void BufferReply(const std::uint8_t* d, std::size_t n) override { replies.append(reinterpret_cast<const char*>(d), n); }
  void BufferError(int code) override { errors.push_back(code); }
  void BufferPositionReceived(int x, int y) override { positions.emplace_back(x, y); }
  void BufferStatus(std::uintptr_t w, std::intptr_t l) override {
    lastStatusW = w;
    lastStatusL = l;
  }
};

struct Terminal {
  RecordingOwner owner;
  std::unique_ptr<TBuffer> buffer;
  TStandaloneParser parser;

  explicit Terminal(TEmulatorType e, int rows = 200, int cols = 80, int page = 25) : parser(e) {
    buffer = TBuffer::Create(rows, cols, &owner);
    if (buffer && (rows != 200 || cols != 80 || page != 25)) buffer->bNewBuffer(rows, cols, page);
    if (buffer && e != TEmulatorType::etNone) buffer->SetEmulator(&parser);
  }
  Terminal& Feed(const std::string& s) {
    buffer->bProcessBlock(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return *this;
  }
  // Byte by byte, to check the block path against the one-byte path.
  Terminal& FeedSlowly(const std::string& s) {
    for (unsigned char c : s) buffer->bProcessChar(c);
    return *this;
  }
  // Screen row (from 1) as text with trailing blanks cut.
  std::string Line(int screenRow) const {
    std::string s;
    int r = buffer->PageTop() + screenRow - 1;
    for (int c = 0; c < buffer->Columns(); ++c) s += static_cast<char>(buffer->bGetCharXY(c, r));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int Col() const { return buffer->CursorCol() + 1; }
  int Row() const { return buffer->ScreenRow(); }
};

}  // namespace zc::test
