// The session engine and the delivery run on the real TCP client, against a loopback server
// that breaks off a two-message session at every byte of its output, or falls silent at each
// step. After every fault: no crash, no pile of boxes, a sound state, and a good next session.
// The same session over TLS (from the first byte, and after STLS) cut after a sample of the
// bytes on the wire, through the handshake and the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/faulty_pop3_server.h"
#include "fetcher/frm_pop3_conn.h"
#include "tests/support/loopback_clock.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

using Fault = FaultyPop3Server::Fault;
using Security = FaultyPop3Server::Security;

// A message as the store keeps it; its text on the wire is built from these pieces.
struct Stored {
  std::string from, to, subject, body;
  std::string Text() const {
    return "Return-Path: <x@example.org>\r\n" + from + "\r\n" + to + "\r\n" + subject + "\r\n" + body;
  }
};

const Stored Mails[] = {
    {"From: Ann <ann@example.org>", "To: bob@example.org", "Subject: Lunch",
     "\r\nNoon at the usual place?\r\n..a line the server stuffed\r\n"},
    {"FROM: J\xf6rg <j@example.org>", "to: bob@example.org", "Subject: R\xe9sum\xe9",
     "\r\nline one\r\n\r\na lone \r and \n stay\r\n.\r \r\n"},
};

const std::vector<std::string> Commands = {"USER bob\r\n", "PASS s3cret\r\n", "STAT\r\n", "LIST\r\n",
                                           "RETR 1\r\n",   "RETR 2\r\n",      "QUIT\r\n"};

std::vector<std::string> Replies() {
  const std::vector<std::string> texts = {Mails[0].Text(), Mails[1].Text()};
  return {"+OK POP3 ready\n(a bare LF ends no line)\r\n",
          "+OK\r\n",
          "+OK Logged in.\r\n",
          Status_Reply(2),
          List_Reply(texts),
          Retr_Reply(texts[0]),
          Retr_Reply(texts[1]),
          "+OK Logging out.\r\n"};
}

// Where a cut at byte k of the server's output falls: `complete` replies whole, then `partial`
// bytes of the next.
struct Cut {
  size_t complete = 0;
  size_t partial = 0;
};

Cut Cut_At(size_t k) {
  Cut cut;
  size_t start = 0;
  for (const std::string& reply : Replies()) {
    if (k < start + reply.size()) break;
    start += reply.size();
    ++cut.complete;
  }
  cut.partial = k - start;
  return cut;
}

size_t Reply_Start(size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start += Replies()[i].size();
  return start;
}

size_t Session_Length() { return Reply_Start(Replies().size()); }

// What the client sends and the server answers: with STLS, CAPA and STLS come first.
const std::string Stls_Capa = "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nSTLS\r\nUSER\r\n.\r\n";
std::vector<std::string> Commands_Of(Security security) {
  std::vector<std::string> commands = Commands;
  if (security == Security::Stls) commands.insert(commands.begin(), {"CAPA\r\n", "STLS\r\n"});
  return commands;
}
std::vector<std::string> Replies_Of(Security security) {
  std::vector<std::string> replies = Replies();
  if (security == Security::Stls)
    replies.insert(replies.begin() + 1, {Stls_Capa, "+OK Begin TLS negotiation now.\r\n"});
  return replies;
}

// The fetcher window on the real TCP client, the test clock and the faulty server.
// A secure server is reached through a proxy that can cut the connection after k bytes of the
// wire, handshake included, and that keeps what the client sent.
struct LoopbackWindow {
  explicit LoopbackWindow(Security mode = Security::Plain)
      : security(mode),
        commands(Commands_Of(mode)),
        server(commands, Replies_Of(mode), mode,
               mode == Security::Plain ? QSslConfiguration() : Test_Server_Configuration("good")) {
    const std::filesystem::path cyberload = folder.path() / "cyberload";
    std::filesystem::create_directories(cyberload / "local_files" / "user_files");
    const std::string settings = folder.file("tolvik.ini");
    Settings values = {{{"mail", "server"}, "127.0.0.1"},
                       {{"mail", "port"}, std::to_string(server.Port())},
                       {{"mail", "user"}, "bob"},
                       {{"mail", "pass"}, "s3cret"},
                       {{"cl", "loc"}, cyberload.string() + "/"}};
    if (security != Security::Plain) {
      wire = std::make_unique<LoopbackProxy>(server.Port());
      values[{"mail", "port"}] = std::to_string(wire->Port());
      values[{"mail", "tls"}] = security == Security::Implicit ? "on" : "starttls";
      values[{"mail", "cafile"}] = Test_Authority();
    }
    Write_Settings(settings, values);
    window = std::make_unique<Frm_POP3_Conn>(Frm_POP3_Conn::Services{clock, boxes, *socket, desktop, settings});
    window->Form_Load();
    window->Timer1.Set_Enabled(false);  // no daily trigger on the test clock
    boxes.shown.clear();
  }

