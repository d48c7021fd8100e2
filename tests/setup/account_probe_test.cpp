// The setup's Test against private Dovecots (a plain one, a secure one with the test authority's
// certificate for localhost and 127.0.0.1) and against servers that are not there or never
// answer: the one box it shows for each, and the dialog driven as a person would.
#include "setup/account_probe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "oauth/sign_in_text.h"
#include "settings/ini.h"
#include "settings/protect.h"
#include "setup/form1.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/event_loop.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/silent_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_data.h"

namespace {

namespace fs = std::filesystem;

// Each private server has a subfolder here: plain, secure and sasl. The tests read port files and
// logs from it and start no Dovecot themselves, so the servers must be running beforehand.
const fs::path Dovecots = TOLVIK_DOVECOT_DIR;
const std::string User = "probe-ann";
const std::string Password = "pr0be-word";

std::string Port_In(const fs::path& file) {
  // Trailing line ends have to go because the port is put into settings lines and expected texts.
  std::string port = Read_File(file.string());
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  return port;
}

// The plain server's mailbox: two messages, which a Test must leave where they are.
void Fill_Mailbox(const fs::path& dir) {
  const fs::path cur = dir / "Maildir" / "cur";
  // In a Maildir file name, flags follow the :2, mark, so these two messages have none.
  for (const char* name : {"1000000001.a:2,", "1000000002.b:2,"}) {
    Write_File((cur / name).string(), "From: ann@example.org\nSubject: Hello\n\nOne line\n");
    fs::permissions(cur / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
}

// A loopback port nothing listens on (a moment ago a server did, so no one else took it).
std::string Closed_Port() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  const quint16 port = server.serverPort();
  server.close();
  return std::to_string(port);
}

// Holds one AccountProbe together with what it reports. The callback stores through this, so the
// object must stay where it was built, and report and reports are declared before probe so that
// they still exist while probe is being destroyed.
struct Probe {
  std::optional<TestReport> report;
  // Counted apart because report keeps only the latest one and would hide a second.
  int reports = 0;
  AccountProbe probe;
  explicit Probe(int limit_seconds = Form1::Test_Limit_Seconds)
      : probe(
            [this](const TestReport& r) {
              report = r;
              ++reports;
            },
            limit_seconds) {}

  // Runs a Test to its report (bench/account_probe_bench.sh times it).
  void Run(const Pop3Account& account, Security security, const std::string& ca_file = "",
           std::unique_ptr<LoginSecret> secret = nullptr) {
    // The wait ends as soon as report has a value, so a Probe that has already reported needs its
    // report reset before another Run. A cancelled Start leaves it empty, and Run may follow
    // directly.
    probe.Start(account, security, ca_file, std::move(secret));
    EXPECT_TRUE(Run_Until([this] { return report.has_value(); }, 45000)) << "no report";
  }
};

class AccountTest : public testing::Test {
 protected:
  // Runs for AccountTest and again for DialogTest, which inherits it. The message files have fixed
  // names, so the second run writes the same two and the count stays at 2 messages.
  static void SetUpTestSuite() { Fill_Mailbox(Dovecots / "plain"); }

  const std::string plain_port = Port_In(Dovecots / "plain" / "port");
  const std::string starttls_port = Port_In(Dovecots / "secure" / "port");
  const std::string tls_port = Port_In(Dovecots / "secure" / "tls_port");
  const std::string ca_file = (Dovecots / "secure" / "ca.pem").string();
};

TEST_F(AccountTest, EachServerGetsOneBoxSayingWhatItFoundOrWhatToChange) {
  SilentServer silent;
  const std::string closed = Closed_Port();
  struct Case {
    const char* name;
    std::string server, port, user, pass;
    Security security;
    std::string expected;
    bool signed_in;
    // The limit turns up in the expected text: 3 gives "within 3 seconds", 2 gives "within 2
    // seconds". A row that sets trusted must spell out the limit too, since the fields are filled
    // in order.
    int limit = Form1::Test_Limit_Seconds;
    bool trusted = true;  // the test authority is given as the CA file
  };
  const Case cases[] = {
      {"plain", "127.0.0.1", plain_port, User, Password, Security::None,
       "Signed in to 127.0.0.1: 2 messages, without encryption.", true},
      {"STARTTLS", "localhost", starttls_port, User, Password, Security::Starttls,
       "Signed in to localhost: 0 messages, over TLS (STARTTLS).", true},
      {"TLS", "localhost", tls_port, User, Password, Security::Tls, "Signed in to localhost: 0 messages, over TLS.",
       true},
      {"wrong password", "127.0.0.1", plain_port, User, "not-it", Security::None,
       "The server refused the user name or password. Many providers need an app password for POP3. The server "
       "said: -ERR [AUTH] Authentication failed.",
       false},
      {"wrong port", "127.0.0.1", closed, User, Password, Security::None,
       "No POP3 server answers at 127.0.0.1, port " + closed + ": check the server name and the port.", false},
      {"TLS against a plain server", "127.0.0.1", plain_port, User, Password, Security::Tls,
       "127.0.0.1 does not speak TLS on port " + plain_port + ": choose STARTTLS or port 995.", false},
      {"STARTTLS against a plain server", "127.0.0.1", plain_port, User, Password, Security::Starttls,
       "127.0.0.1 does not offer STARTTLS on port " + plain_port + ": choose TLS and port 995.", false},
      {"plain against the TLS port", "localhost", tls_port, User, Password, Security::None,
       "No POP3 greeting from localhost, port " + tls_port + " within 3 seconds: is it a TLS port? Choose TLS.", false,
       3},
      {"a server that never answers", "127.0.0.1", silent.Port(), User, Password, Security::None,
       "No POP3 greeting from 127.0.0.1, port " + silent.Port() + " within 2 seconds: is it a TLS port? Choose TLS.",
       false, 2},
      {"TLS with the authority not trusted", "localhost", tls_port, User, Password, Security::Tls,
       "The secure connection to localhost failed: the certificate is not trusted. Nothing was sent.", false,
       Form1::Test_Limit_Seconds, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p(c.limit);
    // Without the CA file the test authority is unknown to the client, which is what the last row
    // needs; its port and account are those of the TLS row that succeeds.
    p.Run({c.server, c.port, c.user, c.pass, Tls_Mode(c.security)}, c.security, c.trusted ? ca_file : "");
    ASSERT_TRUE(p.report);
    EXPECT_EQ(p.report->text, c.expected);
    EXPECT_EQ(p.report->signed_in, c.signed_in);
    // Gives a late second report time to arrive before the count is checked.
    Settle(50);
    EXPECT_EQ(p.reports, 1) << "one box";
    EXPECT_FALSE(p.probe.Running());
  }
  // Reads the plain server's log after all rows have run, where the word expunge would mark a
  // message taken out of the mailbox.
  EXPECT_EQ(Read_File((Dovecots / "plain" / "dovecot.log").string()).find("expunge"), std::string::npos);
}

TEST_F(AccountTest, ACancelledTestSaysNothingAndAnotherCanFollow) {
  SilentServer silent;
  Probe p;
  p.probe.Start({"127.0.0.1", silent.Port(), User, Password, TlsMode::Off}, Security::None, "");
  // Waits for the connection to reach the server, so that Cancel meets a Test that is truly under
  // way.
  ASSERT_TRUE(Run_Until([&] { return !silent.taken.empty(); }));
  EXPECT_TRUE(p.probe.Running());
  p.probe.Cancel();
  EXPECT_FALSE(p.probe.Running());
  // The server's end learns of the close only through the event loop, hence the wait.
  EXPECT_TRUE(Run_Until([&] { return silent.taken.front()->state() == QAbstractSocket::UnconnectedState; }))
      << "the connection is closed";
  Settle(100);
  EXPECT_EQ(p.reports, 0);

  // The same probe starts again, which shows that Cancel left nothing behind that blocks a new
  // Test, and the count of 1 shows that the cancelled one still has not reported.
  p.Run({"127.0.0.1", plain_port, User, Password, TlsMode::Off}, Security::None);
  EXPECT_EQ(p.reports, 1);
  EXPECT_TRUE(p.report->signed_in) << p.report->text;
}

// A Test of a stored sign-in waits for the token server within its limit; cancelled, it says
// nothing, and the refresh under way is dropped with it.
TEST_F(AccountTest, ATokenServerThatNeverAnswersIsToldWithinTheTestsLimit) {
  SilentServer token_server;
  // Start takes ownership of the secret, so each Test needs a new one.
  const auto signed_in = [&] {
    auto secret = std::make_unique<LoginSecret>();
    // The token address leads to the silent server, so the refresh hangs, while the POP3 server
    // named below is a working one and cannot be the cause.
    secret->Set("", "", {"", "http://127.0.0.1:" + token_server.Port() + "/token", "client", "", "mail", "r-1", ""},
                "");
    secret->Set_Method(AuthMethod::Auto);
    return secret;
  };
  Probe p(2);
  p.probe.Start({"127.0.0.1", plain_port, User, "", TlsMode::Off}, Security::None, "", signed_in());
  ASSERT_TRUE(Run_Until([&] { return !token_server.taken.empty(); }));
  p.probe.Cancel();
  Settle(100);
  EXPECT_EQ(p.reports, 0);

  // Uses the probe whose first Test was cancelled: had the dropped refresh still reported, the
  // count below would go beyond 1.
  p.Run({"127.0.0.1", plain_port, User, "", TlsMode::Off}, Security::None, "", signed_in());
  ASSERT_TRUE(p.report);
  EXPECT_EQ(p.report->text, "The sign-in server did not answer within 2 seconds: try the Test again later.");
  Settle(100);
  EXPECT_EQ(p.reports, 1);
}

// The dialog, typed into as a person would: a stored password is used when none is typed, the
// dialog answers while the Test runs, and a second press cancels it.
class DialogTest : public AccountTest {
 protected:
  // Puts the key that protects the stored password in a place of the test's own, so a PASS written
  // by the test can be opened by the form.
  UserData user;
  TempFolder folder;
  const std::string ini = folder.file("tolvik.ini");
  // Takes the place of real message boxes, so no box waits for a click; it outlives the form,
  // which is a local of each test.
  RecordingBoxes boxes;

  static void Retype(QLineEdit* box, const std::string& text) {
    // Ctrl+A selects the old text, so the first typed key replaces it; an empty text would leave
    // the box as it was.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::fromStdString(text));
  }
};

TEST_F(DialogTest, TestUsesTheStoredPasswordAndSaysWhatItFound) {
  // Written before the form is built, which takes the whole account from it: nothing is typed for
  // the first Test.
  Write_File(ini, "[mail]\r\nSERVER=127.0.0.1\r\nPORT=" + plain_port + "\r\nUSER=" + User +
                      "\r\nPASS=" + *Protect_Pass(Password) + "\r\nTLS=off\r\n");
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_T, Qt::AltModifier);  // the button's click follows its mnemonic
  // The label may hold an ampersand that marks the mnemonic, so it is removed before comparing.
  EXPECT_TRUE(Run_Until([&] { return form.Command3->text().remove('&') == "Cancel"; }));
  ASSERT_TRUE(Run_Until([&] { return !boxes.shown.empty(); }, 40000));
  EXPECT_EQ(boxes.shown, (std::vector<RecordingBoxes::Box>{{"Signed in to 127.0.0.1: 2 messages, without encryption.",
                                                            "Info..", BoxIcon::Information}}));
  EXPECT_EQ(form.Command3->text().remove('&').toStdString(), "Test");
  EXPECT_TRUE(form.isVisible()) << "a Test saves nothing and closes nothing";

  // The next wait ends on any box, so the old one has to go first.
  boxes.shown.clear();
  // The file still holds the right password, so a refusal proves that the typed one goes first.
  Retype(form.Text4, "not-it");
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  ASSERT_TRUE(Run_Until([&] { return !boxes.shown.empty(); }, 40000));
  EXPECT_EQ(boxes.shown.front().title, "Sorry...");
  EXPECT_EQ(boxes.shown.front().icon, BoxIcon::Critical);
  // Only the start is compared, as the text goes on to quote the server's reply.
  EXPECT_TRUE(boxes.shown.front().text.starts_with("The server refused the user name or password."))
      << boxes.shown.front().text;
}

TEST_F(DialogTest, TestLogsInAsTheDailySessionWouldByTheFilesAuth) {
  struct Case {
    const char* auth;
    RecordingBoxes::Box box;
  };
  const Case cases[] = {
      {"plain", {"Signed in to 127.0.0.1: 2 messages, without encryption.", "Info..", BoxIcon::Information}},
      {"auto", {"Signed in to 127.0.0.1: 2 messages, without encryption.", "Info..", BoxIcon::Information}},
      {"kerberos",
       {"Unknown value \"kerberos\" of AUTH in the [mail] section of tolvik.ini: AUTH takes user, plain, xoauth2, "
        "oauthbearer or auto.",
        "Sorry...", BoxIcon::Critical}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    boxes.shown.clear();
    // There is no PASS line, so the password has to be typed; the file and the form are made anew
    // for each value of AUTH.
    Write_File(ini, "[mail]\r\nSERVER=127.0.0.1\r\nPORT=" + plain_port + "\r\nUSER=" + User +
                        "\r\nTLS=off\r\nAUTH=" + c.auth + "\r\n");
    Form1 form(boxes, ini);
    form.show();
    Retype(form.Text4, Password);
    QTest::mouseClick(form.Command3, Qt::LeftButton);
    ASSERT_TRUE(Run_Until([&] { return !boxes.shown.empty(); }, 40000));
    EXPECT_EQ(boxes.shown, std::vector<RecordingBoxes::Box>{c.box});
  }
}

// A stored OAuth 2.0 sign-in and a password command: the Test gets its secret as the daily
// session does, from the token server or the command, and says what came of it.
TEST_F(DialogTest, TestSignsInWithTheStoredSignInOrThePasswordCommand) {
  const fs::path sasl = Dovecots / "sasl";
  // The temporary stream closes at the end of the statement, so the entry is written out before a
  // server needs it.
  std::ofstream(sasl / "tokens") << "access-1 " << User << "\n";  // the stand-in's first access token
  struct Case {
    const char* name;
    std::string settings;
    bool revoked;
    RecordingBoxes::Box box;
    const char* login;  // the method of Dovecot's login line
  };
  const Case cases[] = {
      {"a stored sign-in",
       "AUTH=auto\r\n",
       false,
       {"Signed in to 127.0.0.1: 0 messages, without encryption.", "Info..", BoxIcon::Information},
       "OAUTHBEARER"},
      {"a revoked sign-in", "AUTH=auto\r\n", true, {Sign_In_Refused_Text, "Sorry...", BoxIcon::Critical}, nullptr},
      {"a password command",
       "PASSCMD=printf '%s\\n' " + Password + "\r\n",
       false,
       {"Signed in to 127.0.0.1: 0 messages, without encryption.", "Info..", BoxIcon::Information},
       "PLAIN"},
      {"a failing password command",
       "PASSCMD=false\r\n",
       false,
       {"The password command failed (exit 1).", "Sorry...", BoxIcon::Critical},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthorizationStandIn authorization;
    const std::string refresh = authorization.Issue_Refresh_Token();
    // Revoked only after it was issued, so the file holds a well-formed token that the server no
    // longer takes.
    if (c.revoked) authorization.Revoke_All();
    const OAuthSettings endpoints = authorization.Settings();
    Write_File(ini, "[mail]\r\nSERVER=127.0.0.1\r\nPORT=" + Port_In(sasl / "port") + "\r\nUSER=" + User +
                        "\r\nTLS=off\r\n" + c.settings);
    if (c.settings.starts_with("AUTH")) {
      // Follows Write_File, which puts down the whole file and would wipe the sign-in.
      ASSERT_TRUE(Write_Sign_In(endpoints, refresh, ini));
    }
    // Marks the end of the log before the press, so that a login line of an earlier case or test
    // cannot satisfy the search.
    const size_t log_before = Read_File((sasl / "dovecot.log").string()).size();
    boxes.shown.clear();
    Form1 form(boxes, ini);
    form.show();
    QTest::mouseClick(form.Command3, Qt::LeftButton);
    ASSERT_TRUE(Run_Until([&] { return !boxes.shown.empty(); }, 40000));
    EXPECT_EQ(boxes.shown, std::vector<RecordingBoxes::Box>{c.box});
    if (!c.login) continue;
    // Dovecot's log process writes the login line a moment later.
    const std::string login = "Login: user=<" + User + ">, method=" + c.login;
    EXPECT_TRUE(Run_Until([&] {
      return Read_File((sasl / "dovecot.log").string()).substr(log_before).find(login) != std::string::npos;
    })) << Read_File((sasl / "dovecot.log").string()).substr(log_before);
  }
}

TEST_F(DialogTest, TheDialogAnswersWhileATestRunsAndASecondPressCancelsIt) {
  SilentServer silent;
  // No file has been written at ini, so each entry of the account is typed.
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  Retype(form.Text1, "127.0.0.1");
  Retype(form.Text3, User);
  Retype(form.Text4, Password);
  form.Combo1->setCurrentIndex(2);  // None
  Retype(form.Text2, silent.Port());
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  ASSERT_TRUE(Run_Until([&] { return !silent.taken.empty(); }));

  Retype(form.Text6, "45");
  EXPECT_EQ(form.Text6->text().toStdString(), "45") << "typing goes on while the Test waits";
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  EXPECT_EQ(form.Command3->text().remove('&').toStdString(), "Test");
  Settle(100);
  EXPECT_TRUE(boxes.shown.empty()) << "a cancelled Test says nothing";

  // A Test under way ends with the dialog.
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  // The cancelled connection stays in taken, so the new Test is the second entry and back() finds
  // it.
  ASSERT_TRUE(Run_Until([&] { return silent.taken.size() == 2; }));
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(Run_Until([&] { return silent.taken.back()->state() == QAbstractSocket::UnconnectedState; }))
      << "the connection is closed";
  Settle(100);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DialogTest, AnAccountWithoutItsEntriesIsNotTested) {
  Form1 form(boxes, ini);
  form.show();
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  // The box is expected as soon as the click returns, since a missing entry stops the Test before
  // it starts.
  EXPECT_EQ(boxes.shown,
            (std::vector<RecordingBoxes::Box>{{"A server must be specified.", "Sorry...", BoxIcon::Critical}}));
  EXPECT_EQ(form.Command3->text().remove('&').toStdString(), "Test");
}

}  // namespace
