#include "fetcher/run_report.h"

#include <cctype>
#include <cstdlib>

#include "fetcher/session_boxes.h"
#include "fetcher/time_text.h"

namespace {

constexpr int Files_At_Most = 5;

std::string messages(long count) { return std::to_string(count) + (count == 1 ? " message" : " messages"); }

// A sentence of its own as part of a line: its first letter in lower case.
std::string in_line(std::string sentence) {
  if (!sentence.empty()) sentence[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(sentence[0])));
  return sentence;
}

long count_value(const std::string& caption) { return std::strtol(caption.c_str(), nullptr, 10); }

// "3 messages sent", "5 of 7 messages sent".
std::string sent_text(const RunReport& report) {
  const long count = count_value(report.count);
  if (count > Files_At_Most && report.files_written == Files_At_Most)
    return std::to_string(Files_At_Most) + " of " + messages(count) + " sent";
  return messages(report.files_written) + " sent";
}

std::string at(const std::string& server, const std::string& port) { return server + ", port " + port; }

std::string lower_first(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

SessionFailure No_Greeting(const std::string& server, const std::string& port) {
  return {"No POP3 greeting from " + at(server, port) + ": is it a TLS port? Choose TLS in Settings.", false};
}

SessionFailure No_Answer(const std::string& server, const std::string& port, const std::string& why) {
  return {"No server answers at " + at(server, port) + " (" + lower_first(why) +
              "): check the server and the port in Settings.",
          false};
}

}  // namespace

std::optional<SessionFailure> Session_Failure_Of(const SessionOutcome& outcome, const std::string& server,
                                                 const std::string& port) {
  using Kind = SessionOutcome::Kind;
  const std::string& greeting = outcome.greeting;
  const bool pop3_greeting = greeting.starts_with('+') || greeting.starts_with('-');
  if (!greeting.empty() && !pop3_greeting) return No_Greeting(server, port);
  switch (outcome.kind) {
    case Kind::Login_Refused: return SessionFailure{"the server refused the login: " + outcome.server_line, true};
    case Kind::Sign_In_Refused:
      return SessionFailure{"the server refused the sign-in (sign in again in Settings): " + outcome.server_line, true};
    // "The password command failed (exit 1): ...", "The sign-in server could not be reached: ..."
    case Kind::Password_Command_Failed:
    case Kind::Sign_In_Failed: return SessionFailure{in_line(outcome.detail), false};
    case Kind::Login_Busy:
    case Kind::Login_Too_Soon:
      return SessionFailure{"the server turned the login away for now: " + outcome.server_line, false};
    case Kind::Count_Refused:
      return SessionFailure{"the server refused to count the mail: " + outcome.server_line, false};
    case Kind::Timed_Out:
    case Kind::Closed_By_Server:
      // Connected and never greeted: the port speaks something else, most often TLS.
      if (greeting.empty() && outcome.connected) return No_Greeting(server, port);
      return SessionFailure{
          at(server, port) + (outcome.kind == Kind::Timed_Out ? " stopped answering."
                                                              : " closed the connection before the session was over."),
          false};
    case Kind::Reply_Too_Long: return SessionFailure{at(server, port) + " sent a reply too long to take.", false};
    case Kind::Connection_Failed:
      if (!outcome.connected) return No_Answer(server, port, outcome.detail);
      return SessionFailure{"The connection to " + at(server, port) + " broke (" + lower_first(outcome.detail) + ").",
                            false};
    case Kind::Certificate_Refused:
      // A plain server answers the handshake with its greeting: the handshake fails outright.
      if (outcome.detail.starts_with("the handshake failed"))
        return SessionFailure{
            server + " does not speak TLS on port " + port + ": choose STARTTLS or port 995 in Settings.", false};
      [[fallthrough]];
    case Kind::Invalid_Port:
    case Kind::No_Secure_Connection: {
      const std::string box = Session_Box_Text(outcome, server).value_or("");
      return SessionFailure{
          (outcome.connected ? "the connection to the server failed: " : "the server could not be reached: ") + box,
          false};
    }
    case Kind::Retrieved:
    case Kind::Signed_In:
    case Kind::No_Mail:
    case Kind::No_New_Mail: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SessionFailure> Unfinished_Session_Failure(bool connected, bool greeted, const std::string& server,
                                                         const std::string& port) {
  if (!connected) return No_Answer(server, port, "no answer yet");
  if (!greeted) return No_Greeting(server, port);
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
