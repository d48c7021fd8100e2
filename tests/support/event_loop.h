#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

// Waiting in Qt's event loop: the one way tests wait for sockets, timers and signals.

// Handles Qt's events as they come, sleeping in the event loop for at most `quiet_ms` of real
// time without any. True when that quiet spell passed with nothing else to do.
inline bool Handle_Events_Or_Quiet(int quiet_ms) {
  bool quiet = false;
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  QObject::connect(&wake, &QTimer::timeout, [&quiet] { quiet = true; });
  wake.start(quiet_ms);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return quiet;
}

// Handles Qt's events until `done` holds; false if `real_ms` passed first (a hang guard).
inline bool Run_Until(const std::function<bool()>& done, int real_ms = 10000) {
  const QDeadlineTimer deadline(real_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    Handle_Events_Or_Quiet(10);
  }
  return true;
}

// Handles Qt's events until none has come for `quiet_ms`, so that nothing already due is left
// and one that should not come would show.
inline void Settle(int quiet_ms = 10) {
  const QDeadlineTimer deadline(5000);
  while (!Handle_Events_Or_Quiet(quiet_ms) && !deadline.hasExpired()) {
  }
}
