// The session alone, without a window: what it tells its owner, and the outcome of each way a
// session can end.
#include "pop3/session.h"

#include <gtest/gtest.h>

#include "pop3/sasl.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/session_fixture.h"
#include "tests/support/user_data.h"

namespace {

using Kind = SessionOutcome::Kind;

const std::string Mail1 = Mail("Ann <ann@example.org>", "Hello", "Line A\r\n");
const std::string Mail2 = Mail("Cid <cid@example.org>", "Again", "Line B\r\n");

// The plain course from greeting to QUIT. Two mails give one outcome and one start of retrieval,
// not one for each mail.
TEST(Pop3SessionAlone, RetrievesTheMailboxIntoTheStoreAndTellsItsOwner) {
  SessionFixture f;
  f.Run(Whole_Session({Mail1, Mail2}));

  // ASSERT, not EXPECT: the lines below read outcomes[0], which does not exist if the session told
  // its owner nothing. The other tests guard it the same way.
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].kind, Kind::Retrieved);
  EXPECT_EQ(f.outcomes[0].count, 2u);
  EXPECT_TRUE(f.outcomes[0].connected);
  EXPECT_EQ(f.mailbox.mail_total, 2);
  EXPECT_EQ(f.mailbox.mail_subject(2), "Subject: Again");
  EXPECT_EQ(f.connected, 1);
  EXPECT_EQ(f.retrievals_started, 1);
  EXPECT_EQ(f.closed, 1) << "on the reply to QUIT";
  // Closing does not reset the state: cid keeps the last step reached, so whether a session is
  // over is asked of Live(), not of cid.
  EXPECT_EQ(f.session.cid, Pop3State::Awaiting_Quit_Reply);
  EXPECT_TRUE(f.log.Text.starts_with("inbuffer cleared\r\ncid=0\r\nconnected\r\ncid=1\r\n"));
  // Comparing what was sent is not enough: a session that stopped early would leave part of the
  // script over, and this shows it.
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_FALSE(f.session.Live());
}

TEST(Pop3SessionAlone, EachEndHasItsOutcomeOnce) {
  // Each script extends the one before and stops at the command whose reply the case supplies.
  // "password refused", for example, is to_pass, ending in PASS, plus one -ERR line, so the
  // outcome must name PASS.
  const Script greeting = {S(Greeting), C("USER bob\r\n")};
  const Script to_pass = greeting + Script{S("+OK\r\n"), C("PASS s3cret\r\n")};
  const Script to_stat = to_pass + Script{S("+OK\r\n"), C("STAT\r\n")};
  struct Case {
    const char* name;
    Script script;
    Kind kind;
    // The refused command, or "" where something other than a refusal ended the session.
    const char* command;
    // The first line of the reply that decided the end, without its CR LF; the empty mailbox keeps
    // "+OK 0 messages:" and drops the "." line.
    const char* server_line;
    const char* detail;
    // Whether a connection was ever made: false for the refused connection, yet true for the one
    // that broke after the greeting.
    bool connected;
    // 1 where QUIT was answered or the server closed the connection, 0 where the session ended on
    // a plain refusal or a socket error.
    int closed;  // Session_Closed calls
  };
  // Three cases answer PASS with -ERR and differ in the bracketed code: [AUTH] is a refused login,
  // [IN-USE] a busy one, and [LOGIN-DELAY] one that came too soon. The last goes on to ask for
  // CAPA and then quits, so its script is longer than the others and its `closed` is 1.
  const Case cases[] = {
      {"user refused", greeting + Script{S("-ERR no such user\r\n")}, Kind::Login_Refused, "USER", "-ERR no such user",
       "", true, 0},
      {"password refused", to_pass + Script{S("-ERR [AUTH] Authentication failed.\r\n")}, Kind::Login_Refused, "PASS",
       "-ERR [AUTH] Authentication failed.", "", true, 0},
      {"mailbox in use", to_pass + Script{S("-ERR [IN-USE] locked\r\n")}, Kind::Login_Busy, "PASS",
       "-ERR [IN-USE] locked", "", true, 0},
      {"login too soon",
       to_pass + Script{S("-ERR [LOGIN-DELAY] wait\r\n"), C("CAPA\r\n"), S("+OK\r\nLOGIN-DELAY 900\r\n.\r\n")} + Quit(),
       Kind::Login_Too_Soon, "PASS", "-ERR [LOGIN-DELAY] wait", "", true, 1},
      {"count refused", to_stat + Script{S("-ERR mailbox locked\r\n")}, Kind::Count_Refused, "STAT",
       "-ERR mailbox locked", "", true, 0},
      {"empty mailbox", Login("bob", "s3cret", 0) + Script{S("+OK 0 messages:\r\n.\r\n")} + Quit(), Kind::No_Mail, "",
       "+OK 0 messages:", "", true, 1},
      {"closed by the server", greeting + Script{X()}, Kind::Closed_By_Server, "", "", "", true, 1},
      {"no server there", Script{E("Connection refused")}, Kind::Connection_Failed, "", "", "Connection refused", false,
       0},
      {"connection broken", greeting + Script{E("The remote host closed the connection")}, Kind::Connection_Failed, "",
       "", "The remote host closed the connection", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, because outcomes, counters and the log add up over a fixture's
    // life.
    SessionFixture f;
    f.Run(c.script);
    ASSERT_EQ(f.outcomes.size(), 1u);
    const SessionOutcome& o = f.outcomes[0];
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.command, c.command);
    EXPECT_EQ(o.server_line, c.server_line);
    EXPECT_EQ(o.detail, c.detail);
    EXPECT_EQ(o.connected, c.connected);
    EXPECT_EQ(f.closed, c.closed);
    EXPECT_FALSE(f.session.Live());
  }
}

