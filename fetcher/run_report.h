#pragma once
// What one delivery run came to, as the user is told it: in the tray's tooltip and message,
// and in the session history. Pure: the window fills a report at the end of each run.
#include <optional>
#include <string>

#include "pop3/session_log.h"
#include "pop3/session_outcome.h"
#include "platform/time_of_day.h"

struct RunReport {
  TimeOfDay ended;
  std::string server;
  std::string count;           // the mail count the run read, as its caption holds it
  int files_written = 0;       // message files written for the handheld
  bool handed_off = false;     // the hand-off to CyberLoad ran
  std::string hand_off_error;  // "CyberLoad could not be started: ..." and the like; "" when none
  std::string error;           // what failed before the hand-off, in the user's words; "" when nothing
  bool login_refused = false;
  SessionLog session_log;  // the session's log, which never holds the password
};

// The failure of a session, from its outcome: nothing when it went through or found no mail.
// Failures that a setting can mend name the server and the port, and what to change.
struct SessionFailure {
  std::string words;  // "the server refused the login: -ERR [AUTH] Authentication failed."
  bool login_refused = false;
};
std::optional<SessionFailure> Session_Failure_Of(const SessionOutcome& outcome, const std::string& server,
                                                 const std::string& port);
// The failure of a session still under way when its run ends: not connected yet, or connected
// and not greeted (a POP3 server greets at once). Nothing when it is on its way.
std::optional<SessionFailure> Unfinished_Session_Failure(bool connected, bool greeted, const std::string& server,
                                                         const std::string& port);

// "7:06 AM": the time of day as the schedule writes it.
std::string Minute_Text(const TimeOfDay& time);

// The result in a few words: "3 messages sent", "5 of 7 messages sent", "No new mail",
// "Login refused", or the failure itself.
std::string Result_Text(const RunReport& report);
// The tray's message at the end of a run: "3 messages sent to the handheld", "No new mail",
// "Login refused — open Settings", ...
std::string Notification_Text(const RunReport& report);
// The tray's tooltip: "Next: 7:05 AM · Last: 3 messages sent, 7:06 AM". `next` is the scheduled
// time as tolvik read it, "" when the settings hold none.
std::string Tooltip_Text(const std::string& next, const std::optional<RunReport>& last);
