/*
 * Words the one box a Test ends with. Test_Report looks at the greeting first and then at the kind
 * of outcome, while the Overdue reports serve a Test that was stopped with no outcome to go by.
 * Both ways share no_greeting, so a silent server gets the same advice. Only Signed_In sets the
 * report's flag; the other reports leave it false.
 */
#include "setup/test_words.h"

#include "oauth/sign_in_text.h"

namespace {

// "1,204": the count as a person reads it.
std::string with_thousands(size_t count) {
  std::string digits = std::to_string(count);
  // Works from the right: 1234567 gets a comma at 4, then at 1, giving "1,234,567". With three
  // digits `at` starts at 0, so no comma leads. The index is signed because it runs below zero.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

// How the session went, in the order of Security.
constexpr const char* Over[] = {"over TLS", "over TLS (STARTTLS)", "without encryption"};

std::string at(const TestedAccount& a) { return a.server + ", port " + a.port; }

// A POP3 server's first line says "+OK" (or "-ERR" when it turns clients away).
bool pop3_greeting(const std::string& greeting) { return greeting.starts_with('+') || greeting.starts_with('-'); }

// `within` is either empty or begins with its own blank. STARTTLS and None share the second text,
// since both expect a plain greeting.
TestReport no_greeting(const TestedAccount& a, const std::string& within) {
  if (a.security == Security::Tls)
    return {"No POP3 greeting from " + at(a) + within + " over TLS: POP3 over TLS is port 995 on most servers."};
  return {"No POP3 greeting from " + at(a) + within + ": is it a TLS port? Choose TLS."};
}

std::string said(const SessionOutcome& o) { return o.server_line.empty() ? "" : " The server said: " + o.server_line; }

}  // namespace

TestReport Test_Report(const SessionOutcome& o, const TestedAccount& a) {
  using Kind = SessionOutcome::Kind;
  // Comes before the switch, so a foreign greeting such as "220 ready" outweighs whatever kind the
  // session ended with. An empty greeting passes on to the cases.
  if (!o.greeting.empty() && !pop3_greeting(o.greeting)) return no_greeting(a, "");
  switch (o.kind) {
    case Kind::Signed_In:
      // Over is indexed by the enumerator's value, so a new or moved Security needs the same
      // change there. A count of 1204 with STARTTLS reads "1,204 messages, over TLS (STARTTLS)."
      return {"Signed in to " + a.server + ": " + with_thousands(o.count) +
                  (o.count == 1 ? " message, " : " messages, ") + Over[static_cast<int>(a.security)] + ".",
              true};
    case Kind::Login_Refused:
      return {"The server refused the user name or password. Many providers need an app password for POP3." + said(o)};
    case Kind::Sign_In_Refused: return {std::string(Sign_In_Refused_Text) + said(o)};
    case Kind::Password_Command_Failed:
    case Kind::Sign_In_Failed: return {o.detail};
    case Kind::Login_Busy:
    case Kind::Login_Too_Soon: return {"The server turned the login away for now: try the Test again later." + said(o)};
    case Kind::Count_Refused: return {"Signed in, but the server refused to count the mail." + said(o)};
    case Kind::No_Secure_Connection:
      return {a.server + " does not offer STARTTLS on port " + a.port + ": choose TLS and port 995."};
    case Kind::Certificate_Refused:
      // A plain server answers the handshake with its greeting: the handshake fails outright.
      if (o.detail.starts_with("the handshake failed"))
        return {a.server + " does not speak TLS on port " + a.port + ": choose STARTTLS or port 995."};
      // The hint about the name hangs on the exact wording of `detail`; if that wording changes,
      // the hint drops out without an error.
      return {"The secure connection to " + a.server + " failed: " + o.detail + ". Nothing was sent." +
              (o.detail == "the certificate is for another name" ? " Type the server's name as the provider gives it."
                                                                 : "")};
    case Kind::Connection_Failed:
      // A connection that was made and then lost says nothing against the name or port, so it is
      // told apart first.
      if (o.connected) return {"The connection to " + at(a) + " broke: " + o.detail + ". Try the Test again."};
      if (o.detail == "Host not found")
        return {"No server is found by the name " + a.server + ": check the server name."};
      return {"No POP3 server answers at " + at(a) + ": check the server name and the port."};
    case Kind::Closed_By_Server:
    case Kind::Timed_Out:
      // Without a greeting the port or the security is the likelier mistake. Any greeting still
      // here is a POP3 one, as others returned above.
      if (o.greeting.empty()) return no_greeting(a, "");
      return {a.server + " ended the session before the Test was done: try it again later."};
    case Kind::Reply_Too_Long: return {a.server + " sent a reply far longer than POP3 allows: is it a POP3 server?"};
    case Kind::Invalid_Port: return {"The port must be a whole number from 1 to 65535."};
    case Kind::Retrieved:
    case Kind::No_Mail:
    case Kind::No_New_Mail: break;  // a Test retrieves nothing
  }
  return {"The Test ended without a result."};
}

TestReport Overdue_Test_Report(const TestedAccount& a, bool connected, bool greeted, int seconds) {
  const std::string within = " within " + std::to_string(seconds) + " seconds";
  // Tested in the order a session goes: the first stage not reached is the one reported.
  if (!connected) return {"No POP3 server answers at " + at(a) + within + ": check the server name and the port."};
  if (!greeted) return no_greeting(a, within);
  return {a.server + " stopped answering" + within + ": try the Test again later."};
}

TestReport Overdue_Sign_In_Report(int seconds) {
  return {"The sign-in server did not answer within " + std::to_string(seconds) +
          " seconds: try the Test again later."};
}

TestReport Unusable_Security_Report(const std::string& problem) {
  // `problem` stands inside the sentence and gets its full stop here.
  return {"No secure connection can be made: " + problem + "."};
}
