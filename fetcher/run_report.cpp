#include "fetcher/run_report.h"

#include <cstdlib>

#include "pop3/login_refusal.h"
#include "fetcher/time_text.h"

namespace {

// The session's steps, as its cid holds them.
constexpr int Awaiting_User_Reply = 1;
constexpr int Awaiting_Pass_Reply = 2;
constexpr int Awaiting_Stat_Reply = 3;

constexpr int Files_At_Most = 5;

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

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

std::optional<SessionFailure> Session_Failure_Of(int cid, const std::string& reply, const SessionLog& log,
                                                 const std::vector<std::string>& boxes_shown) {
  const bool negative = !reply.empty() && reply[0] == '-';
  if (negative && (cid == Awaiting_User_Reply || cid == Awaiting_Pass_Reply)) {
    if (Classify_Login_Refusal(reply) == LoginRefusal::Refused)
      return SessionFailure{"the server refused the login: " + first_line(reply), true};
    return SessionFailure{"the server turned the login away for now: " + first_line(reply), false};
  }
  if (negative && cid == Awaiting_Stat_Reply)
    return SessionFailure{"the server refused to count the mail: " + first_line(reply), false};
  if (log.ends_with("timed out\r\n")) return SessionFailure{"the server stopped answering", false};
  if (boxes_shown.empty()) return std::nullopt;
  const bool connected = log.find("\r\nconnected\r\n") != std::string::npos;
  return SessionFailure{
      (connected ? "the connection to the server failed: " : "the server could not be reached: ") + boxes_shown.front(),
      false};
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
