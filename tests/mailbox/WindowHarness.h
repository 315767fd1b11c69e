// What the mailbox window tests share beside the simulator's line: the
// window saved for the docs, message boxes answered from a queue, and a
// step taken the moment a command waits for the mailbox. Kept apart from
// SimHarness.h, which the tests without windows include too.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/DialogKit.h"
#include "connection/ui/MessageBox.h"

namespace zc::test {

// With ZC_SCREEN_DIR set (a run under xvfb for the docs), the window as shown.
inline void SaveScreen(QWidget& w, const char* name) {
  const char* dir = std::getenv("ZC_SCREEN_DIR");
  if (!dir || !QTest::qWaitForWindowExposed(&w)) return;
  w.grab().save(QString(dir) + "/" + name);
}

// Every message box's text goes to boxes; the answer is the next of answers,
// then what otherwise gives (Yes unless the fixture says else).
class AnsweredBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes.push_back(r.text);
      if (answers.empty()) return otherwise(r.text);
      const TMsgResult a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    SetModalRunner(nullptr);
  }

  std::vector<std::string> boxes;
  std::deque<TMsgResult> answers;
  std::function<TMsgResult(const std::string&)> otherwise = [](const std::string&) { return TMsgResult::Yes; };
};

// Each window shown from now on runs body in place of the user and is
// closed after it; shown tells whether one came.
inline void ActForTheUser(bool& shown, std::function<void()> body) {
  shown = false;
  SetModalRunner([&shown, body = std::move(body)](QDialog& d) {
    shown = true;
    d.show();
    body();
    d.reject();
    return 0;
  });
}

// Runs act from the event loop the first time when() holds, and again once
// done is cleared: a click that has to land while a command waits on the line.
class OnceWhen {
 public:
  OnceWhen(std::function<bool()> when, std::function<void()> act) {
    QObject::connect(&timer_, &QTimer::timeout, [this, when = std::move(when), act = std::move(act)] {
      if (done || !when()) return;
      done = true;
      act();
    });
    timer_.start(20);
  }
  bool done = false;

 private:
  QTimer timer_;
};

}  // namespace zc::test
