#pragma once
#include <string>
#include <sys/types.h>

// Starts the program file (a path in the system's own form) as a process of its own, in its
// folder and in a session of its own, never through a shell; a Windows program through Wine,
// minimised. Returns the process id of what was started (Wine's launcher for a Windows
// program), 0 when it cannot be started. The process is reaped in the background.
pid_t Start_Detached(const std::string& path);
