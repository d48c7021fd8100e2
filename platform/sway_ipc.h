#pragma once
#include <string>

// Runs one command of sway (or i3) through its IPC socket, as `swaymsg` does; true when the
// compositor answers that it succeeded. sway gives no window the focus on _NET_ACTIVE_WINDOW;
// "[id=<X window>] focus" through here does.
bool Run_Sway_Command(const std::string& socket_path, const std::string& command);