TEST(Pop3SessionAlone, AnOverdueReplyTimesOutAndAnInvalidPortStartsNothing) {
  SessionFixture late;
  late.Run({S(Greeting), C("USER bob\r\n")});
  // Exactly the limit, not a second more: a reply is overdue as soon as the idle time equals
  // Session_Idle_Limit.
  late.clock.Advance(Pop3Session::Session_Idle_Limit);
  late.session.Session_Watch_Timer();
  ASSERT_EQ(late.outcomes.size(), 1u);
  EXPECT_EQ(late.outcomes[0].kind, Kind::Timed_Out);
  EXPECT_TRUE(late.log.Text.ends_with("timed out\r\n"));

  SessionFixture bad_port;
  // A service name in place of a number. The session must end before it connects, and the
  // outcome's detail hands the text back.
  bad_port.account.port = "pop";
  bad_port.Run({});
  ASSERT_EQ(bad_port.outcomes.size(), 1u);
  EXPECT_EQ(bad_port.outcomes[0].kind, Kind::Invalid_Port);
  EXPECT_EQ(bad_port.outcomes[0].detail, "pop");
  EXPECT_EQ(bad_port.socket.State(), TcpClient::sckClosed) << "no connection tried";
}

TEST(Pop3SessionAlone, AProbeSignsInCountsAndLogsOutRetrievingNothing) {
  SessionFixture f;
  f.account.probe = true;
  // The last argument puts QUIT where the LIST of a retrieving session would stand, so a probe
  // that asked for the listing would leave the script.
  f.Run(Login("bob", "s3cret", 1204, "QUIT") + Script{S("+OK Logging out.\r\n")});
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].kind, Kind::Signed_In);
  // The number comes from the reply to STAT, so it is 1204 although no mail was fetched and
  // mail_total stays 0.
  EXPECT_EQ(f.outcomes[0].count, 1204u);
  // The outcome holds the line without its line break, which is added back to match the reply as
  // sent.
  EXPECT_EQ(f.outcomes[0].server_line + "\r\n", Status_Reply(1204));
  EXPECT_EQ(f.retrievals_started, 0);
  EXPECT_EQ(f.mailbox.mail_total, 0);
  EXPECT_TRUE(f.socket.Script_Used_Up()) << "QUIT right after STAT: no LIST, no RETR, no DELE";
  EXPECT_EQ(f.closed, 1);
}