  std::string Message_File(int k) const {
    return w().Text4.Text + "local_files/user_files/email" + std::to_string(k) + ".txt";
  }

  // Over once the socket is neither connecting nor connected and the window has taken it in.
  bool Session_Over() const {
    const int state = socket->State();
    return state != TcpClient::sckConnecting && state != TcpClient::sckConnected && w().Cmd_Check_Mail_Box.Enabled;
  }

  // At most one box, and only a socket's own description: never one of the engine's replies
  // to a refusal, which no cut can produce.
  void Expect_No_Box_Pile_Up() const {
    EXPECT_LE(boxes.shown.size(), 1u);
    for (const RecordingBoxes::Box& box : boxes.shown) {
      EXPECT_FALSE(box.text.empty());
      EXPECT_EQ(box.text.find("Error occured"), std::string::npos) << box;
      EXPECT_EQ(box.text.find("Invalid port"), std::string::npos) << box;
      EXPECT_EQ(box.title, Frm_POP3_Conn::Program_Title);
    }
  }

  // What the engine holds after the server's output was cut at byte k: the state of the last
  // complete reply, exactly the bytes of the reply it was cut in, and nothing written that only
  // a whole session writes.
  void Expect_State_After(size_t k, Fault fault, const std::string& caption_before) const {
    static const int16_t cid_after[] = {0, 1, 2, 3, 4, 4, 4, 5, 5};
    static const int16_t index_after[] = {0, 0, 0, 0, 0, 1, 2, 2, 2};
    const Cut cut = Cut_At(k);
    const Frm_POP3_Conn& win = w();
    EXPECT_EQ(static_cast<int16_t>(win.session.cid), cid_after[cut.complete]);
    if (cut.complete >= 4) {
      EXPECT_EQ(win.session.mail_index, index_after[cut.complete]);
    }
    const bool awaiting_quit_reply = cut.complete >= 7;  // its data is not read
    EXPECT_EQ(win.session.ibuffer, awaiting_quit_reply ? "" : Replies()[cut.complete].substr(0, cut.partial));
    if (cut.complete >= 1) {
      EXPECT_EQ(win.session.obuffer, Commands[std::min<size_t>(cut.complete, 7) - 1]);
    }
    EXPECT_EQ(win.Lbl_Mail_Count.Caption, cut.complete >= 7 ? "2" : caption_before);

    // A remote close leaves the socket closing until Close; data in state 5 closes it.
    const bool closed_by_engine = cut.complete == 8 || (cut.complete == 7 && cut.partial > 0);
    const int state = fault == Fault::Silence ? TcpClient::sckConnected
                      : closed_by_engine      ? TcpClient::sckClosed
                                              : TcpClient::sckClosing;
    EXPECT_EQ(socket->State(), state);
    EXPECT_EQ(win.Cmd_Check_Mail_Box.Enabled, fault != Fault::Silence);

    // One command per complete reply, each only after it; a closed server hears no more.
    size_t heard = std::min<size_t>(cut.complete, 7);
    if (fault == Fault::Close && cut.partial == 0 && heard > 0 && cut.complete < 8) --heard;
    EXPECT_EQ(server.Received(), std::vector<std::string>(Commands.begin(), Commands.begin() + long(heard)));
  }

