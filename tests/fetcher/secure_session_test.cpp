// Sessions over TLS, on the scripted socket: TLS from the first byte, STLS, a certificate the
// check refuses, a server that cannot make the connection secure, and the TLS settings.
#include <gtest/gtest.h>

#include "tests/support/pop3_scripts.h"
#include "tests/support/window_fixture.h"

namespace {

const std::string Mail1 = Mail("Ann <ann@example.org>", "Hello", "Line A\r\nLine B\r\n");
// The body is in its form on the wire, where a line that starts with a dot carries a second one.
// It shows that dots pass through TLS just as they do in the clear.
const std::string Mail2 = Mail("Cid <cid@example.org>", "Again", "..dotted\r\n");

// Offers PIPELINING as well as STLS, so a test can tell whether a capability named before the
// handshake is still believed after it.
const std::string Capa_With_Stls = "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nSTLS\r\nUSER\r\n.\r\n";
const std::string Stls_Agreed = "+OK Begin TLS negotiation now.\r\n";

// Login() after its greeting: from USER on.
Script After_Greeting(const Script& script) { return Script(script.begin() + 1, script.end()); }

// The greeting, CAPA and STLS, as a server that offers STLS answers them, then the handshake.
Script Stls_Opening() {
  // Offset 4 falls between the CR and the LF of the first line, and size - 2 between the closing
  // dot and its CR LF, two places where the end of the reply could be misjudged.
  return {S(Greeting),   C("CAPA\r\n"),  S(Capa_With_Stls, {4, Capa_With_Stls.size() - 2}),
          C("STLS\r\n"), S(Stls_Agreed), T()};
}

struct SecureSession : WindowFixture {
  // The default settings with these changed ([mail] keys); an empty value is no key.
  Frm_POP3_Conn& Load_With(const std::map<std::string, std::string>& mail) {
    // Starts from the full default settings so that a test names only what it changes. Erasing a
    // key is different from setting it to an empty text: it lets a test see what the window does
    // when the key is absent.
    Settings settings = Default_Settings(Cyberload_Folder());
    for (const auto& [key, value] : mail) {
      if (value.empty()) {
        settings.erase({"mail", key});
      } else {
        settings[{"mail", key}] = value;
      }
    }
    Frm_POP3_Conn& w = Load(settings);
    // Clears what loading showed, so the tests can count the boxes of the session alone. A test
    // about boxes at start-up has to call Load() itself.
    boxes.shown.clear();
    return w;
  }
  // Checks the mail by the button, with no delivery timers involved, then moves virtual time on by
  // one second before the results are looked at.
  void Run() {
    window->Cmd_Check_Mail_Box_Click();
    clock.Advance(1);
  }
};

// Runs one plain session as the yardstick, then demands the same log and the same commands from
// each TLS session. TLS from the first byte may thus change nothing above the socket.
TEST(SecureSession, TlsFromTheFirstByteKeepsThePlainSessionsLogAndCommands) {
  SecureSession plain;
  plain.Load_With({});
  plain.socket.Add_Session(Whole_Session({Mail1, Mail2}));
  plain.Run();
  // Without this the comparisons below could pass on two sessions that both failed early.
  ASSERT_EQ(plain.window->Lbl_Mail_Count.Caption, "2");
  EXPECT_EQ(plain.socket.tls_mode, TlsMode::Off);

  struct Case {
    const char* name;
    std::map<std::string, std::string> mail;
    int port;
  };
  // TLS and the port are separate settings: "on" leaves the port at 110, while port 995 turns TLS
  // on when no TLS key says otherwise. The value is read without regard to capitals.
  const Case cases[] = {
      {"TLS on", {{"tls", "on"}}, 110},
      {"port 995 without a TLS key", {{"port", "995"}}, 995},
      {"TLS in capitals", {{"tls", "ON"}, {"port", "995"}}, 995},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecureSession s;
    Frm_POP3_Conn& w = s.Load_With(c.mail);
    EXPECT_EQ(s.socket.tls_mode, TlsMode::On);
    EXPECT_EQ(s.socket.ca_file, "") << "no CAFILE: the system's authorities alone";
    // The handshake stands before the greeting, because here the server says nothing until the
    // connection is secure.
    s.socket.Add_Session(Script{T()} + Whole_Session({Mail1, Mail2}));
    s.Run();
    EXPECT_TRUE(s.socket.Script_Used_Up());
    EXPECT_EQ(s.socket.port, c.port);
    EXPECT_EQ(w.Tmp_log.Text, plain.window->Tmp_log.Text);
    EXPECT_EQ(s.socket.sent, plain.socket.sent);
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "2");
    EXPECT_EQ(w.mailbox.mail_body(2), "\r\n..dotted\r\n");
    // The handshake belongs to connecting in this mode; asking for one later is for STLS alone.
    EXPECT_EQ(s.socket.start_tls_calls, 0);
    EXPECT_TRUE(s.boxes.shown.empty());
  }
}