TEST(Pop3SessionAlone, TheOutcomeCarriesTheGreetingOrNoneWhenNoneCame) {
  struct Case {
    const char* name;
    Script script;
    const char* greeting;
  };
  // The greeting is kept as it came, whatever it says: the SMTP server's 220 line is no "+OK", yet
  // USER is still sent and the line is reported. It counts once its line is complete, so "+OK
  // POP3" without CR LF leaves the greeting empty.
  const Case cases[] = {
      {"POP3", {S(Greeting), C("USER bob\r\n"), S("-ERR no\r\n")}, "+OK Dovecot (Debian) ready."},
      {"SMTP",
       {S("220 mail.example.org ESMTP\r\n"), C("USER bob\r\n"), S("502 5.5.2 Error\r\n")},
       "220 mail.example.org ESMTP"},
      {"closed before a greeting", {X()}, ""},
      {"half a greeting", {S("+OK POP3"), X()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.Run(c.script);
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].greeting, c.greeting);
  }
}

TEST(Pop3SessionAlone, ALoginTooSoonWaitsTheDelayTheServerAnnounces) {
  SessionFixture f;
  const Script refused = {S(Greeting),
                          C("USER bob\r\n"),
                          S("+OK\r\n"),
                          C("PASS s3cret\r\n"),
                          S("-ERR [LOGIN-DELAY] wait\r\n"),
                          C("CAPA\r\n"),
                          S("+OK\r\nLOGIN-DELAY 900\r\n.\r\n")};
  // The refusal itself names no time. The 900 seconds come from the LOGIN-DELAY line of the CAPA
  // reply, which is why the session asks for the capabilities before it quits.
  f.Run(refused + Quit());
  // Login_Not_Before is a point on the same monotonic clock as the fixture's, so the difference is
  // the number of seconds still to wait.
  const double wait = f.session.Login_Not_Before() - f.clock.Monotonic_Seconds();
  EXPECT_GE(wait, 899) << "the clock ran on for at most a second after the refusal";
  EXPECT_LE(wait, 900);
}

// A refusal's box may stay open for minutes on an unattended machine: the session is over
// meanwhile, and no deadline of it runs out.
TEST(Pop3SessionAlone, ARefusalsBoxLeftOpenPastTheIdleLimitChangesNothing) {
  // Stands in for an owner that shows a box from within the callback: time passes and the watch
  // fires before Session_Ended has returned. The session must therefore count as over before it
  // tells its owner, or the watch would end it a second time.
  struct SlowToDismiss : SessionFixture {
    void Session_Ended(const SessionOutcome& outcome) override {
      // The base records the outcome first, so a second one set off by the watch below would be
      // counted after it and fail the check on the size.
      SessionFixture::Session_Ended(outcome);
      clock.Advance(Pop3Session::Session_Idle_Limit + 1);  // the box stays open
      session.Session_Watch_Timer();
    }
  } f;
  f.Run({S(Greeting), C("USER bob\r\n"), S("-ERR no such user\r\n")});
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].kind, Kind::Login_Refused);
  EXPECT_EQ(f.log.Text.find("timed out"), std::string::npos);
  EXPECT_EQ(f.closed, 0) << "the Receive button stays disabled";
  // The state of the refused command is left as it was; it does not mean that a reply is still
  // awaited.
  EXPECT_EQ(f.session.cid, Pop3State::Awaiting_User_Reply);
}

