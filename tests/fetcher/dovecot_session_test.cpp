// A whole session of the real engine, on the real TCP client, against a private Dovecot.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "frm_pop3_conn.h"
#include "no_desktop.h"
#include "recording_boxes.h"
#include "settings_file.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// As stored in the Maildir (LF line ends); the server numbers them in the order of their names.
const std::map<std::string, std::string> Messages = {
    {"1000000001.a:2,", "Return-Path: <ann@example.org>\nFrom: Ann <ann@example.org>\nTo: joe@example.org\n"
                        "Subject: Dots\n\n.starts with a dot\n..two dots\n.\nend\n"},
    {"1000000002.b:2,", "from: bob@example.org\nTO: joe@example.org\nTo: second@example.org\n\nno subject\n"},
    {"1000000003.c:2,", "Subject: Only a subject\nReply-To: x@example.org\n\n\xE9t\xE9 8-bit\n\nlast\n"},
};

std::map<std::string, std::string> Maildir(const fs::path& cur) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(cur)) files[entry.path().filename().string()] = Read_File(entry.path());
  return files;
}

TEST(DovecotSession, RetrievesEveryMessageAsTheServerSentItAndDeletesNone) {
  const fs::path dir = TOLVIK_DOVECOT_DIR;
  const fs::path cur = dir / "Maildir" / "cur";
  for (const auto& [name, text] : Messages) {
    Write_File((cur / name).string(), text);
    fs::permissions(cur / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
  }

  TempFolder folder;
  const std::string settings = folder.file("tolvik.ini");
  ASSERT_NO_FATAL_FAILURE(Write_Settings(settings, {{{"mail", "server"}, "127.0.0.1"},
                                                     {{"mail", "port"}, std::to_string(std::stoi(Read_File((dir / "port").string())))},
                                                     {{"mail", "user"}, "joe"},
                                                     {{"mail", "pass"}, "pop-word"}}));

  SystemClock clock;
  RecordingBoxes boxes;
  NoDesktop desktop;
  const auto socket = Make_Qt_Tcp_Client();
  Frm_POP3_Conn window({clock, boxes, *socket, desktop, settings});
  window.Form_Load();
  boxes.shown.clear();
  window.Cmd_Check_Mail_Box_Click();
  const double deadline = clock.Monotonic_Seconds() + 30;
  while (!(window.cid == 5 && socket->State() == TcpClient::sckClosed) && clock.Monotonic_Seconds() < deadline)
    Pause(0.05, clock);

  ASSERT_EQ(window.Lbl_Mail_Count.Caption, "3") << window.Tmp_log.Text;
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(window.Tmp_log.Text.starts_with("inbuffer cleared\r\ncid=0\r\nconnected\r\ncid=1\r\n"
                                              "ibuffer=+OK Dovecot (Debian) ready.\r\nobuffer=USER joe\r\n"));
  EXPECT_TRUE(window.Tmp_log.Text.ends_with("obuffer=RETR 3\r\nQUIT COMMAND SENT\r\ncid=5\r\nQUIT COMMAND SENT\r\n"));

  const MailStore& store = window.mailbox;
  EXPECT_EQ(store.mail_from(1), "From: Ann <ann@example.org>");
  EXPECT_EQ(store.mail_to(1), "To: joe@example.org");
  EXPECT_EQ(store.mail_subject(1), "Subject: Dots");
  EXPECT_EQ(store.mail_body(1), "\r\n..starts with a dot\r\n...two dots\r\n..\r\nend\r\n") << "dots as sent";
  EXPECT_EQ(store.mail_from(2), "from: bob@example.org");
  EXPECT_EQ(store.mail_to(2), "To: second@example.org") << "the last To line wins";
  EXPECT_EQ(store.mail_subject(2), "");
  EXPECT_EQ(store.mail_body(2), "\r\nno subject\r\n");
  EXPECT_EQ(store.mail_from(3), "");
  EXPECT_EQ(store.mail_to(3), "") << "Reply-To is no To line";
  EXPECT_EQ(store.mail_subject(3), "Subject: Only a subject");
  EXPECT_EQ(store.mail_body(3), "\r\n\xE9t\xE9 8-bit\r\n\r\nlast\r\n");
  EXPECT_EQ(window.Txt_From.Text, "From: Ann <ann@example.org>") << "message 1 shown";

  std::map<std::string, std::string> expected;
  for (const auto& [name, text] : Messages) expected[name] = text;
  EXPECT_EQ(Maildir(cur), expected) << "every message stays on the server, unchanged";
  EXPECT_EQ(Read_File((dir / "dovecot.log").string()).find("expunge"), std::string::npos);
}

}  // namespace
