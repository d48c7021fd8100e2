#pragma once
#include <algorithm>

#include "tests/support/event_loop.h"
#include "tests/support/virtual_clock.h"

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