TEST(SecureSession, TlsOffAndOtherPortsStayPlain) {
  // A written "off" wins over port 995, again in either case of letters. Port 9950 guards against
  // taking 995 as a mere prefix.
  for (const auto& mail :
       {std::map<std::string, std::string>{{"tls", "off"}, {"port", "995"}},
        std::map<std::string, std::string>{{"tls", "Off"}}, std::map<std::string, std::string>{{"port", "9950"}}}) {
    SecureSession s;
    Frm_POP3_Conn& w = s.Load_With(mail);
    EXPECT_EQ(s.socket.tls_mode, TlsMode::Off);
    s.socket.Add_Session(Whole_Session({Mail1}));
    s.Run();
    EXPECT_TRUE(s.socket.Script_Used_Up()) << "no handshake asked for";
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
  }
}

TEST(SecureSession, StlsAsksForCapabilitiesThenSecuresTheConnectionBeforeUser) {
  SecureSession s;
  Frm_POP3_Conn& w = s.Load_With({{"tls", "starttls"}});
  EXPECT_EQ(s.socket.tls_mode, TlsMode::Starttls);
  // The greeting is cut from the second part, since a server does not greet again after STLS; the
  // session goes straight on with USER.
  s.socket.Add_Session(Stls_Opening() + After_Greeting(Whole_Session({Mail1, Mail2})));
  s.Run();

  EXPECT_TRUE(s.socket.Script_Used_Up());
  EXPECT_EQ(s.socket.start_tls_calls, 1);
  EXPECT_EQ(s.socket.port, 110);
  // Guards the begin() + 3 below, which would run past the end of a shorter list.
  ASSERT_GE(s.socket.sent.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(s.socket.sent.begin(), s.socket.sent.begin() + 3),
            (std::vector<std::string>{"CAPA\r\n", "STLS\r\n", "USER bob\r\n"}));
  // Traces the two extra exchanges: cid 7 answers the greeting with CAPA, and cid 8 answers the
  // capabilities with STLS. "secured" comes before the agreement is logged, and cid 1 then answers
  // that agreement with USER, so no user name leaves before the handshake is done. The brackets
  // around "ibuffer=" + Greeting are needed, as two plain literals cannot be added.
  const std::string opening =
      "inbuffer cleared\r\n"
      "cid=0\r\n"
      "connected\r\n"
      "cid=7\r\n" +
      ("ibuffer=" + Greeting) +
      "obuffer=CAPA\r\n"
      "CAPA COMMAND SENT\r\n"
      "cid=8\r\n" +
      ("ibuffer=" + Capa_With_Stls) +
      "obuffer=STLS\r\n"
      "STLS COMMAND SENT\r\n"
      "secured\r\n"
      "cid=1\r\n" +
      ("ibuffer=" + Stls_Agreed) +
      "obuffer=USER bob\r\n"
      "USER COMMAND SENT\r\n"
      "cid=2\r\n";
  EXPECT_TRUE(w.Tmp_log.Text.starts_with(opening)) << w.Tmp_log.Text;
  EXPECT_TRUE(w.Tmp_log.Text.ends_with("cid=5\r\nQUIT COMMAND SENT\r\n"));
  EXPECT_EQ(w.Tmp_log.Text.find("s3cret"), std::string::npos);
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "2");
  EXPECT_EQ(w.Txt_Subject.Text, "Subject: Hello");
  EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
  EXPECT_TRUE(s.boxes.shown.empty());
}

