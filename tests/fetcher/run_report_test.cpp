#include "fetcher/run_report.h"

#include <gtest/gtest.h>

namespace {

RunReport Delivered(const char* count, int files) {
  RunReport report;
  report.ended = {7, 6, 31};
  report.server = "pop.example.org";
  report.count = count;
  report.files_written = files;
  report.handed_off = true;
  return report;
}

TEST(SessionFailure, NamesWhatTheSessionStoppedAtInTheUsersWords) {
  using Kind = SessionOutcome::Kind;
  struct Case {
    const char* name;
    SessionOutcome outcome;
    std::optional<std::string> words;
    bool login_refused;
  };
  const Case cases[] = {
      {"password refused",
       {Kind::Login_Refused, "PASS", "-ERR [AUTH] Authentication failed.", "", true},
       "the server refused the login: -ERR [AUTH] Authentication failed.",
       true},
      {"token refused",
       {Kind::Sign_In_Refused, "AUTH", "-ERR [AUTH] Authentication failed.", "", true},
       "the server refused the sign-in (sign in again in Settings): -ERR [AUTH] Authentication failed.",
       true},
      {"password command failed",
       {Kind::Password_Command_Failed, "", "", "The password command failed (exit 1): nope", false},
       "the password command failed (exit 1): nope",
       false},
      {"user refused",
       {Kind::Login_Refused, "USER", "-ERR no such user", "", true},
       "the server refused the login: -ERR no such user",
       true},
      {"login too soon",
       {Kind::Login_Too_Soon, "PASS", "-ERR [LOGIN-DELAY] wait a minute", "", true},
       "the server turned the login away for now: -ERR [LOGIN-DELAY] wait a minute",
       false},
      {"mailbox busy",
       {Kind::Login_Busy, "PASS", "-ERR [IN-USE] locked", "", true},
       "the server turned the login away for now: -ERR [IN-USE] locked",
       false},
      {"STAT refused",
       {Kind::Count_Refused, "STAT", "-ERR mailbox locked", "", true},
       "the server refused to count the mail: -ERR mailbox locked",
       false},
      {"server fell silent",
       {Kind::Timed_Out, "", "", "", true, 0, "+OK ready"},
       "pop.example.org, port 110 stopped answering.",
       false},
      {"no greeting: a TLS port",
       {Kind::Timed_Out, "", "", "", true},
       "No POP3 greeting from pop.example.org, port 110: is it a TLS port? Choose TLS in Settings.",
       false},
      {"closed before a greeting",
       {Kind::Closed_By_Server, "", "", "", true},
       "No POP3 greeting from pop.example.org, port 110: is it a TLS port? Choose TLS in Settings.",
       false},
      {"not a POP3 greeting",
       {Kind::Login_Refused, "USER", "502 5.5.2 Error: command not recognized", "", true, 0,
        "220 mail.example.org ESMTP Postfix"},
       "No POP3 greeting from pop.example.org, port 110: is it a TLS port? Choose TLS in Settings.",
       false},
      {"closed after the greeting",
       {Kind::Closed_By_Server, "", "", "", true, 0, "+OK ready"},
       "pop.example.org, port 110 closed the connection before the session was over.",
       false},
      {"reply too long",
       {Kind::Reply_Too_Long, "", "", "", true, 0, "+OK ready"},
       "pop.example.org, port 110 sent a reply too long to take.",
       false},
      {"no server there",
       {Kind::Connection_Failed, "", "", "Connection refused", false},
       "No server answers at pop.example.org, port 110 (connection refused): check the server and the port in "
       "Settings.",
       false},
      {"no such host",
       {Kind::Connection_Failed, "", "", "Host not found", false},
       "No server answers at pop.example.org, port 110 (host not found): check the server and the port in Settings.",
       false},
      {"connection broke",
       {Kind::Connection_Failed, "", "", "The remote host closed the connection", true, 0, "+OK ready"},
       "The connection to pop.example.org, port 110 broke (the remote host closed the connection).",
       false},
      {"certificate refused",
       {Kind::Certificate_Refused, "", "", "the certificate has expired", false},
       "the server could not be reached: Secure connection to pop.example.org failed: the certificate has expired",
       false},
      {"TLS on a plain port",
       {Kind::Certificate_Refused, "", "", "the handshake failed (error:0A00010B:SSL routines::wrong version number)",
        false},
       "pop.example.org does not speak TLS on port 110: choose STARTTLS or port 995 in Settings.",
       false},
      {"no STLS",
       {Kind::No_Secure_Connection, "CAPA", "+OK", "", true},
       "the connection to the server failed: The server does not offer a secure connection.",
       false},
      {"went through", {Kind::Retrieved, "", "", "", true, 2}, std::nullopt, false},
      {"no mail", {Kind::No_Mail, "", "+OK 0 messages", "", true}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = Session_Failure_Of(c.outcome, "pop.example.org", "110");
    ASSERT_EQ(failure.has_value(), c.words.has_value());
    if (!failure) continue;
    EXPECT_EQ(failure->words, *c.words);
    EXPECT_EQ(failure->login_refused, c.login_refused);
  }
}

TEST(SessionFailure, ASessionStillWaitingAtTheRunsEndIsAFailureUntilItIsGreeted) {
  struct Case {
    const char* name;
    bool connected, greeted;
    std::optional<std::string> words;
  };
  const Case cases[] = {
      {"not connected yet", false, false,
       "No server answers at pop.example.org, port 995 (no answer yet): check the server and the port in Settings."},
      {"connected, no greeting", true, false,
       "No POP3 greeting from pop.example.org, port 995: is it a TLS port? Choose TLS in Settings."},
      {"greeted, on its way", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = Unfinished_Session_Failure(c.connected, c.greeted, "pop.example.org", "995");
    ASSERT_EQ(failure.has_value(), c.words.has_value());
    if (failure) {
      EXPECT_EQ(failure->words, *c.words);
      EXPECT_FALSE(failure->login_refused);
    }
  }
}

TEST(RunReport, TellsTheResultInTheTooltipAndTheMessage) {
  RunReport no_mail = Delivered("0", 0);
  no_mail.handed_off = false;
  RunReport refused = no_mail;
  refused.error = "the server refused the login: -ERR [AUTH] Authentication failed.";
  refused.login_refused = true;
  RunReport unreachable = no_mail;
  unreachable.error = "the server could not be reached: Connection refused";
  RunReport not_started = Delivered("2", 2);
  not_started.hand_off_error = "CyberLoad could not be started: /opt/cl/CyberLoad.exe";

  struct Case {
    const char* name;
    RunReport report;
    const char* result;
    const char* message;
  };
  const Case cases[] = {
      {"three", Delivered("3", 3), "3 messages sent", "3 messages sent to the handheld"},
      {"one", Delivered("1", 1), "1 message sent", "1 message sent to the handheld"},
      {"over five", Delivered("7", 5), "5 of 7 messages sent", "5 of 7 messages sent to the handheld"},
      {"a file not written", Delivered("3", 2), "2 messages sent", "2 messages sent to the handheld"},
      {"no mail", no_mail, "No new mail", "No new mail"},
      {"login refused", refused, "Login refused", "Login refused \u2014 open Settings"},
      {"unreachable", unreachable, "the server could not be reached: Connection refused",
       "the server could not be reached: Connection refused"},
      {"CyberLoad missing", not_started, "CyberLoad could not be started: /opt/cl/CyberLoad.exe",
       "CyberLoad could not be started: /opt/cl/CyberLoad.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Result_Text(c.report), c.result);
    EXPECT_EQ(Notification_Text(c.report), c.message);
  }
}

TEST(RunReport, TooltipNamesTheNextTimeAndTheLastResult) {
  EXPECT_EQ(Tooltip_Text("7:05 AM", Delivered("3", 3)), "Next: 7:05 AM \u00b7 Last: 3 messages sent, 7:06 AM");
  EXPECT_EQ(Tooltip_Text("10:30 PM", std::nullopt), "Next: 10:30 PM \u00b7 Last: none yet");
  RunReport late = Delivered("1", 1);
  late.ended = {0, 1, 0};
  EXPECT_EQ(Tooltip_Text("", late), "Next: no valid time set \u00b7 Last: 1 message sent, 12:01 AM");
}

}  // namespace
