// Whole sessions of the real engine, on the real TCP client, against private Dovecots: a plain
// one, and secure ones ("ssl = required") with certificates of the test's throw-away authority.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "oauth/oauth_settings.h"
#include "settings/protect.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/event_loop.h"
#include "fetcher/frm_pop3_conn.h"
#include "tests/support/loopback_clock.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/no_desktop.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_data.h"

namespace {

namespace fs = std::filesystem;

// The build supplies this folder as a macro. It has one subfolder per server, holding what the
// tests read: the port files, and where a test needs them ca.pem, dovecot.log and Maildir/cur.
const fs::path Dovecots = TOLVIK_DOVECOT_DIR;
const std::string User = "joe";
// Written to the settings for the login, and also the text searched for in the bytes on the wire,
// so both uses have to stay the same string.
const std::string Password = "pop-word";

// As stored in the Maildir (LF line ends); the server numbers them in the order of their names.
const std::map<std::string, std::string> Messages = {
    {"1000000001.a:2,",
     "Return-Path: <ann@example.org>\nFrom: Ann <ann@example.org>\nTo: joe@example.org\n"
     "Subject: Dots\n\n.starts with a dot\n..two dots\n.\nend\n"},
    {"1000000002.b:2,", "from: bob@example.org\nTO: joe@example.org\nTo: second@example.org\n\nno subject\n"},
    {"1000000003.c:2,", "Subject: Only a subject\nReply-To: x@example.org\n\n\xE9t\xE9 8-bit\n\nlast\n"},
};

// Keyed by file name, so comparing two of these maps shows a missing, added or altered message,
// and also a renamed one. A Maildir server records flags in the name, so marking a message as seen
// would turn "1000000001.a:2," into "1000000001.a:2,S" and count as a change.
std::map<std::string, std::string> Maildir(const fs::path& cur) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(cur))
    files[entry.path().filename().string()] = Read_File(entry.path());
  return files;
}

// std::stoi stops at the first character after the digits, so a line end in the file does no harm.
// An empty file throws and fails the test.
int Port_In(const fs::path& file) { return std::stoi(Read_File(file.string())); }