// The log, and so the day's log on disk, sums the UIDL listing up: a mailbox of 100,000
// messages would add megabytes to it every day.
TEST(Pop3SessionAlone, TheLogSumsTheUniqueIdListingUp) {
  // Declared before the fixture and so destroyed after it: it lasts as long as the session does.
  const UserState state;
  SessionFixture f;
  // Fetching new mail alone is what makes the session ask for the unique ids.
  f.account.new_only = true;
  f.Run(New_Mail_Session({"id-one", "id-two", "id-three"}, {{1, Mail1}, {2, Mail2}, {3, Mail1}}));
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].kind, Kind::Retrieved);
  EXPECT_NE(f.log.Text.find("ibuffer=+OK\r\n(3 unique ids)\r\n"), std::string::npos) << f.log.Text;
  // The middle id stands for the listing: it would appear if the lines were logged as received, at
  // whatever end they were cut.
  EXPECT_EQ(f.log.Text.find("id-two"), std::string::npos);
}

// The SASL logins: each mechanism's exchange, `auto`'s choice by CAPA, a refused token; the log
// never holds the password, the token or a response that carries them.
const std::string Token = "ya29.a-token-of-the-test";
// Too long to go on the AUTH line. With it the session sends the mechanism alone and gives the
// response after the server's "+". It is built from Token, which must stay above it, as globals in
// one source file are initialised in the order of their declarations.
const std::string Long_Token = Token + std::string(1800, 't');

// From STAT on, for a mailbox of `mails`.
Script After_Login(const std::vector<std::string>& mails) {
  // STAT's count, the LIST reply and the retrievals are all made from `mails`, so they cannot
  // disagree.
  return Script{C("STAT\r\n"), S(Status_Reply(mails.size())), C("LIST\r\n")} + List(mails) + Retrieve(mails) + Quit();
}