  // A start against a healthy server gives a whole fresh session; with `by_run`, a delivery run
  // starts it and reads its count, as every day's run does.
  void Expect_Next_Session_Succeeds(bool by_run = false) {
    w().Lbl_Mail_Count.Caption = "0";  // so that only this session can write the count
    boxes.shown.clear();
    const int connections = server.Connections();
    if (by_run) {
      w().show();  // as the daily trigger leaves it; Timer2 stays off, as the test ticks it
      w().Timer2_Timer();
      // On a loaded machine the session may end only after the run's wait: the next run
      // delivers its count then, without a session of its own.
      if (!w().Timer1.Enabled()) {
        ASSERT_TRUE(Run_Until([&] { return server.Connections() > connections && Session_Over(); }));
        w().Timer2_Timer();
      }
      w().Timer1.Set_Enabled(false);
    } else {
      w().Cmd_Check_Mail_Box_Click();
    }
    ASSERT_TRUE(Run_Until([&] { return server.Connections() > connections && Session_Over(); }));
    Settle();
    EXPECT_EQ(server.Connections(), connections + 1);
    EXPECT_EQ(server.Received(), commands);
    EXPECT_EQ(w().Lbl_Mail_Count.Caption, "2");
    EXPECT_EQ(w().session.cid, Pop3State::Awaiting_Quit_Reply);
    EXPECT_EQ(socket->State(), TcpClient::sckClosed);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(w().Tmp_log.Text.ends_with("cid=5\r\nQUIT COMMAND SENT\r\n"));
    ASSERT_EQ(w().mailbox.mail_total, 2);
    for (int k = 1; k <= 2; ++k) {
      const Stored& mail = Mails[k - 1];
      EXPECT_EQ(w().mailbox.mail_from(k), mail.from) << "message " << k;
      EXPECT_EQ(w().mailbox.mail_to(k), mail.to) << "message " << k;
      EXPECT_EQ(w().mailbox.mail_subject(k), mail.subject) << "message " << k;
      EXPECT_EQ(w().mailbox.mail_body(k), mail.body) << "message " << k;
    }
  }

  Frm_POP3_Conn& w() const { return *window; }

  const Security security;
  const std::vector<std::string> commands;
  TempFolder folder;
  LoopbackClock clock;
  RecordingBoxes boxes;
  RecordingDesktop desktop{clock};
  FaultyPop3Server server;
  std::unique_ptr<LoopbackProxy> wire;  // in front of a secure server
  std::unique_ptr<TcpClient> socket = Make_Qt_Tcp_Client(5000);
  std::unique_ptr<Frm_POP3_Conn> window;
};

TEST(FaultInjection, TheServerClosingAfterAnyByteLeavesASoundStateAndTheNextSessionSucceeds) {
  LoopbackWindow t;
  ASSERT_EQ(Cut_At(Session_Length()).complete, Replies().size());
  for (size_t k = 0; k <= Session_Length(); ++k) {
    SCOPED_TRACE("closed after byte " + std::to_string(k));
    t.w().Lbl_Mail_Count.Caption = "0";
    t.boxes.shown.clear();
    t.server.Plan(Fault::Close, k);
    t.w().Cmd_Check_Mail_Box_Click();
    ASSERT_TRUE(Run_Until([&] { return t.Session_Over(); })) << t.w().Tmp_log.Text;
    Settle();
    EXPECT_EQ(t.server.Sent(), k);
    t.Expect_State_After(k, Fault::Close, "0");
    t.Expect_No_Box_Pile_Up();
    t.Expect_Next_Session_Succeeds();
    if (testing::Test::HasFailure()) return;  // the first k that fails tells it
  }
}

// Cuts at the edges and the middle of every reply.
std::set<size_t> Representative_Cuts() {
  std::set<size_t> cuts = {Session_Length()};
  for (size_t r = 0; r < Replies().size(); ++r) {
    const size_t start = Reply_Start(r), size = Replies()[r].size();
    cuts.insert({start, start + 1, start + size / 2, start + size - 1});
  }
  return cuts;
}