// One of the fixture's servers, its mailbox filled with Messages.
fs::path Server_With_Messages(const char* name) {
  // Overwrites the three files and removes nothing, so each test starts from the same contents
  // whatever ran before it, but a further file left in cur would raise the message count above 3.
  fs::path dir = Dovecots / name;
  const fs::path cur = dir / "Maildir" / "cur";
  for (const auto& [file, text] : Messages) {
    Write_File((cur / file).string(), text);
    // Replaces the mode with exactly 0644, whatever the umask gave, so a server process under
    // another user can read the message.
    fs::permissions(cur / file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  return dir;
}

// The last RETR is logged directly before the QUIT only when each message is asked for after the
// previous one has come. Pipelined sessions send their RETRs earlier, so they are not compared
// with this text.
const std::string One_At_A_Time_Log_End = "obuffer=RETR 3\r\nQUIT COMMAND SENT\r\ncid=5\r\nQUIT COMMAND SENT\r\n";

// What the store holds after retrieving Messages, and that the server still holds them all.
void Expect_The_Three_Messages(const Frm_POP3_Conn& window, const fs::path& dir) {
  // Stops here on a wrong count, with the session log as the message, before the store is asked
  // for messages it may not hold. The fatal failure ends this helper only, not the calling test.
  ASSERT_EQ(window.Lbl_Mail_Count.Caption, "3") << window.Tmp_log.Text;
  const MailStore& store = window.mailbox;
  EXPECT_EQ(store.mail_from(1), "From: Ann <ann@example.org>");
  EXPECT_EQ(store.mail_to(1), "To: joe@example.org");
  EXPECT_EQ(store.mail_subject(1), "Subject: Dots");
  // POP3 doubles a leading dot on the wire and the store keeps it doubled: "." is expected as ".."
  // and "..two dots" as "...two dots". The LF line ends of the Maildir file arrive as CRLF, and
  // the body starts with the empty line that closes the headers.
  EXPECT_EQ(store.mail_body(1), "\r\n..starts with a dot\r\n...two dots\r\n..\r\nend\r\n") << "dots as sent";
  // The header is found although it is written in lower case, and the line is kept as it came,
  // name included.
  EXPECT_EQ(store.mail_from(2), "from: bob@example.org");
  EXPECT_EQ(store.mail_to(2), "To: second@example.org") << "the last To line wins";
  EXPECT_EQ(store.mail_subject(2), "");
  EXPECT_EQ(store.mail_body(2), "\r\nno subject\r\n");
  EXPECT_EQ(store.mail_from(3), "");
  EXPECT_EQ(store.mail_to(3), "") << "Reply-To is no To line";
  EXPECT_EQ(store.mail_subject(3), "Subject: Only a subject");
  // The two \xE9 bytes are not valid UTF-8 here, so a conversion through Unicode anywhere between
  // socket and store would show up as a difference.
  EXPECT_EQ(store.mail_body(3), "\r\n\xE9t\xE9 8-bit\r\n\r\nlast\r\n");
  EXPECT_EQ(window.Txt_From.Text, "From: Ann <ann@example.org>") << "message 1 shown";

  std::map<std::string, std::string> expected;
  for (const auto& [name, text] : Messages) expected[name] = text;
  EXPECT_EQ(Maildir(dir / "Maildir" / "cur"), expected) << "every message stays on the server, unchanged";
  EXPECT_EQ(Read_File((dir / "dovecot.log").string()).find("expunge"), std::string::npos);
}

// The window on the real TCP client, its settings those given for [mail] besides the account.
struct DovecotWindow {
  explicit DovecotWindow(const Settings& mail, const std::string& pass = Password) {
    Settings settings = mail;
    settings[{"mail", "user"}] = User;
    settings[{"mail", "pass"}] = pass;
    Write_Settings(folder.file("tolvik.ini"), settings);
    window = std::make_unique<Frm_POP3_Conn>(
        Frm_POP3_Conn::Services{clock, boxes, *socket, desktop, folder.file("tolvik.ini")});
    window->Form_Load();
    window->Timer1.Set_Enabled(false);  // no daily trigger on the test clock
    boxes.shown.clear();
  }

  // The day's run, on a server that refuses the session: until its box, and the engine closed the
  // socket; a run whose wait ended before the refusal came is ticked on, to end the day.
  void Run_The_Day_Into_A_Refusal() {
    // Starts the day's run and makes its first tick by hand, then runs the event loop until the
    // refusal is complete. Both conditions are needed: a box alone could be seen while the socket
    // is still open. Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here
    // returns only from this method.
    window->Deliver_Now();
    window->Timer2_Timer();
    ASSERT_TRUE(Run_Until([&] { return !boxes.shown.empty() && socket->State() == TcpClient::sckClosed; }))
        << window->Tmp_log.Text;
    // Limited to three ticks, so a run that never ends its day leaves Timer2 enabled for the
    // caller's check to report, instead of looping for ever.
    for (int tick = 0; tick < 3 && window->Timer2.Enabled(); ++tick) window->Timer2_Timer();
    Settle();
  }

  void Retrieve() {
    window->Cmd_Check_Mail_Box_Click();
    ASSERT_TRUE(Run_Until(
        [&] {
          return window->session.cid == Pop3State::Awaiting_Quit_Reply && socket->State() == TcpClient::sckClosed;
        },
        30000))
        << window->Tmp_log.Text;
  }

  // The order of these members matters: the window is built from the ones above it and is declared
  // last, so it is destroyed first, while clock, boxes, socket and desktop still exist.
  TempFolder folder;
  LoopbackClock clock;
  RecordingBoxes boxes;
  NoDesktop desktop;
  std::unique_ptr<TcpClient> socket = Make_Qt_Tcp_Client(10000);
  std::unique_ptr<Frm_POP3_Conn> window;
};

TEST(DovecotSession, RetrievesEveryMessageAsTheServerSentItAndDeletesNone) {
  const fs::path dir = Server_With_Messages("plain");
  DovecotWindow t({{{"mail", "server"}, "127.0.0.1"}, {{"mail", "port"}, std::to_string(Port_In(dir / "port"))}});
  t.Retrieve();
  EXPECT_TRUE(t.boxes.shown.empty());
  // Without a tls setting the session goes from cid 0 straight to cid 1, where the greeting is
  // answered with USER and no CAPA is sent.
  EXPECT_TRUE(
      t.window->Tmp_log.Text.starts_with("inbuffer cleared\r\ncid=0\r\nconnected\r\ncid=1\r\n"
                                         "ibuffer=+OK Dovecot (Debian) ready.\r\nobuffer=USER joe\r\n"));
  Expect_The_Three_Messages(*t.window, dir);
  EXPECT_TRUE(t.window->Tmp_log.Text.ends_with(One_At_A_Time_Log_End));
}

// TLS from the first byte on the secure port, and STLS on the plain one.
struct SecureWay {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* tls;
  const char* port_file;
  // The default lets the entries of Secure_Ways leave it out. The fields are C strings, so the
  // tests compare them through std::string; a bare == would compare addresses.
  const char* pipelining = "0";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SecureWay. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SecureWay& way, std::ostream* out) { *out << way.name; }

const SecureWay Secure_Ways[] = {{"Implicit", "on", "tls_port"}, {"Stls", "starttls", "port"}};
// And with pipelining, whose CAPA is asked again once the connection is secure.
const SecureWay Pipelined_Ways[] = {{"ImplicitPipelined", "on", "tls_port", "1"},
                                    {"StlsPipelined", "starttls", "port", "1"}};

class DovecotSecureSession : public ::testing::TestWithParam<SecureWay> {};

// The client connects to a recording proxy that passes the session on to Dovecot, so the test can
// read exactly what left the client. The messages must arrive as on a plain connection, while the
// recorded bytes show neither login nor mail commands.
TEST_P(DovecotSecureSession, RetrievesTheMessagesWithNothingOfTheLoginInTheClear) {
  const SecureWay& way = GetParam();
  const fs::path dir = Server_With_Messages("secure");
  LoopbackProxy wire(Port_In(dir / way.port_file));
  DovecotWindow t({{{"mail", "server"}, "localhost"},
                   {{"mail", "port"}, std::to_string(wire.Port())},
                   {{"mail", "tls"}, way.tls},
                   {{"mail", "pipelining"}, way.pipelining},
                   {{"mail", "cafile"}, (dir / "ca.pem").string()}});
  t.Retrieve();
  // The streamed part is evaluated only when the expectation fails, that is when there is a box,
  // so front() is never called on an empty list.
  EXPECT_TRUE(t.boxes.shown.empty()) << t.boxes.shown.front();
  Expect_The_Three_Messages(*t.window, dir);
  if (way.pipelining == std::string("0")) {
    EXPECT_TRUE(t.window->Tmp_log.Text.ends_with(One_At_A_Time_Log_End));
  } else {
    EXPECT_NE(t.window->Tmp_log.Text.find("PIPELINING OFFERED"), std::string::npos) << "asked on the secure connection";
  }
  // STLS secures the connection already open, so a second one would mean a reconnect or a retry.
  EXPECT_EQ(wire.Connections(), 1);

  const std::string& sent = wire.Client_Bytes();
  // The whole recording is searched, handshake and encrypted data included. RETR and QUIT are in
  // the list so that the part after the login is covered as well.
  for (const std::string& secret : {Password, "USER " + User, std::string("RETR"), std::string("QUIT")})
    EXPECT_EQ(sent.find(secret), std::string::npos) << secret << " crossed in the clear";
  const std::string opening = "inbuffer cleared\r\ncid=0\r\nconnected\r\n";
  // With STLS the greeting is met in cid 7 and the CAPA reply in cid 8, both in the clear. Once
  // secured, the session goes to cid 9 for a second CAPA when pipelining is wanted, or else to cid
  // 1 for the login.
  if (way.tls == std::string("starttls")) {
    EXPECT_TRUE(sent.starts_with("CAPA\r\nSTLS\r\n")) << "only these in the clear";
    EXPECT_TRUE(t.window->Tmp_log.Text.starts_with(opening + "cid=7\r\nibuffer=+OK Dovecot (Debian) ready.\r\n"
                                                             "obuffer=CAPA\r\nCAPA COMMAND SENT\r\ncid=8\r\n"));
    const std::string after = way.pipelining == std::string("1") ? "cid=9\r\n" : "cid=1\r\n";
    EXPECT_NE(t.window->Tmp_log.Text.find("STLS COMMAND SENT\r\nsecured\r\n" + after), std::string::npos);
  } else {
    // On the secure port even CAPA is encrypted, so it must not be found whether pipelining is on
    // or not. The log shows which command answered the greeting: CAPA from cid 9, USER from cid 1.
    EXPECT_EQ(sent.find("CAPA"), std::string::npos);
    EXPECT_TRUE(t.window->Tmp_log.Text.starts_with(
        opening + (way.pipelining == std::string("1")
                       ? "cid=9\r\nibuffer=+OK Dovecot (Debian) ready.\r\nobuffer=CAPA\r\n"
                       : "cid=1\r\nibuffer=+OK Dovecot (Debian) ready.\r\nobuffer=USER joe\r\n")));
  }
}

// The suite is instantiated twice, so the prefixes Ways and PipelinedWays must differ. A full name
// is for example Ways/DovecotSecureSession.<test>/Stls.
INSTANTIATE_TEST_SUITE_P(Ways, DovecotSecureSession, ::testing::ValuesIn(Secure_Ways),
                         [](const auto& test) { return std::string(test.param.name); });
INSTANTIATE_TEST_SUITE_P(PipelinedWays, DovecotSecureSession, ::testing::ValuesIn(Pipelined_Ways),
                         [](const auto& test) { return std::string(test.param.name); });

// A server whose certificate the check refuses, met by the daily run.
struct Refused {
  const char* server;  // the fixture's folder
  // The end of the text expected in the message box, after "Secure connection to localhost failed:
  // ".
  const char* reason;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.server; }

class DovecotRefusedCertificate : public ::testing::TestWithParam<std::tuple<Refused, SecureWay>> {};

// The mailbox is not filled, because the session has to end before any login. The refusal must
// leave one box, one connection and a closed socket, and the day's run must be over.
TEST_P(DovecotRefusedCertificate, SendsNoLoginShowsWhyAndDoesNotTryAgainThatDay) {
  const auto& [c, way] = GetParam();
  const fs::path dir = Dovecots / c.server;
  LoopbackProxy wire(Port_In(dir / way.port_file));
  DovecotWindow t({{{"mail", "server"}, "localhost"},
                   {{"mail", "port"}, std::to_string(wire.Port())},
                   {{"mail", "tls"}, way.tls},
                   {{"mail", "cafile"}, (dir / "ca.pem").string()}});
  Frm_POP3_Conn& w = *t.window;
  ASSERT_NO_FATAL_FAILURE(t.Run_The_Day_Into_A_Refusal());

  ASSERT_EQ(t.boxes.shown.size(), 1u);
  // The parentheses around the expected box are needed: the preprocessor would otherwise split the
  // braces at their commas into further macro arguments.
  EXPECT_EQ(t.boxes.shown[0], (RecordingBoxes::Box{std::string("Secure connection to localhost failed: ") + c.reason,
                                                   "Tolvik", BoxIcon::None}));
  EXPECT_FALSE(w.Timer2.Enabled()) << "no repeat today";
  // The fixture switched Timer1 off after loading, so finding it enabled shows that the run itself
  // armed it.
  EXPECT_TRUE(w.Timer1.Enabled()) << "the next day is armed";
  EXPECT_EQ(wire.Connections(), 1);
  EXPECT_EQ(t.socket->State(), TcpClient::sckClosed);
  const std::string& sent = wire.Client_Bytes();
  EXPECT_EQ(sent.find("USER"), std::string::npos);
  EXPECT_EQ(sent.find(Password), std::string::npos);
  // Only the start is compared, since the bytes of the TLS handshake follow these two commands.
  if (way.tls == std::string("starttls")) {
    EXPECT_TRUE(sent.starts_with("CAPA\r\nSTLS\r\n"));
  }
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "0");
}

// Three refusals times two ways give six tests, named from both parts, such as expired_Stls.
INSTANTIATE_TEST_SUITE_P(
    Cases, DovecotRefusedCertificate,
    ::testing::Combine(::testing::Values(Refused{"wrong_name", "the certificate is for another name"},
                                         Refused{"expired", "the certificate has expired"},
                                         Refused{"untrusted", "the certificate is not trusted"}),
                       ::testing::ValuesIn(Secure_Ways)),
    [](const auto& test) { return std::string(std::get<0>(test.param).server) + "_" + std::get<1>(test.param).name; });

// The CAPA reply of the plain server lists no STLS, so the session must stop there. The recorded
// bytes are compared as a whole: no STLS, no USER and not even a QUIT may follow.
TEST(DovecotSession, StarttlsAgainstAServerWithoutStlsSendsNoLogin) {
  const fs::path dir = Dovecots / "plain";
  LoopbackProxy wire(Port_In(dir / "port"));
  DovecotWindow t({{{"mail", "server"}, "localhost"},
                   {{"mail", "port"}, std::to_string(wire.Port())},
                   {{"mail", "tls"}, "starttls"}});
  Frm_POP3_Conn& w = *t.window;
  ASSERT_NO_FATAL_FAILURE(t.Run_The_Day_Into_A_Refusal());

  ASSERT_EQ(t.boxes.shown.size(), 1u);
  EXPECT_EQ(t.boxes.shown[0],
            (RecordingBoxes::Box{"The server does not offer a secure connection.", "Tolvik", BoxIcon::None}));
  EXPECT_EQ(wire.Client_Bytes(), "CAPA\r\n") << "nothing but CAPA, and no fall-back";
  EXPECT_EQ(wire.Connections(), 1);
  EXPECT_FALSE(w.Timer2.Enabled());
  EXPECT_TRUE(w.Timer1.Enabled());
}

// Pipelined and new-mail-only sessions on a plain connection and on both secure ones: the
// RETRs go out ahead of their replies and the store holds what a one-at-a-time session holds.
TEST(DovecotSession, PipelinedAndNewMailOnlySessionsStoreTheSameMessages) {
  struct Case {
    const char* name;
    const char* server;
    // Only what sets the case apart; the loop adds server, port and cafile.
    Settings settings;
    // Has to agree with the newonly setting of the same case, as the log checks depend on it.
    bool new_only;
  };
  const Case cases[] = {
      {"pipelined", "plain", {{{"mail", "pipelining"}, "1"}}, false},
      {"pipelined, new mail only", "plain", {{{"mail", "pipelining"}, "1"}, {{"mail", "newonly"}, "1"}}, true},
      {"pipelined over TLS", "secure", {{{"mail", "pipelining"}, "1"}, {{"mail", "tls"}, "on"}}, false},
      {"pipelined after STLS, new mail only",
       "secure",
       {{{"mail", "pipelining"}, "1"}, {{"mail", "tls"}, "starttls"}, {{"mail", "newonly"}, "1"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and declared before the window, so it outlives it. Ids remembered
    // from an earlier case would make the new mail count fall below 3.
    UserState state;  // nothing delivered yet: all three are new
    const fs::path dir = Server_With_Messages(c.server);
    Settings settings = c.settings;
    const auto tls = settings.find({"mail", "tls"});
    const bool secure = tls != settings.end();
    settings[{"mail", "server"}] = secure ? "localhost" : "127.0.0.1";
    // Only tls "on" uses the secure port: "starttls" begins on the plain port, as does a case
    // without tls. The value is read only when the setting was found.
    settings[{"mail", "port"}] = std::to_string(Port_In(dir / (secure && tls->second == "on" ? "tls_port" : "port")));
    if (secure) settings[{"mail", "cafile"}] = (dir / "ca.pem").string();
    DovecotWindow t(settings);
    t.Retrieve();
    EXPECT_TRUE(t.boxes.shown.empty());
    const Frm_POP3_Conn& window = *t.window;
    const std::string& log = window.Tmp_log.Text.str();
    ASSERT_EQ(window.Lbl_Mail_Count.Caption, "3") << log;
    EXPECT_NE(log.find("PIPELINING OFFERED\r\n"), std::string::npos) << "Dovecot lists it";
    // The three lines must be adjacent; a session that waited for each reply would log other lines
    // between them.
    EXPECT_NE(log.find("RETR 1 COMMAND SENT\r\nRETR 2 COMMAND SENT\r\nRETR 3 COMMAND SENT\r\n"), std::string::npos)
        << "sent ahead of their replies";
    // Comparing the two truth values checks both directions: UIDL must be sent in the
    // new-mail-only cases and must be absent from the others.
    EXPECT_EQ(log.find("UIDL COMMAND SENT") != std::string::npos, c.new_only);
    EXPECT_EQ(log.find("FOUND: 3 new mail(s) of 3\r\n") != std::string::npos, c.new_only) << "the ids parsed";
    const MailStore& store = window.mailbox;
    EXPECT_EQ(store.mail_body(1), "\r\n..starts with a dot\r\n...two dots\r\n..\r\nend\r\n");
    EXPECT_EQ(store.mail_to(2), "To: second@example.org");
    EXPECT_EQ(store.mail_body(3), "\r\n\xE9t\xE9 8-bit\r\n\r\nlast\r\n");
    EXPECT_EQ(Maildir(dir / "Maildir" / "cur").size(), Messages.size());
  }
}

// Every way of logging in, on every kind of connection: the same three messages as USER and
// PASS bring, the mechanism the one Dovecot logs, and neither the password nor the token in
// the session log.
TEST(DovecotSession, EachWayOfLoggingInRetrievesTheSameMessages) {
  const std::string token = "ya29.the-fixtures-known-token";
  struct Mechanism {
    const char* auth;
    std::string pass;
    const char* method;  // as Dovecot's log names it
    bool sasl;           // an AUTH command, not USER and PASS
    bool from_command;   // the secret printed by [mail] PASSCMD, PASS a wrong one
  };
  const Mechanism mechanisms[] = {
      {"user", Password, "PLAIN", false, false},         {"plain", Password, "PLAIN", true, false},
      {"xoauth2", token, "XOAUTH2", true, false},        {"oauthbearer", token, "OAUTHBEARER", true, false},
      {"auto", Password, "PLAIN", true, false},          {"user", Password, "PLAIN", false, true},
      {"oauthbearer", token, "OAUTHBEARER", true, true},
  };
  struct Connection {
    const char* name;
    const char* server;
    Settings settings;
  };
  const Connection connections[] = {
      {"plain", "sasl", {}},
      {"TLS", "sasl_secure", {{{"mail", "tls"}, "on"}}},
      {"STLS", "sasl_secure", {{{"mail", "tls"}, "starttls"}}},
      {"pipelined", "sasl", {{{"mail", "pipelining"}, "1"}}},
      {"new mail only after STLS", "sasl_secure", {{{"mail", "tls"}, "starttls"}, {{"mail", "newonly"}, "1"}}},
  };
  for (const Connection& connection : connections) {
    for (const Mechanism& mechanism : mechanisms) {
      SCOPED_TRACE(std::string(connection.name) + ", AUTH=" + mechanism.auth +
                   (mechanism.from_command ? ", PASSCMD" : ""));
      UserState state;  // nothing delivered yet: all three are new
      const fs::path dir = Server_With_Messages(connection.server);
      std::ofstream(dir / "tokens") << token << " " << User << "\n";
      Settings settings = connection.settings;
      const auto tls = settings.find({"mail", "tls"});
      const bool secure = tls != settings.end();
      settings[{"mail", "server"}] = secure ? "localhost" : "127.0.0.1";
      settings[{"mail", "port"}] = std::to_string(Port_In(dir / (secure && tls->second == "on" ? "tls_port" : "port")));
      if (secure) settings[{"mail", "cafile"}] = (dir / "ca.pem").string();
      settings[{"mail", "auth"}] = mechanism.auth;
      if (mechanism.from_command) settings[{"mail", "passcmd"}] = "printf '%s\\n' '" + mechanism.pass + "'";
      DovecotWindow t(settings, mechanism.from_command ? "not-the-password" : mechanism.pass);
      const size_t log_before = Read_File((dir / "dovecot.log").string()).size();
      t.Retrieve();
      EXPECT_TRUE(t.boxes.shown.empty()) << t.boxes.shown.front();
      Expect_The_Three_Messages(*t.window, dir);
      const std::string log = t.window->Tmp_log.Text.str();
      EXPECT_EQ(log.find("AUTH COMMAND SENT") != std::string::npos, mechanism.sasl) << log;
      EXPECT_EQ(log.find(mechanism.pass), std::string::npos) << log;
      // Dovecot's log process writes the login line a moment later.
      const std::string login = "Login: user=<joe>, method=" + std::string(mechanism.method);
      EXPECT_TRUE(Run_Until([&] {
        return Read_File((dir / "dovecot.log").string()).substr(log_before).find(login) != std::string::npos;
      })) << Read_File((dir / "dovecot.log").string()).substr(log_before);
    }
  }
}

// A stored sign-in: each day's first session refreshes the access token by itself, a later one
// takes it from memory, a token the server has revoked since is refreshed once, and a revoked
// refresh token ends the day with the words. No token stands in a log or in plain text in a file.
TEST(DovecotSession, ASignInRefreshesItsTokenByItself) {
  UserData key;
  UserState state;
  AuthorizationStandIn authorization;
  const fs::path dir = Server_With_Messages("sasl");
  const auto know = [&](const std::string& token) { std::ofstream(dir / "tokens") << token << " " << User << "\n"; };
  const std::string refresh = authorization.Issue_Refresh_Token();
  Settings settings = {{{"mail", "server"}, "127.0.0.1"},
                       {{"mail", "port"}, std::to_string(Port_In(dir / "port"))},
                       {{"mail", "auth"}, "auto"}};
  const OAuthSettings endpoints = authorization.Settings();
  settings[{"oauth", "auth_url"}] = endpoints.auth_url;
  settings[{"oauth", "token_url"}] = endpoints.token_url;
  settings[{"oauth", "client_id"}] = endpoints.client_id;
  settings[{"oauth", "scope"}] = endpoints.scope;
  settings[{"oauth", "refresh"}] = Protect_Pass(refresh).value_or("");
  // Counted from here: the same server logs the other tests' logins too, in whatever order they ran.
  const size_t log_start = Read_File((dir / "dovecot.log").string()).size();
  const auto logins = [&] {
    const std::string log = Read_File((dir / "dovecot.log").string());
    size_t count = 0;
    for (size_t at = log.find("method=OAUTHBEARER", log_start); at != std::string::npos;
         at = log.find("method=OAUTHBEARER", at + 1))
      if (log.rfind("Login: ", at) > log.rfind('\n', at)) ++count;
    return count;
  };

  DovecotWindow day(settings, "not-used");
  know("access-1");
  day.Retrieve();
  Expect_The_Three_Messages(*day.window, dir);
  EXPECT_EQ(authorization.refreshes, 1);
  EXPECT_TRUE(Run_Until([&] { return logins() == 1; })) << "AUTH=auto took OAUTHBEARER";

  day.Retrieve();  // the same day again: the token in memory
  EXPECT_EQ(authorization.refreshes, 1);
  EXPECT_EQ(day.window->Lbl_Mail_Count.Caption, "3");

  know("access-2");  // access-1 revoked at the mail server; the next refresh gives access-2
  day.window->Cmd_Check_Mail_Box_Click();
  ASSERT_TRUE(Run_Until(
      [&] { return day.socket->State() == TcpClient::sckClosed && day.window->Lbl_Mail_Count.Caption == "0"; }, 30000));
  EXPECT_TRUE(day.boxes.shown.empty()) << "a kept token refused is no refusal of the sign-in yet";
  day.Retrieve();
  EXPECT_EQ(authorization.refreshes, 2);
  EXPECT_EQ(day.window->Lbl_Mail_Count.Caption, "3");
  EXPECT_TRUE(day.boxes.shown.empty());

  // A later day, the refresh token revoked: no session, the words.
  authorization.Revoke_All();
  DovecotWindow later(settings, "not-used");
  later.window->Cmd_Check_Mail_Box_Click();
  ASSERT_TRUE(Run_Until([&] { return !later.boxes.shown.empty(); }, 20000));
  EXPECT_EQ(later.boxes.shown[0].text, "The server refused the sign-in: sign in again in Settings.");
  EXPECT_EQ(later.socket->State(), TcpClient::sckClosed) << "no connection without a token";

  for (const std::string& secret : {refresh, std::string("access-1"), std::string("access-2")}) {
    EXPECT_EQ(day.window->Tmp_log.Text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(Read_File(day.folder.file("tolvik.ini")).find(secret), std::string::npos) << secret;
    EXPECT_EQ(Read_File((dir / "dovecot.log").string()).find(secret), std::string::npos) << secret;
  }
}

}  // namespace
