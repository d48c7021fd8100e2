#pragma once

// Local time of day, 24-hour.
struct TimeOfDay {
  int hour = 0;  // 0 to 23
  int minute = 0;
  int second = 0;
};