TEST(FaultInjection, ADeliveryRunThatMeetsAClosedConnectionDeliversOnlyAWholeSession) {
  LoopbackWindow t;
  t.Expect_Next_Session_Succeeds(true);  // a count left by an earlier day, which no run may deliver again
  ASSERT_FALSE(testing::Test::HasFailure());
  for (size_t k : Representative_Cuts()) {
    SCOPED_TRACE("closed after byte " + std::to_string(k));
    bool files_at_hand_off = false;
    t.desktop.on_start = [&] {
      files_at_hand_off = std::filesystem::exists(t.Message_File(1)) && std::filesystem::exists(t.Message_File(2));
    };
    t.desktop.operations.clear();
    t.boxes.shown.clear();
    t.w().show();  // as the daily trigger leaves it
    t.server.Plan(Fault::Close, k);
    const int connections = t.server.Connections();

    t.w().Timer2_Timer();
    const bool whole = Cut_At(k).complete >= 7;  // every message retrieved
    // On a loaded machine the last reply may come only after the run's wait: the next run
    // delivers it then, without a session of its own.
    if (whole && !t.w().Timer1.Enabled()) t.w().Timer2_Timer();

    EXPECT_EQ(t.w().Timer1.Enabled(), whole) << "the next day is armed after a delivery, else the run repeats";
    EXPECT_EQ(t.w().isHidden(), whole);
    t.w().Timer1.Set_Enabled(false);
    EXPECT_EQ(t.server.Connections(), connections + 1) << "the run started a session";
    ASSERT_TRUE(Run_Until([&] { return t.Session_Over(); }));
    Settle();
    t.Expect_State_After(k, Fault::Close, "0");
    t.Expect_No_Box_Pile_Up();

    // The earlier run's request to close CyberLoad comes two seconds after it, during this one.
    std::erase_if(t.desktop.operations, [](const auto& operation) { return operation.what == "close"; });
    if (whole) {
      EXPECT_TRUE(files_at_hand_off);
      ASSERT_FALSE(t.desktop.operations.empty());
      EXPECT_EQ(t.desktop.operations.front().what, "start");
      EXPECT_EQ(t.desktop.operations.front().argument, t.w().Text4.Text + "CyberLoad.exe");
      int deletes = 0;
      for (const auto& operation : t.desktop.operations) deletes += operation.what == "delete";
      EXPECT_EQ(deletes, 5);
    } else {
      EXPECT_TRUE(t.desktop.operations.empty()) << "no CyberLoad for a session cut short";
    }
    for (int file = 1; file <= 5; ++file) EXPECT_FALSE(std::filesystem::exists(t.Message_File(file)));

    t.Expect_Next_Session_Succeeds(true);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(FaultInjection, AServerThatFallsSilentIsWaitedForUntilTheIdleLimitThenANewSessionSucceeds) {
  struct Step {
    const char* name;
    size_t replies;  // sent whole before the silence
    bool halfway;    // and half of the next
  };
  const Step steps[] = {
      {"before the greeting", 0, false},   {"mid greeting", 0, true},          {"after the greeting", 1, false},
      {"after the USER reply", 2, false},  {"after the PASS reply", 3, false}, {"after the STAT reply", 4, false},
      {"after the LIST reply", 5, false},  {"mid RETR 1 reply", 5, true},      {"mid RETR 2 reply", 6, true},
      {"before the QUIT reply", 7, false},
  };
  LoopbackWindow t;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t k = Reply_Start(step.replies) + (step.halfway ? Replies()[step.replies].size() / 2 : 0);
    const size_t heard = std::min<size_t>(step.replies, 7);
    t.w().Lbl_Mail_Count.Caption = "0";
    t.boxes.shown.clear();
    t.server.Plan(Fault::Silence, k);
    t.w().Cmd_Check_Mail_Box_Click();
    ASSERT_TRUE(Run_Until([&] { return t.server.Sent() == k && t.server.Received().size() == heard; }));
    Settle();
    t.Expect_State_After(k, Fault::Silence, "0");

    // A start while the server is silent leaves the live session alone.
    const std::string log = t.w().Tmp_log.Text.str();
    const int connections = t.server.Connections();
    t.w().Cmd_Check_Mail_Box_Click();
    Settle();
    EXPECT_EQ(t.w().Tmp_log.Text, log);
    EXPECT_EQ(t.server.Connections(), connections);
    t.Expect_State_After(k, Fault::Silence, "0");

    t.clock.Advance(Pop3Session::Session_Idle_Limit - 1);
    t.w().session.Session_Watch_Timer();
    EXPECT_EQ(t.socket->State(), TcpClient::sckConnected) << "still waiting";
    EXPECT_EQ(t.w().Tmp_log.Text, log);
    t.clock.Advance(1);
    t.w().session.Session_Watch_Timer();
    EXPECT_EQ(t.socket->State(), TcpClient::sckClosed);
    EXPECT_EQ(t.w().Tmp_log.Text, log + "timed out\r\n");
    EXPECT_TRUE(t.boxes.shown.empty());

    t.Expect_Next_Session_Succeeds();
    if (testing::Test::HasFailure()) return;
  }
}

class FaultInjectionOverTls : public ::testing::TestWithParam<Security> {};

TEST_P(FaultInjectionOverTls, TheServerClosingAfterASampleOfWireBytesLeavesASoundStateAndTheNextSessionSucceeds) {
  LoopbackWindow t(GetParam());
  t.Expect_Next_Session_Succeeds();  // uncut: how many bytes the server's side sends in all
  ASSERT_FALSE(testing::Test::HasFailure());
  const size_t wire_length = t.wire->Server_Bytes_Passed();

  // The first bytes one by one, then every 23rd: through the handshake (about 850 bytes from the
  // server) and every reply of the session.
  std::set<size_t> cuts = {wire_length - 1};
  for (size_t k = 0; k < wire_length; k += k < 16 ? 1 : 23) cuts.insert(k);
  for (const size_t k : cuts) {
    SCOPED_TRACE("closed after byte " + std::to_string(k) + " of " + std::to_string(wire_length));
    t.w().Lbl_Mail_Count.Caption = "0";
    t.boxes.shown.clear();
    t.wire->Cut_Next_After(k);
    t.w().Cmd_Check_Mail_Box_Click();
    ASSERT_TRUE(Run_Until([&] {
      const int state = t.socket->State();
      return state != TcpClient::sckConnecting && state != TcpClient::sckConnected;
    })) << t.w().Tmp_log.Text;
    Settle();

    // A cut is a failed connection (a box only while TLS from the first byte is being set up),
    // never a refused certificate: the usual repeat stands.
    t.Expect_No_Box_Pile_Up();
    for (const RecordingBoxes::Box& box : t.boxes.shown)
      EXPECT_EQ(box.text.find("Secure connection"), std::string::npos) << box;
    // What the server heard is the session's commands in order, the login only inside TLS.
    const std::vector<std::string>& heard = t.server.Received();
    ASSERT_LE(heard.size(), t.commands.size());
    EXPECT_EQ(heard, std::vector<std::string>(t.commands.begin(), t.commands.begin() + long(heard.size())));
    EXPECT_EQ(t.wire->Client_Bytes().find("s3cret"), std::string::npos);
    EXPECT_EQ(t.wire->Client_Bytes().find("USER"), std::string::npos);
    // Only a whole session publishes a count, and then the whole of it.
    if (t.w().Lbl_Mail_Count.Caption != "0") {
      EXPECT_EQ(t.w().Lbl_Mail_Count.Caption, "2");
      EXPECT_EQ(t.w().mailbox.mail_body(2), Mails[1].body);
    }
    t.Expect_Next_Session_Succeeds();
    if (testing::Test::HasFailure()) return;  // the first k that fails tells it
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultInjectionOverTls, ::testing::Values(Security::Implicit, Security::Stls),
                         [](const auto& test) { return test.param == Security::Implicit ? "Implicit" : "Stls"; });

}  // namespace

std::string Repeated(const std::string& piece, size_t at_least) {
  std::string text;
  while (text.size() < at_least) text += piece;
  return text;
}

TEST(FaultInjection, AReplyThatNeverEndsEndsTheSessionAtItsBoundAndTheNextSessionSucceeds) {
  struct Case {
    const char* name;
    size_t after;             // bytes of the session sent before the flood
    std::string flood;        // sent over and over until the client closes
    size_t bound;             // the most the engine may hold of the reply
    const char* line_before;  // the log's line before "reply too long"
  };
  const size_t retr_2 = Reply_Start(6) + Replies()[6].size() / 2;
  const Case cases[] = {
      {"a greeting without CR LF", 10, std::string(64 * size_t{1024}, 'x'), Pop3Session::One_Line_Reply_Limit,
       "connected"},
      {"a USER reply without CR LF", Reply_Start(1) + 2, std::string(64 * size_t{1024}, '\r'),
       Pop3Session::One_Line_Reply_Limit, "USER COMMAND SENT"},
      {"a LIST reply without its end", Reply_Start(4) + 20, Repeated("1 120\r\n", 64 * size_t{1024}),
       Pop3Session::List_Reply_Limit, "LIST COMMAND SENT"},
      {"a RETR reply without its end", retr_2, Repeated("junk line\r\n", 64 * size_t{1024}),
       Pop3Session::Retr_Reply_Bound(Mails[1].Text().size()), "RETR 2 COMMAND SENT"},
  };
  LoopbackWindow t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.w().Lbl_Mail_Count.Caption = "0";
    t.server.Plan(Fault::Flood, c.after, c.flood);
    t.w().Cmd_Check_Mail_Box_Click();
    // Stopped by the test too once the engine holds twice the bound: a broken bound would
    // otherwise take the machine's memory.
    ASSERT_TRUE(Run_Until([&] {
      return (t.server.Closed_By_Client() && t.Session_Over()) || t.w().session.ibuffer.size() > 2 * c.bound;
    })) << t.w().Tmp_log.Text.substr(0, 2000);
    EXPECT_GT(t.server.Sent(), c.bound) << "the server sent more than the bound";
    EXPECT_LE(t.w().session.ibuffer.size(), c.bound);
    EXPECT_EQ(t.socket->State(), TcpClient::sckClosed);
    const std::string& log = t.w().Tmp_log.Text.str();
    EXPECT_TRUE(log.ends_with(std::string(c.line_before) + "\r\nreply too long\r\n"))
        << log.substr(log.size() - std::min<size_t>(200, log.size()));
    EXPECT_EQ(t.w().Lbl_Mail_Count.Caption, "0");
    EXPECT_TRUE(t.boxes.shown.empty());
    t.Expect_Next_Session_Succeeds();
    if (testing::Test::HasFailure()) return;
  }
}