// Covers both the exchange of each mechanism and the choice among them. Each script fixes the
// exact commands, so a wrong choice departs from it, and a whole retrieval afterwards shows that
// the session goes on from AUTH just as from PASS.
TEST(Pop3SessionAlone, LogsInWithEachSaslMechanism) {
  const std::string capa_all = "+OK\r\nTOP\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\nUIDL\r\n.\r\n";
  // PLAIN is offered here too: a signed-in account must pick XOAUTH2 for its token and not send it
  // as a password.
  const std::string capa_xoauth2 = "+OK\r\nSASL PLAIN XOAUTH2\r\n.\r\n";
  const std::string capa_none = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";
  const std::string capa_pipelining = "+OK\r\nPIPELINING\r\nSASL PLAIN\r\n.\r\n";
  const std::string plain = Plain_Response("bob", "s3cret");
  // Host and port are part of this response, so they have to be those of the fixture's account for
  // the script to match.
  const std::string bearer = Oauthbearer_Response("bob", Token, "pop.example.org", 110);
  struct Case {
    const char* name;
    AuthMethod auth;
    // Tells `auto` whether the secret is a token or a password. The cases that name their
    // mechanism leave it false, even with a token.
    bool signed_in;
    bool pipelining;
    // The password or the token: either one goes into account.pass.
    std::string secret;
    Script login;  // from the greeting to the positive reply that ends the login
  };
  // A token that fits is sent on the AUTH line itself; the long one waits for "+ " or a bare "+".
  // Under `auto`, a token goes by OAUTHBEARER if offered, else by XOAUTH2, and a password by PLAIN
  // if offered, else by USER and PASS, also when CAPA is refused. The listing in two arrivals must
  // be read up to its "." line: judged by the first part, "TOP" alone, it would seem to offer no
  // SASL and USER would go out.
  const Case cases[] = {
      {"plain",
       AuthMethod::Plain,
       false,
       false,
       "s3cret",
       {S(Greeting), C("AUTH PLAIN " + plain + "\r\n"), S("+OK Logged in.\r\n")}},
      {"oauthbearer",
       AuthMethod::Oauthbearer,
       false,
       false,
       Token,
       {S(Greeting), C("AUTH OAUTHBEARER " + bearer + "\r\n"), S("+OK Logged in.\r\n")}},
      {"xoauth2, a token too long for the line",
       AuthMethod::Xoauth2,
       false,
       false,
       Long_Token,
       {S(Greeting), C("AUTH XOAUTH2\r\n"), S("+ \r\n"), C(Xoauth2_Response("bob", Long_Token) + "\r\n"),
        S("+OK Logged in.\r\n")}},
      {"xoauth2, a bare + for the response",
       AuthMethod::Xoauth2,
       false,
       false,
       Long_Token,
       {S(Greeting), C("AUTH XOAUTH2\r\n"), S("+\r\n"), C(Xoauth2_Response("bob", Long_Token) + "\r\n"), S("+OK\r\n")}},
      {"auto, signed in: OAUTHBEARER offered",
       AuthMethod::Auto,
       true,
       false,
       Token,
       {S(Greeting), C("CAPA\r\n"), S(capa_all), C("AUTH OAUTHBEARER " + bearer + "\r\n"), S("+OK Logged in.\r\n")}},
      {"auto, signed in: XOAUTH2 only",
       AuthMethod::Auto,
       true,
       false,
       Token,
       {S(Greeting), C("CAPA\r\n"), S(capa_xoauth2), C("AUTH XOAUTH2 " + Xoauth2_Response("bob", Token) + "\r\n"),
        S("+OK Logged in.\r\n")}},
      {"auto, a password: PLAIN offered",
       AuthMethod::Auto,
       false,
       false,
       "s3cret",
       {S(Greeting), C("CAPA\r\n"), S(capa_all), C("AUTH PLAIN " + plain + "\r\n"), S("+OK Logged in.\r\n")}},
      {"auto, a password: the listing in two arrivals, the first ending a line",
       AuthMethod::Auto,
       false,
       false,
       "s3cret",
       {S(Greeting), C("CAPA\r\n"), S("+OK\r\nTOP\r\n"), S("SASL PLAIN\r\n.\r\n"), C("AUTH PLAIN " + plain + "\r\n"),
        S("+OK Logged in.\r\n")}},
      {"auto, a password: no SASL",
       AuthMethod::Auto,
       false,
       false,
       "s3cret",
       {S(Greeting), C("CAPA\r\n"), S(capa_none), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
        S("+OK Logged in.\r\n")}},
      {"auto, a password: CAPA refused",
       AuthMethod::Auto,
       false,
       false,
       "s3cret",
       {S(Greeting), C("CAPA\r\n"), S("-ERR unknown command\r\n"), C("USER bob\r\n"), S("+OK\r\n"),
        C("PASS s3cret\r\n"), S("+OK Logged in.\r\n")}},
      {"auto with pipelining: one CAPA for both",
       AuthMethod::Auto,
       false,
       true,
       "s3cret",
       {S(Greeting), C("CAPA\r\n"), S(capa_pipelining), C("AUTH PLAIN " + plain + "\r\n"), S("+OK Logged in.\r\n")}},
  };
  const std::vector<std::string> mails = {Mail1, Mail2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.account.auth = c.auth;
    f.account.signed_in = c.signed_in;
    f.account.pipelining = c.pipelining;
    f.account.pass = c.secret;
    // With pipelining the capabilities are needed twice, for the login and for the retrieval, yet
    // no second CAPA stands here: the one in the login must serve both.
    const Script rest = c.pipelining ? Script{C("STAT\r\n"), S(Status_Reply(2)), C("LIST\r\n")} + List(mails) +
                                           Retrieve_Pipelined(mails) + Quit()
                                     : After_Login(mails);
    f.Run(c.login + rest);
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].kind, Kind::Retrieved);
    EXPECT_EQ(f.mailbox.mail_total, 2);
    EXPECT_TRUE(f.socket.Script_Used_Up());
    const std::string log = f.log.Text.str();
    // The secret is looked for as it is and inside each encoded response, since a logged response
    // would give it away without containing its plain text.
    EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
    EXPECT_EQ(log.find(plain), std::string::npos) << log;
    EXPECT_EQ(log.find(bearer), std::string::npos) << log;
    // Built from this case's own secret, so it covers the short and the long token alike.
    EXPECT_EQ(log.find(Xoauth2_Response("bob", c.secret)), std::string::npos) << log;
  }
}

