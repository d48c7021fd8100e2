// The window's logins beside USER and PASS: SASL, a refused access token, the password command.
#include <gtest/gtest.h>

#include "pop3/sasl.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/window_fixture.h"

namespace {

const std::string Token = "ya29.a-token-of-the-test";
const std::string Mail1 = Mail("Ann <ann@example.org>", "Hello", "Line A\r\n");

struct SignInDelivery : WindowFixture {
  // Loaded with `mail` besides the defaults, up to the daily minute's first tick.
  Frm_POP3_Conn& Arm(const Settings& mail) {
    Frm_POP3_Conn& w = Load_With(mail);
    boxes.shown.clear();
    clock.Advance(10);  // 7:05:00
    w.Timer1_Timer();
    EXPECT_TRUE(w.Timer2.Enabled());
    return w;
  }
};

TEST(SignInSession, ARefusedTokenEndsTheDaysRunWithItsWords) {
  SignInDelivery d;
  Frm_POP3_Conn& w = d.Arm({{{"mail", "auth"}, "xoauth2"}, {{"mail", "pass"}, Token}});
  d.socket.Add_Session({S(Greeting), C("AUTH XOAUTH2 " + Xoauth2_Response("bob", Token) + "\r\n"),
                        S("+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=\r\n"), C("\r\n"),
                        S("-ERR [AUTH] Authentication failed.\r\n")});
  w.Timer2_Timer();
  ASSERT_EQ(d.boxes.shown.size(), 1u);
  EXPECT_EQ(d.boxes.shown[0], (RecordingBoxes::Box{"The server refused the sign-in: sign in again in Settings.",
                                                   "Tolvik", BoxIcon::None}));
  EXPECT_FALSE(w.Timer2.Enabled()) << "no repeat today: the same token would be refused";
  EXPECT_TRUE(w.Timer1.Enabled()) << "the next day is armed";
  EXPECT_EQ(d.socket.connects, 1);
  EXPECT_TRUE(d.socket.Script_Used_Up());
  EXPECT_EQ(w.Tmp_log.Text.find(Token), std::string::npos);
  EXPECT_TRUE(d.desktop.operations.empty()) << "nothing to hand to CyberLoad";
}

TEST(SignInSession, APlainLoginDeliversAsUserAndPassDo) {
  SignInDelivery d;
  Frm_POP3_Conn& w = d.Arm({{{"mail", "auth"}, "plain"}});
  d.socket.Add_Session(Script{S(Greeting), C("AUTH PLAIN " + Plain_Response("bob", "s3cret") + "\r\n"),
                              S("+OK Logged in.\r\n"), C("STAT\r\n"), S(Status_Reply(1)), C("LIST\r\n")} +
                       List({Mail1}) + Retrieve({Mail1}) + Quit());
  w.Timer2_Timer();
  EXPECT_TRUE(d.socket.Script_Used_Up());
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
  EXPECT_FALSE(d.desktop.operations.empty()) << "handed to CyberLoad";
  EXPECT_TRUE(d.boxes.shown.empty());
}

TEST(SignInSession, APasswordCommandGivesThePasswordOrTheTokenOfEachSession) {
  struct Case {
    const char* name;
    Settings mail;
    Script login;  // up to the positive reply that ends the login
  };
  const Case cases[] = {
      {"in place of PASS",
       {{{"mail", "passcmd"}, "printf 'from-the-command\\n'"}},
       {S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS from-the-command\r\n"), S("+OK Logged in.\r\n")}},
      {"a token for XOAUTH2",
       {{{"mail", "passcmd"}, "printf '%s\\n' " + Token}, {{"mail", "auth"}, "xoauth2"}},
       {S(Greeting), C("AUTH XOAUTH2 " + Xoauth2_Response("bob", Token) + "\r\n"), S("+OK Logged in.\r\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInDelivery d;
    Frm_POP3_Conn& w = d.Arm(c.mail);
    d.socket.Add_Session(c.login + Script{C("STAT\r\n"), S(Status_Reply(1)), C("LIST\r\n")} + List({Mail1}) +
                         Retrieve({Mail1}) + Quit());
    w.Timer2_Timer();
    EXPECT_TRUE(d.socket.Script_Used_Up());
    EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
    EXPECT_TRUE(d.boxes.shown.empty());
    EXPECT_EQ(w.Tmp_log.Text.find("from-the-command"), std::string::npos);
    EXPECT_EQ(w.Tmp_log.Text.find(Token), std::string::npos);
  }
}

TEST(SignInSession, AFailedPasswordCommandEndsTheDaysRunWithItsWords) {
  SignInDelivery d;
  Frm_POP3_Conn& w = d.Arm({{{"mail", "passcmd"}, "sh -c 'echo \"gpg: decryption failed\" >&2; exit 1'"}});
  w.Timer2_Timer();
  ASSERT_EQ(d.boxes.shown.size(), 1u);
  EXPECT_EQ(d.boxes.shown[0].text, "The password command failed (exit 1): gpg: decryption failed");
  EXPECT_EQ(d.socket.connects, 0) << "no session without a password";
  EXPECT_FALSE(w.Timer2.Enabled()) << "no repeat today";
  EXPECT_TRUE(w.Timer1.Enabled());
  EXPECT_TRUE(d.desktop.operations.empty());
}

}  // namespace
