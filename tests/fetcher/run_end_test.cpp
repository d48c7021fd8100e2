// What each delivery run reports at its end, from the run itself on virtual time.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/pop3_scripts.h"
#include "tests/support/window_fixture.h"

namespace {

struct ReportedRun : WindowFixture {
  Frm_POP3_Conn& w = Load();
  std::vector<RunReport> reports;

  ReportedRun() {
    boxes.shown.clear();
    w.Set_Run_Observer([this](const RunReport& report) { reports.push_back(report); });
    clock.Advance(10);  // 7:05:00
    w.Timer1_Timer();
  }
  const RunReport& Run() {
    w.Timer2_Timer();
    EXPECT_EQ(reports.size(), 1u);
    return reports.back();
  }
};

// Senders are numbered from 1, as POP3 numbers messages: Mails(3) gives s1, s2 and s3, and a count
// of 0 gives an empty mailbox.
std::vector<std::string> Mails(int count) {
  std::vector<std::string> mails;
  for (int k = 1; k <= count; ++k) mails.push_back(Mail("s" + std::to_string(k) + "@example.org", "Note", "Body\r\n"));
  return mails;
}

TEST(RunEnd, ADeliveryReportsItsCountItsFilesAndItsLog) {
  ReportedRun r;
  r.socket.Add_Session(Whole_Session(Mails(3)));
  const RunReport& report = r.Run();
  EXPECT_EQ(report.server, "pop.example.org");
  EXPECT_EQ(report.count, "3");
  EXPECT_EQ(report.files_written, 3);
  EXPECT_TRUE(report.handed_off);
  EXPECT_EQ(report.hand_off_error, "");
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.ended.minute, 6) << "about 80 s after 7:05:00";
  EXPECT_EQ(report.session_log, r.w.Tmp_log.Text);
  EXPECT_NE(report.session_log.find("RETR 3"), std::string::npos);
  EXPECT_EQ(report.session_log.find("s3cret"), std::string::npos) << "never the password";
}

TEST(RunEnd, ARefusedLoginIsToldWithTheServersWords) {
  ReportedRun r;
  r.socket.Add_Session({S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
                        S("-ERR [AUTH] Authentication failed.\r\n")});
  const RunReport& report = r.Run();
  EXPECT_TRUE(report.login_refused);
  EXPECT_EQ(report.error, "the server refused the login: -ERR [AUTH] Authentication failed.");
  EXPECT_FALSE(report.handed_off);
  EXPECT_EQ(report.session_log.find("s3cret"), std::string::npos);
}

TEST(RunEnd, NoServerAndNoMailAreToldApart) {
  ReportedRun down;  // no session scripted: the connection is refused
  EXPECT_EQ(down.Run().error,
            "No server answers at pop.example.org, port 110 (connection refused): check the server and the port in "
            "Settings.");

  ReportedRun empty;
  empty.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
  const RunReport& report = empty.Run();
  EXPECT_EQ(report.error, "");
  EXPECT_FALSE(report.handed_off);
  EXPECT_EQ(Notification_Text(report), "No new mail");
}

