#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/clock.h"

// A clock on virtual time with its own event queue: a pause of 80 s takes no real time, and the
// fakes schedule their events on it. Time is kept in whole microseconds so that pauses add up
// exactly.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(TimeOfDay start = {}) : start_(start) {}

  TimeOfDay Time_Of_Day() const override {
    const int64_t day = int64_t{24} * 3600;
    const int64_t seconds = ((start_.hour * 3600 + start_.minute * 60 + start_.second) + now_us_ / 1000000) % day;
    return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
  }
  double Monotonic_Seconds() const override { return static_cast<double>(now_us_) / 1e6; }

  // Runs the events that are due; when none is, jumps to the next one or `seconds` ahead.
  void Dispatch_Events(double seconds) override {
    ++dispatches_;
    if (Run_Due()) return;
    const int64_t step = std::max<int64_t>(1, Microseconds(seconds));
    const int64_t until = now_us_ + step;
    now_us_ = (!events_.empty() && events_.begin()->first.first < until) ? events_.begin()->first.first : until;
    Run_Due();
  }

  // Schedules `event` `delay` seconds from now; events at the same time run in order.
  void At(double delay, std::function<void()> event) {
    events_.emplace(std::make_pair(now_us_ + Microseconds(delay), next_id_++), std::move(event));
  }

  // Runs every event due now, also those that they schedule for now. True when any ran.
  bool Run_Due() {
    bool ran = false;
    while (!events_.empty() && events_.begin()->first.first <= now_us_) {
      auto event = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      event();
      ran = true;
    }
    return ran;
  }

  // Moves time on, running each event at its time.
  void Advance(double seconds) {
    const int64_t until = now_us_ + Microseconds(seconds);
    while (!events_.empty() && events_.begin()->first.first <= until) {
      now_us_ = std::max(now_us_, events_.begin()->first.first);
      Run_Due();
    }
    now_us_ = until;
  }

  double Now() const { return Monotonic_Seconds(); }
  int Dispatches() const { return dispatches_; }

 private:
  static int64_t Microseconds(double seconds) { return std::llround(seconds * 1e6); }

  TimeOfDay start_;
  int64_t now_us_ = 0;
  uint64_t next_id_ = 0;
  int dispatches_ = 0;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> events_;
};