TEST(SecureSession, WhatCameInTheClearAfterTheStlsReplyIsNoReplyOfTheSecureSession) {
  // An attacker's reply to the CAPA that follows the handshake, in the same arrival as the
  // agreement; the server's own CAPA on the secure connection lists no PIPELINING.
  const std::string injected = Stls_Agreed + "+OK\r\nPIPELINING\r\n.\r\n";
  // With pipelining on, the window asks for the capabilities again after the handshake, so the
  // script gains one more CAPA exchange; with it off, USER comes next. Both ways are run because
  // leftover bytes would be taken for the reply to a different command in each.
  for (const char* pipelining : {"0", "1"}) {
    SCOPED_TRACE(std::string("pipelining ") + pipelining);
    SecureSession s;
    Frm_POP3_Conn& w = s.Load_With({{"tls", "starttls"}, {"pipelining", pipelining}});
    Script script = {S(Greeting), C("CAPA\r\n"), S(Capa_With_Stls), C("STLS\r\n"), S(injected), T()};
    if (pipelining == std::string("1")) script.insert(script.end(), {C("CAPA\r\n"), S("+OK\r\nUSER\r\n.\r\n")});
    s.socket.Add_Session(script + After_Greeting(Whole_Session({Mail1})));
    s.Run();
    EXPECT_TRUE(s.socket.Script_Used_Up());
    // Only the bytes sent in the clear behind the agreement name PIPELINING after STLS. Had they
    // been kept, they would have answered the second CAPA and this line would be in the log.
    EXPECT_EQ(w.Tmp_log.Text.find("PIPELINING OFFERED"), std::string::npos) << w.Tmp_log.Text;
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
    EXPECT_TRUE(s.boxes.shown.empty());
  }
}

// A session that cannot become secure sends neither USER nor the password, closes, shows one
// box, and the delivery run does not try again that day.
struct Insecure {
  const char* name;
  std::map<std::string, std::string> mail;
  Script script;
  const char* box;
};

// T with a text is a handshake that fails for that reason, and the reason becomes the end of the
// box's text. The last three cases never reach a handshake: STLS is not listed, CAPA is unknown,
// or STLS is refused. They share one box text, since to the user they come to the same thing.
std::vector<Insecure> Insecure_Cases() {
  const Script capa = {S(Greeting), C("CAPA\r\n")};
  return {
      {"expired on connecting",
       {{"port", "995"}},
       {T("the certificate has expired")},
       "Secure connection to pop.example.org failed: the certificate has expired"},
      {"wrong name on connecting",
       {{"tls", "on"}},
       {T("the certificate is for another name")},
       "Secure connection to pop.example.org failed: the certificate is for another name"},
      {"untrusted after STLS",
       {{"tls", "starttls"}},
       {S(Greeting), C("CAPA\r\n"), S(Capa_With_Stls), C("STLS\r\n"), S(Stls_Agreed),
        T("the certificate is not trusted")},
       "Secure connection to pop.example.org failed: the certificate is not trusted"},
      {"no STLS in the capabilities",
       {{"tls", "starttls"}},
       capa + Script{S("+OK\r\nTOP\r\nUSER\r\n.\r\n")},
       "The server does not offer a secure connection."},
      {"no CAPA at all",
       {{"tls", "starttls"}},
       capa + Script{S("-ERR Unknown command.\r\n", {1, 5})},
       "The server does not offer a secure connection."},
      {"STLS refused",
       {{"tls", "starttls"}},
       capa + Script{S(Capa_With_Stls), C("STLS\r\n"), S("-ERR TLS support isn't enabled.\r\n")},
       "The server does not offer a secure connection."},
  };
}

