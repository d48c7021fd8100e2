#include "fetcher/run_report.h"

#include <cstdlib>

#include "fetcher/session_boxes.h"
#include "fetcher/time_text.h"

namespace {

constexpr int Files_At_Most = 5;

std::string messages(long count) { return std::to_string(count) + (count == 1 ? " message" : " messages"); }

long count_value(const std::string& caption) { return std::strtol(caption.c_str(), nullptr, 10); }

// "3 messages sent", "5 of 7 messages sent".
std::string sent_text(const RunReport& report) {
  const long count = count_value(report.count);
  if (count > Files_At_Most && report.files_written == Files_At_Most)
    return std::to_string(Files_At_Most) + " of " + messages(count) + " sent";
  return messages(report.files_written) + " sent";
}

}  // namespace

std::optional<SessionFailure> Session_Failure_Of(const SessionOutcome& outcome, const std::string& server) {
  using Kind = SessionOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Login_Refused: return SessionFailure{"the server refused the login: " + outcome.server_line, true};
    case Kind::Login_Busy:
    case Kind::Login_Too_Soon:
      return SessionFailure{"the server turned the login away for now: " + outcome.server_line, false};
    case Kind::Count_Refused:
      return SessionFailure{"the server refused to count the mail: " + outcome.server_line, false};
    case Kind::Timed_Out: return SessionFailure{"the server stopped answering", false};
    case Kind::Invalid_Port:
    case Kind::No_Secure_Connection:
    case Kind::Certificate_Refused:
    case Kind::Connection_Failed: {
      const std::string box = Session_Box_Text(outcome, server).value_or("");
      return SessionFailure{
          (outcome.connected ? "the connection to the server failed: " : "the server could not be reached: ") + box,
          false};
    }
    case Kind::Retrieved:
    case Kind::Signed_In:
    case Kind::No_Mail:
    case Kind::No_New_Mail:
    case Kind::Reply_Too_Long:
    case Kind::Closed_By_Server: return std::nullopt;
  }
  return std::nullopt;
}

std::string Minute_Text(const TimeOfDay& time) {
  std::string ignored;
  return Cut_Time_Text(Time_Text(time), ignored);
}

std::string Result_Text(const RunReport& report) {
  if (report.login_refused) return "Login refused";
  if (!report.error.empty()) return report.error;
  if (!report.handed_off) return "No new mail";
  if (!report.hand_off_error.empty()) return report.hand_off_error;
  return sent_text(report);
}

std::string Notification_Text(const RunReport& report) {
  if (report.login_refused) return "Login refused \u2014 open Settings";
  if (!report.error.empty() || !report.handed_off || !report.hand_off_error.empty()) return Result_Text(report);
  return sent_text(report) + " to the handheld";
}

std::string Tooltip_Text(const std::string& next, const std::optional<RunReport>& last) {
  const std::string when = next.empty() ? "no valid time set" : next;
  const std::string result = last ? Result_Text(*last) + ", " + Minute_Text(last->ended) : "none yet";
  return "Next: " + when + " \u00b7 Last: " + result;
}
