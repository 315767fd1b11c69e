// For GUI tests that open a modal dialog from code under test: an answer
// waits on the event loop until a dialog of the kind is up, then runs once.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace zc::test {

// Answers the next modal dialog of kind T once it is up.
template <class T>
void WhenShown(std::function<void(T*)> answer) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(w);
    }
  });
  poll->start();
}

}  // namespace zc::test