TEST(RunEnd, AFailedSessionIsToldInWordsNeverAsNoNewMail) {
  const std::string no_greeting =
      "No POP3 greeting from pop.example.org, port 110: is it a TLS port? Choose TLS in Settings.";
  struct Case {
    const char* name;
    std::optional<Script> session;  // none: the connection is refused
    std::string words;
  };
  const Case cases[] = {
      {"no server", std::nullopt,
       "No server answers at pop.example.org, port 110 (connection refused): check the server and the port in "
       "Settings."},
      {"a TLS port: connected, never greeted", Script{}, no_greeting},
      {"SMTP", Script{S("220 mail.example.org ESMTP\r\n"), C("USER bob\r\n"), S("502 5.5.2 Error\r\n")}, no_greeting},
      {"closed after the greeting", Script{S(Greeting), C("USER bob\r\n"), X()},
       "pop.example.org, port 110 closed the connection before the session was over."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedRun r;
    if (c.session) r.socket.Add_Session(*c.session);
    const RunReport& report = r.Run();
    EXPECT_EQ(report.error, c.words);
    EXPECT_FALSE(report.handed_off);
    EXPECT_EQ(Notification_Text(report), c.words) << "the tray says the same, not \"No new mail\"";
    EXPECT_EQ(Result_Text(report), c.words) << "and the history";
  }
}

TEST(RunEnd, AHandOffWhoseKeysWereLeftOutIsNoSuccess) {
  for (const bool new_only : {false, true}) {
    SCOPED_TRACE(new_only ? "new mail only" : "the whole mailbox");
    ReportedRun r;
    r.w.new_only = new_only;
    const std::vector<std::string> mails = Mails(2);
    r.socket.Add_Session(new_only ? New_Mail_Session({"a", "b"}, {{1, mails[0]}, {2, mails[1]}})
                                  : Whole_Session(mails));
    r.desktop.program_focused = [] { return false; };
    const RunReport& report = r.Run();
    EXPECT_TRUE(report.handed_off);
    EXPECT_EQ(report.files_written, 2);
    // Not recorded as delivered, so the same messages come again.
    EXPECT_EQ(report.hand_off_error,
              std::string("the keys did not reach CyberLoad: its window did not have the focus") +
                  (new_only ? "; the messages come again next time" : ""));
    EXPECT_EQ(Notification_Text(report), report.hand_off_error);
  }
}

TEST(RunEnd, TheRequestToCloseCyberLoadIsInTheReport) {
  ReportedRun r;
  r.socket.Add_Session(Whole_Session(Mails(5)));
  r.desktop.program_running = true;  // Alt+F4 did not close it
  const RunReport& report = r.Run();
  EXPECT_TRUE(report.session_log.ends_with("CyberLoad asked to close its window\r\n")) << report.session_log;
  EXPECT_EQ(report.hand_off_error, "");
}

TEST(RunEnd, AMessageThatReadsLikeTheHandOffsLogLinesFakesNoHandOffError) {
  ReportedRun r;
  r.socket.Add_Session(Whole_Session({Mail("x@example.org", "Note",
                                           "keys not sent, the focus is not on CyberLoad: {tab}\r\n"
                                           "CyberLoad could not be started: /opt/cl/CyberLoad.exe\r\n")}));
  const RunReport& report = r.Run();
  EXPECT_TRUE(report.handed_off);
  EXPECT_NE(report.session_log.find("\nkeys not sent, the focus"), std::string::npos) << "the mail is in the log";
  EXPECT_EQ(report.hand_off_error, "");
  EXPECT_EQ(report.error, "");
}

TEST(RunEnd, AFileThatCouldNotBeWrittenIsNotCounted) {
  ReportedRun r;
  r.socket.Add_Session(Whole_Session(Mails(2)));
  std::filesystem::create_directory(r.Message_File(2));  // a folder where email2.txt would go
  const RunReport& report = r.Run();
  EXPECT_EQ(report.count, "2");
  EXPECT_EQ(report.files_written, 1);
  EXPECT_EQ(report.error, "") << "the box of the file is not a session failure";
}

// A failure that the next try would meet again is told once, and the day ends: no retry every
// 15 s until midnight.
TEST(RunEnd, AFailureNoRetryCanMendEndsTheDayAfterOneTry) {
  struct Case {
    const char* name;
    std::string port;
    Script script;
    std::vector<std::string> boxes;
    const char* error;
  };
  const Case cases[] = {
      {"a port that is no number",
       "pop",
       {},
       {"Invalid port: pop"},
       "the server could not be reached: Invalid port: pop"},
      {"a greeting longer than any reply",
       "110",
       {S(std::string(Pop3Session::One_Line_Reply_Limit + 1, 'x'))},
       {},
       "pop.example.org, port 110 sent a reply too long to take."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedRun r;
    r.w.txt_pop_port.Text = c.port;
    r.socket.Add_Session(c.script);
    const RunReport& report = r.Run();
    EXPECT_EQ(report.error, c.error);
    std::vector<std::string> shown;
    for (const RecordingBoxes::Box& box : r.boxes.shown) shown.push_back(box.text);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_FALSE(r.w.Timer2.Enabled()) << "no next try today";
    EXPECT_TRUE(r.w.Timer1.Enabled()) << "the next day is armed";
  }
}

}  // namespace