TEST(Pop3SessionAlone, ARefusedTokenIsARefusedSignIn) {
  // The short token's first line, shared by several cases; the long token's cases send the
  // mechanism name alone instead.
  const std::string xoauth2 = "AUTH XOAUTH2 " + Xoauth2_Response("bob", Token) + "\r\n";
  const std::string challenge = "+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=\r\n";
  const std::string failed = "-ERR [AUTH] Authentication failed.\r\n";
  struct Case {
    const char* name;
    AuthMethod auth;
    std::string secret;
    Script script;
    // A refused token gives Sign_In_Refused and a refused password Login_Refused. The codes
    // [SYS/TEMP] and [LOGIN-DELAY] say that the trouble is not the secret, so they give Login_Busy
    // and Login_Too_Soon even for a token.
    Kind kind;
    // The final -ERR line, not the challenge that came before it.
    const char* server_line;
    const char* log_line;  // "" for none
  };
  // A challenge is not yet the refusal: the server sends its -ERR after the client has answered.
  // XOAUTH2 answers with an empty line, OAUTHBEARER with "AQ==", and PLAIN, which expects no
  // challenge, cancels with "*". Without that answer the session would wait until it timed out.
  // The last case gets a CAPA reply without a LOGIN-DELAY line and still ends as too soon.
  const Case cases[] = {
      {"xoauth2: the challenge, then -ERR",
       AuthMethod::Xoauth2,
       Token,
       {S(Greeting), C(xoauth2), S(challenge), C("\r\n"), S(failed)},
       Kind::Sign_In_Refused,
       "-ERR [AUTH] Authentication failed.",
       "SIGN-IN CHALLENGED: {\"status\":\"401\",\"schemes\":\"bearer\",\"scope\":\"mail\"}\r\n"},
      {"oauthbearer: the challenge, then -ERR",
       AuthMethod::Oauthbearer,
       Token,
       {S(Greeting), C("AUTH OAUTHBEARER " + Oauthbearer_Response("bob", Token, "pop.example.org", 110) + "\r\n"),
        S("+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=\r\n"), C("AQ==\r\n"), S(failed)},
       Kind::Sign_In_Refused,
       "-ERR [AUTH] Authentication failed.",
       "SIGN-IN CHALLENGED: {\"status\":\"invalid_token\"}\r\n"},
      {"a token refused without a challenge",
       AuthMethod::Xoauth2,
       Token,
       {S(Greeting), C(xoauth2), S("-ERR Authentication failure: unknown user name or bad password.\r\n")},
       Kind::Sign_In_Refused,
       "-ERR Authentication failure: unknown user name or bad password.",
       ""},
      {"a long token refused at its response",
       AuthMethod::Xoauth2,
       Long_Token,
       {S(Greeting), C("AUTH XOAUTH2\r\n"), S("+ \r\n"), C(Xoauth2_Response("bob", Long_Token) + "\r\n"), S(challenge),
        C("\r\n"), S(failed)},
       Kind::Sign_In_Refused,
       "-ERR [AUTH] Authentication failed.",
       ""},
      {"a mechanism the server does not know",
       AuthMethod::Xoauth2,
       Long_Token,
       {S(Greeting), C("AUTH XOAUTH2\r\n"), S("-ERR Unsupported authentication mechanism.\r\n")},
       Kind::Sign_In_Refused,
       "-ERR Unsupported authentication mechanism.",
       ""},
      {"a password refused",
       AuthMethod::Plain,
       "s3cret",
       {S(Greeting), C("AUTH PLAIN " + Plain_Response("bob", "s3cret") + "\r\n"), S(failed)},
       Kind::Login_Refused,
       "-ERR [AUTH] Authentication failed.",
       ""},
      {"PLAIN challenged: cancelled",
       AuthMethod::Plain,
       "s3cret",
       {S(Greeting), C("AUTH PLAIN " + Plain_Response("bob", "s3cret") + "\r\n"), S("+ \r\n"), C("*\r\n"),
        S("-ERR Authentication aborted\r\n")},
       Kind::Login_Refused,
       "-ERR Authentication aborted",
       ""},
      {"a token turned away for now",
       AuthMethod::Xoauth2,
       Token,
       {S(Greeting), C(xoauth2), S("-ERR [SYS/TEMP] try later\r\n")},
       Kind::Login_Busy,
       "-ERR [SYS/TEMP] try later",
       ""},
      {"a login too soon", AuthMethod::Xoauth2, Token,
       Script{S(Greeting), C(xoauth2), S("-ERR [LOGIN-DELAY] wait\r\n"), C("CAPA\r\n"), S("+OK\r\n.\r\n")} + Quit(),
       Kind::Login_Too_Soon, "-ERR [LOGIN-DELAY] wait", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.account.auth = c.auth;
    f.account.pass = c.secret;
    f.Run(c.script);
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].kind, c.kind);
    // AUTH is named even where the last line sent was an answer to a challenge.
    EXPECT_EQ(f.outcomes[0].command, "AUTH");
    EXPECT_EQ(f.outcomes[0].server_line, c.server_line);
    EXPECT_TRUE(f.socket.Script_Used_Up());
    EXPECT_FALSE(f.session.Live());
    const std::string log = f.log.Text.str();
    EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
    // The first character of "" is the closing zero, so those cases skip the search.
    if (*c.log_line) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
  }
}

