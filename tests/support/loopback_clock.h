#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "virtual_clock.h"

// Handles Qt's events as they come, for at most `quiet_ms` of real time without any. True when
// that quiet spell passed with nothing else to do.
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

// Virtual time for the window on a real socket. Pauses handle Qt's events, so loopback I/O
// really happens inside them; the virtual time moves on only once the event loop has been quiet
// for a moment, so a session still exchanging data is never cut short by a pause, while a
// delivery run's 80 s of pauses take well under a second.
class LoopbackClock : public VirtualClock {
 public:
  static constexpr int Quiet_ms = 3;

  void Dispatch_Events(double seconds) override {
    // At least a microsecond, the virtual clock's grain: a remainder left by rounding must end.
    if (Handle_Events_Or_Quiet(Quiet_ms)) Advance(std::max(seconds, 1e-6));
  }
};

// Handles Qt's events until `done` holds or `real_ms` have passed; virtual time stands still.
inline bool Run_Until(const std::function<bool()>& done, int real_ms = 10000) {
  const QDeadlineTimer deadline(real_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    Handle_Events_Or_Quiet(10);
  }
  return true;
}

// Handles Qt's events until none has come for `quiet_ms`, so that nothing already due is left.
inline void Settle(int quiet_ms = 10) {
  const QDeadlineTimer deadline(5000);
  while (!Handle_Events_Or_Quiet(quiet_ms) && !deadline.hasExpired()) {
  }
}
