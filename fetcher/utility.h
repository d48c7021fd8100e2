#pragma once
#include <string>

#include "platform/clock.h"
#include "fetcher/controls.h"
#include "fetcher/form.h"
#include "platform/message_boxes.h"

// Centres the window across the screen with its vertical middle at 0.425 of the screen height.
void Center_Form(Form& window);

// Moves the window to the right edge, a few twips below the top: (screen - window) / 2000.
void Park_Form(Form& window);

// Returns once `seconds` have passed on the monotonic clock, dispatching events meanwhile and
// sleeping in the event loop between them. 0 or less returns at once, dispatching nothing.
void Pause(double seconds, Clock& clock);

// Pause that returns early, with false, as soon as an event it dispatched has set `ended`.
bool Pause_Unless(double seconds, Clock& clock, const bool& ended);

// Writes `text` and CR LF to `path` (a Windows-form path, made native here),
// replacing the file, which is left 0600. Only a regular file is written: a symbolic link, a
// FIFO or any other kind of file at `path` is a failed save, and the open never waits. A
// failure shows "There was an error saving the file.." titled "Error" and returns false; what
// was written before the failure stays.
[[nodiscard]] bool Save_Text(const std::string& text, const std::string& path, MessageBoxes& boxes);
