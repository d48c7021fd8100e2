#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when there is none.
inline long Status_kB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}
