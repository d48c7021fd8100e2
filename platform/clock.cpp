#include "platform/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <ctime>

SystemClock::SystemClock() : wake_(std::make_unique<QTimer>()) {
  wake_->setSingleShot(true);
  wake_->setTimerType(Qt::PreciseTimer);
}

// Defined here because the unique_ptr needs QTimer complete to delete it.
SystemClock::~SystemClock() = default;

TimeOfDay SystemClock::Time_Of_Day() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

double SystemClock::Monotonic_Seconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rounding up turns 0.0004 s into 1 ms, not 0; start also replaces a wake-up still pending from an
// earlier call.
void SystemClock::Dispatch_Events(double seconds) {
  // The wake-up timer bounds the sleep; any other event ends it sooner.
  wake_->start(static_cast<int>(std::ceil(seconds * 1000.0)));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
