#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace zorva::bench {

// The program runs in Qt's event loop, which sleeps until the browser posts
// it work; QTest's waits poll and sleep 10 ms between rounds, which delays
// every task the browser hands to this thread. A benchmark waits as the
// program does: in an event loop, looking at the condition every 2 ms.
// False when done() still fails after timeoutMs.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  look.start(2);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Lets the event loop run for ms, as the program's would between events.
inline void Run(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace zorva::bench
