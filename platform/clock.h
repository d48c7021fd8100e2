#pragma once
#include <memory>

#include "platform/time_of_day.h"

class QTimer;

// The clock and the event pump, one seam so that tests run a whole day on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Time_Of_Day() const = 0;
  // Seconds on a monotonic clock: differences are elapsed time, midnight or not.
  virtual double Monotonic_Seconds() const = 0;
  // Dispatches the events that are pending; when none is, sleeps until one comes or `seconds`
  // have passed, whichever is first.
  virtual void Dispatch_Events(double seconds) = 0;
};

// The wall clock and Qt's event loop.
class SystemClock : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  TimeOfDay Time_Of_Day() const override;
  double Monotonic_Seconds() const override;
  void Dispatch_Events(double seconds) override;

 private:
  // Ends a sleep in the event loop; one for all calls, since a session wakes it per arrival.
  std::unique_ptr<QTimer> wake_;
};