TEST(SecureSession, ANonSecureConnectionSendsNoUserShowsItsBoxAndCloses) {
  for (const Insecure& c : Insecure_Cases()) {
    SCOPED_TRACE(c.name);
    SecureSession s;
    Frm_POP3_Conn& w = s.Load_With(c.mail);
    s.socket.Add_Session(c.script);
    s.Run();
    // Shows that the session got as far as its case intends; the checks that nothing was sent
    // would also hold for one that stopped at once.
    EXPECT_TRUE(s.socket.Script_Used_Up());
    for (const std::string& command : s.socket.sent) {
      EXPECT_FALSE(command.starts_with("USER")) << command;
      EXPECT_FALSE(command.starts_with("PASS")) << command;
    }
    // Exactly one box, asserted before the first is read. A second would mean that closing the
    // connection was reported as a failure of its own.
    ASSERT_EQ(s.boxes.shown.size(), 1u);
    EXPECT_EQ(s.boxes.shown[0], (RecordingBoxes::Box{c.box, "Tolvik", BoxIcon::None}));
    EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
    EXPECT_EQ(s.socket.connects, 1);
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "0");
    // Two more minutes on the clock would bring out a late timeout or a repeat.
    s.clock.Advance(120);
    EXPECT_EQ(s.boxes.shown.size(), 1u) << "nothing follows";
  }
}

// The window at the daily minute, its first run about to start.
struct SecureDelivery : SecureSession {
  // Timer1's tick at the set minute is what enables Timer2. The first tick of Timer2 is left to
  // the test, which must add its scripted session before the run connects.
  Frm_POP3_Conn& Arm(const std::map<std::string, std::string>& mail) {
    Frm_POP3_Conn& w = Load_With(mail);
    clock.Advance(10);  // 7:05:00
    w.Timer1_Timer();
    EXPECT_TRUE(w.Timer2.Enabled());
    return w;
  }
};