TEST(Pop3SessionAlone, AReplyPastItsLimitEndsEveryKindOfSessionThoughItCameWhole) {
  // Within the limit as its first part arrives, and past it once whole.
  const std::string greeting = "+OK " + std::string(Pop3Session::One_Line_Reply_Limit, 'x') + "\r\n";
  // The same limit must hold on two ways of reading: replies taken one per arrival, and replies
  // cut out of a stream, which is what pipelining turns on.
  for (const bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "framed" : "one reply per arrival");
    SessionFixture f;
    f.account.pipelining = framed;
    // The greeting is One_Line_Reply_Limit + 6 characters long, counting "+OK " and CR LF. Its
    // line break has come by the time it is judged, and that must not excuse its length.
    f.Run({S(greeting, {Pop3Session::One_Line_Reply_Limit})});
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].kind, Kind::Reply_Too_Long);
    // The text after << is evaluated when the check fails, and then `sent` has a first element to
    // show.
    EXPECT_TRUE(f.socket.sent.empty()) << f.socket.sent[0];
  }
}

TEST(Pop3SessionAlone, AFramedSessionTakesTheListedSizesAsOneAtATimeDoes) {
  const std::string big = Mail("Ann <ann@example.org>", "Big", std::string(70000, 'b') + "\r\n");
  struct Case {
    const char* name;
    // Written by hand instead of being made from `mails`, so that the listed sizes can differ from
    // what RETR brings.
    std::string list_reply;
    std::vector<std::string> mails;
  };
  // The largest signed 64-bit number: one such size still fits, the sum of two does not.
  const std::string most = "9223372036854775807";
  const Case cases[] = {
      // Before, they were added into a long past its top, and RETR 2 went out ahead of RETR 1's reply.
      {"sizes too large to add", "+OK\r\n1 " + most + "\r\n2 " + most + "\r\n.\r\n", {Mail1, Mail2}},
      // Before, read as 300 octets: the reply was too long for it.
      {"a size that is no number", "+OK\r\n1 300e.net\r\n.\r\n", {big}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.account.pipelining = true;
    // Although the server offers PIPELINING, the script uses Retrieve, not Retrieve_Pipelined:
    // with sizes that cannot be added or read, RETR 2 has to wait for the reply to RETR 1. In the
    // second case, the mail of over 70000 characters must be taken whole although its listed size
    // says nothing usable.
    f.Run(With_Capabilities(Login("bob", "s3cret", c.mails.size()), Capa_Pipelining) + Script{S(c.list_reply)} +
          Retrieve(c.mails) + Quit());
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].kind, Kind::Retrieved);
    EXPECT_EQ(f.mailbox.mail_total, static_cast<int16_t>(c.mails.size()));
    EXPECT_TRUE(f.socket.Script_Used_Up());
  }
}

}  // namespace
