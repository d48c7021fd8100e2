#pragma once
#include <functional>

class QObject;

// Calls `end` in the event loop (never inside the signal handler) when the process is asked to
// end with SIGTERM or SIGHUP, as at logout or shutdown, so that it can end as it ends when the
// user quits. Once per process; `context` is the object whose lifetime `end` relies on.
void On_Termination_Signals(QObject* context, std::function<void()> end);