TEST(SecureSession, ADeliveryRunEndsTheDayOnANonSecureConnectionWhereARefusedOneIsRepeated) {
  for (const Insecure& c : Insecure_Cases()) {
    SCOPED_TRACE(c.name);
    SecureDelivery d;
    Frm_POP3_Conn& w = d.Arm(c.mail);
    d.socket.Add_Session(c.script);
    w.Timer2_Timer();
    // Another try a moment later would meet the same certificate or the same server, so the run
    // gives up for the day, while Timer1 stays on for the next one.
    EXPECT_FALSE(w.Timer2.Enabled()) << "no repeat today";
    EXPECT_TRUE(w.Timer1.Enabled()) << "the next day is armed";
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(d.desktop.operations.empty()) << "nothing to hand to CyberLoad";
    EXPECT_EQ(d.socket.connects, 1);
    EXPECT_EQ(d.boxes.shown.size(), 1u);

    // The next day tries again, and a server that is sound by then delivers.
    const double ended = d.clock.Now();
    // Half-minute steps land in each minute twice, so the set minute cannot be stepped over. The
    // limit of 25 hours ends the loop if the timer is never armed; the assertion after it then
    // fails.
    while (!w.Timer2.Enabled() && d.clock.Now() < ended + 25 * 3600) {
      d.clock.Advance(30);
      w.Timer1_Timer();
    }
    ASSERT_TRUE(w.Timer2.Enabled());
    // The first run ended shortly after 7:05, so the next 7:05 is a little under 24 hours away. 23
    // hours leaves room for that and still rules out a second run on the same day.
    EXPECT_GT(d.clock.Now(), ended + 23 * 3600) << "not before the next day";
    // The script has to follow the case's settings: handshake first for TLS from the first byte,
    // otherwise the STLS opening. The port is tested first because the case with only a port has
    // no "tls" key, and at() would throw on it.
    const Script sound = c.mail.contains("port") || c.mail.at("tls") == "on"
                             ? Script{T()} + Whole_Session({Mail1})
                             : Stls_Opening() + After_Greeting(Whole_Session({Mail1}));
    d.socket.Add_Session(sound);
    w.Timer2_Timer();
    EXPECT_TRUE(d.socket.Script_Used_Up());
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
    EXPECT_FALSE(d.desktop.operations.empty()) << "handed to CyberLoad";
    EXPECT_FALSE(w.Timer2.Enabled());
  }

  // A refused or timed-out connection on TLS keeps the usual repeat.
  SecureDelivery d;
  Frm_POP3_Conn& w = d.Arm({{"port", "995"}});
  // The contrast to the cases above: this connection fails before any handshake, which may pass
  // within minutes. Timer2 therefore stays enabled, and its second tick makes the second
  // connection and delivers.
  d.socket.Add_Session({E("Connection refused")});
  w.Timer2_Timer();
  EXPECT_TRUE(w.Timer2.Enabled()) << "the next tick runs again";
  EXPECT_EQ(w.Status_Text(), "No Email..");
  d.socket.Add_Session(Script{T()} + Whole_Session({Mail1}));
  w.Timer2_Timer();
  EXPECT_EQ(d.socket.connects, 2);
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
}

TEST(SecureSession, ACertificateFileIsHandedToTheSocketByItsNativePath) {
  SecureSession s;
  s.Load_With({{"tls", "on"}, {"cafile", "/etc/ssl/private-ca.pem"}});
  // The path must arrive unchanged. The socket reports no security problem here, so loading goes
  // through without a box.
  EXPECT_EQ(s.socket.ca_file, "/etc/ssl/private-ca.pem");
  EXPECT_TRUE(s.boxes.shown.empty());
}

TEST(SecureSession, SettingsNoSessionCouldFollowAreRefusedAtStartUp) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> mail;
    std::string security_problem;  // what the socket answers
    std::string box;
  };
  const Case cases[] = {
      {"unknown TLS value",
       {{"tls", "yes"}},
       "",
       "Unknown value \"yes\" of TLS in the [mail] section of tolvik.ini: TLS takes on, off or starttls."},
      {"unknown TLS value on port 995",
       {{"tls", "ssl"}, {"port", "995"}},
       "",
       "Unknown value \"ssl\" of TLS in the [mail] section of tolvik.ini: TLS takes on, off or starttls."},
      {"unknown AUTH value",
       {{"auth", "login"}},
       "",
       "Unknown value \"login\" of AUTH in the [mail] section of tolvik.ini: AUTH takes user, plain, xoauth2, "
       "oauthbearer or auto."},
      {"a certificate file without certificates",
       {{"tls", "on"}, {"cafile", "/nowhere.pem"}},
       "no certificate could be read from /nowhere.pem",
       "Tolvik cannot make a secure connection: no certificate could be read from /nowhere.pem."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecureSession s;
    s.socket.security_problem = c.security_problem;
    Settings settings = SecureSession::Default_Settings(s.Cyberload_Folder());
    for (const auto& [key, value] : c.mail) settings[{"mail", key}] = value;
    Frm_POP3_Conn& w = s.Load(settings);
    ASSERT_EQ(s.boxes.shown.size(), 1u) << "no announcement";
    EXPECT_EQ(s.boxes.shown[0], (RecordingBoxes::Box{c.box, "Tolvik", BoxIcon::None}));
    EXPECT_TRUE(w.Unloaded());
    EXPECT_TRUE(w.isHidden());
  }
}

}  // namespace
