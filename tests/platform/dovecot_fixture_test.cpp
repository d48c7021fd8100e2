// The private Dovecot of the CTest fixture, spoken to through the real TCP client.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/tcp_client.h"
#include "tests/support/tcp_events_recorder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Sorted by name, which is the order the server numbers them in.
const std::map<std::string, std::string> kMessages = {
    {"1000000001.first:2,", "From: a@example.org\nSubject: first\n\n.starts with a dot\nend\n"},
    {"1000000002.second:2,", "From: b@example.org\nSubject: second\n\nshort\n"},
};

// The size the server reports: that of the message with CR LF line ends.
size_t Crlf_Size(const std::string& stored) {
  return stored.size() + size_t(std::count(stored.begin(), stored.end(), '\n'));
}

// What the server sends of a stored message: CR LF line ends, a leading "." doubled.
std::string On_The_Wire(const std::string& stored) {
  std::string wire;
  bool line_start = true;
  for (char c : stored) {
    if (line_start && c == '.') wire += '.';
    if (c == '\n') wire += '\r';
    wire += c;
    line_start = c == '\n';
  }
  return wire;
}

std::map<std::string, std::string> Maildir_Contents(const fs::path& cur) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(cur))
    files[entry.path().filename().string()] = Read_File(entry.path().string());
  return files;
}

TEST(DovecotFixture, ServesTheTestsMaildirOverTheTcpClient) {
  const fs::path dir = TOLVIK_DOVECOT_DIR;
  const int port = std::stoi(Read_File((dir / "port").string()));
  const fs::path cur = dir / "Maildir" / "cur";
  size_t total_size = 0;
  for (const auto& [name, text] : kMessages) {
    Write_File((cur / name).string(), text);
    fs::permissions(cur / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    total_size += Crlf_Size(text);
  }

  const auto client = Make_Qt_Tcp_Client();
  TcpEventsRecorder events{*client};
  client->Connect("127.0.0.1", port);
  // Sends one command and returns the whole reply, which ends with `end`.
  auto reply_to = [&](const std::string& command, const std::string& end = "\r\n") {
    events.received.clear();
    if (!command.empty()) client->SendData(command + "\r\n");
    EXPECT_TRUE(Run_Until([&] { return events.Received_Ends_With(end); })) << command;
    return events.received;
  };

  EXPECT_EQ(reply_to(""), "+OK Dovecot (Debian) ready.\r\n");
  EXPECT_EQ(reply_to("USER " TOLVIK_DOVECOT_USER), "+OK\r\n");
  EXPECT_EQ(reply_to("PASS " TOLVIK_DOVECOT_PASSWORD), "+OK Logged in.\r\n");
  EXPECT_EQ(reply_to("STAT"), "+OK 2 " + std::to_string(total_size) + "\r\n");
  const std::string& first = kMessages.begin()->second;
  EXPECT_EQ(reply_to("RETR 1", "\r\n.\r\n"),
            "+OK " + std::to_string(Crlf_Size(first)) + " octets\r\n" + On_The_Wire(first) + ".\r\n");
  EXPECT_EQ(reply_to("QUIT"), "+OK Logging out.\r\n");
  ASSERT_TRUE(Run_Until([&] { return events.Saw("close"); }));
  EXPECT_FALSE(events.Saw("error"));
  client->Close();

  EXPECT_EQ(Maildir_Contents(cur), kMessages) << "the server changed the Maildir";
}

}  // namespace