TEST(FaultInjection, JunkAfterTheQuitReplyIsNotReadAndTheConnectionCloses) {
  LoopbackWindow t;
  t.server.Plan(Fault::Flood, Session_Length(), Repeated("+OK more\r\n", 64 * size_t{1024}));
  t.w().Cmd_Check_Mail_Box_Click();
  ASSERT_TRUE(Run_Until([&] { return t.server.Closed_By_Client() && t.Session_Over(); }));
  EXPECT_EQ(t.socket->State(), TcpClient::sckClosed);
  EXPECT_EQ(t.w().Lbl_Mail_Count.Caption, "2");
  EXPECT_TRUE(t.w().Tmp_log.Text.ends_with("cid=5\r\nQUIT COMMAND SENT\r\n"));
  EXPECT_TRUE(t.boxes.shown.empty());
}

TEST(FaultInjection, ADeliveryRunThatMeetsAnEndlessReplyEndsTheDay) {
  LoopbackWindow t;
  t.w().show();
  t.server.Plan(Fault::Flood, 10);
  t.w().Timer2_Timer();
  // The same server would send the same reply again every 15 s: the next try is the next day's.
  EXPECT_TRUE(t.desktop.operations.empty()) << "no hand-off";
  EXPECT_TRUE(t.w().Timer1.Enabled()) << "the next day is armed";
  EXPECT_FALSE(t.w().Timer2.Enabled());
  EXPECT_TRUE(t.server.Closed_By_Client());
  EXPECT_TRUE(t.w().Tmp_log.Text.ends_with("reply too long\r\n"));
  EXPECT_TRUE(t.boxes.shown.empty());
  t.Expect_Next_Session_Succeeds();
}

