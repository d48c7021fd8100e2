/*
 * Turns the way a session ended into message box text, either fixed wording or text built from
 * outcome.detail, with nullopt meaning that no box is shown.
 */
#include "fetcher/session_boxes.h"

#include "oauth/sign_in_text.h"

std::optional<std::string> Session_Box_Text(const SessionOutcome& outcome, const std::string& server) {
  using Kind = SessionOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Invalid_Port: return "Invalid port: " + outcome.detail;
    case Kind::Login_Refused:
    case Kind::Login_Busy:
      // A failure at USER gets its own text; any other command shares the wording of
      // Count_Refused.
      return outcome.command == "USER" ? "Error occured when send user data." : "Error occured when send list data.";
    case Kind::Sign_In_Refused: return std::string(Sign_In_Refused_Text);
    case Kind::Password_Command_Failed:
    case Kind::Sign_In_Failed: return outcome.detail;
    case Kind::Count_Refused: return "Error occured when send list data.";
    case Kind::No_Secure_Connection: return "The server does not offer a secure connection.";
    case Kind::Certificate_Refused: return "Secure connection to " + server + " failed: " + outcome.detail;
    case Kind::Connection_Failed: return outcome.detail;
    case Kind::Retrieved:
    case Kind::Signed_In:
    case Kind::No_Mail:
    case Kind::No_New_Mail:
    case Kind::Login_Too_Soon:
    case Kind::Timed_Out:
    case Kind::Reply_Too_Long:
    case Kind::Closed_By_Server: return std::nullopt;
  }
  // Reached only by a value without a case above; having no default label lets compilers warn when
  // a new kind is left out.
  return std::nullopt;
}
