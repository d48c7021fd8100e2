#pragma once
#include <string>
#include <sys/types.h>

struct StartedProgram {
  bool started = false;
  pid_t pid = 0;           // the program's own process; 0 for a Windows program, which Wine starts on its own
  std::string wine_class;  // a Windows program's: the class Wine gives its windows ("cyberload.exe")
};

// Starts the program file (a path in the system's own form) as a process of its own, in its
// folder and in a session of its own, never through a shell; a Windows program through Wine,
// its window shown. Every process started is reaped in the background.
StartedProgram Start_Detached(const std::string& path);