TEST(FaultInjection, AServerThatDripsBytesIsGivenUpAtTheDeadline) {
  struct Case {
    const char* name;
    size_t after;      // bytes of the session sent before the drip
    std::string drip;  // sent every 50 s
  };
  const Case cases[] = {
      {"the greeting, a byte at a time", 5, "x"},
      {"the STAT reply, a byte at a time", Reply_Start(3) + 1, "0"},
      {"a RETR reply, a kilobyte at a time", Reply_Start(5) + 40, Repeated("more body\r\n", 1000)},
  };
  LoopbackWindow t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.server.Plan(Fault::Silence, c.after);
    t.w().Cmd_Check_Mail_Box_Click();
    ASSERT_TRUE(Run_Until([&] { return t.server.Sent() == c.after && !t.w().session.ibuffer.empty(); }));
    Settle();
    const std::string log = t.w().Tmp_log.Text.str();
    for (int drip = 1; drip <= 2; ++drip) {
      const size_t held = t.w().session.ibuffer.size();
      t.server.Drip(c.drip);
      ASSERT_TRUE(Run_Until([&] { return t.w().session.ibuffer.size() == held + c.drip.size(); }));
      t.clock.Advance(50);
      t.w().session.Session_Watch_Timer();
      EXPECT_EQ(t.socket->State(), drip == 1 ? TcpClient::sckConnected : TcpClient::sckClosed) << "drip " << drip;
    }
    EXPECT_EQ(t.w().Tmp_log.Text, log + "timed out\r\n");
    EXPECT_TRUE(Run_Until([&] { return t.server.Closed_By_Client(); }));
    EXPECT_TRUE(t.boxes.shown.empty());
    t.Expect_Next_Session_Succeeds();
    if (testing::Test::HasFailure()) return;
  }
}
