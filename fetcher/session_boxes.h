#pragma once
#include <optional>
#include <string>

#include "pop3/session_outcome.h"

// The box a session's outcome shows, if any: its text for a session with `server`.
std::optional<std::string> Session_Box_Text(const SessionOutcome& outcome, const std::string& server);
