/*
 * Checks the text and the files that a SessionHistory leaves behind, working in a TempFolder. Two
 * canned reports, one of a delivery and one of a refused login, feed History_Line, Repeats and
 * Record, and a test changes a copy where it needs another outcome. The wording of History_Line is
 * pinned first, because the later tests build the expected contents of the history and of the
 * day's log with it.
 */
#include "tray/session_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A run that fetched three messages and handed them off. Its log has CR LF line ends, so the tests
// of the day's file see them turned into line feeds; the end time {7, 6, 31} is printed as 7:06:31
// AM.
RunReport Three_Sent() {
  RunReport report;
  report.ended = {7, 6, 31};
  report.server = "pop.example.org";
  report.count = "3";
  report.files_written = 3;
  report.handed_off = true;
  report.session_log = "inbuffer cleared\r\ncid=0\r\nconnected\r\ncid=2\r\nobuffer=PASS \r\nPASS COMMAND SENT\r\n";
  return report;
}

// A run that ended at the login. Its session_log stays empty, so its entry in a day's file is the
// heading alone. Clearing error and login_refused turns it into a run without new mail.
RunReport Refused() {
  RunReport report;
  report.ended = {7, 5, 12};
  report.server = "pop.example.org";
  report.count = "0";
  report.error = "the server refused the login: -ERR [AUTH] Authentication failed.";
  report.login_refused = true;
  return report;
}

// stat follows links, so for a link this is the mode of what it points to. The mask 07777 keeps
// the set-id and sticky bits in the comparison; info starts zeroed, so a failed stat yields 0
// besides the reported failure.
mode_t Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(HistoryLine, OneLinePerRunWithTheResultOrTheFailure) {
  const LocalDate day{2026, 12, 22};
  EXPECT_EQ(History_Line(day, Three_Sent()),
            "2026-12-22 7:06:31 AM | pop.example.org | 3 messages | 3 files written | handed to CyberLoad\n");
  EXPECT_EQ(History_Line(day, Refused()),
            "2026-12-22 7:05:12 AM | pop.example.org | the server refused the login: -ERR [AUTH] Authentication "
            "failed.\n");
  RunReport none = Refused();
  none.error.clear();
  none.login_refused = false;
  EXPECT_EQ(History_Line(day, none), "2026-12-22 7:05:12 AM | pop.example.org | no new mail\n");
  // handed_off is still true here, yet the line tells the hand-off error in its place. A count of
  // 1 also takes the singular: 1 message, 1 file.
  RunReport missing = Three_Sent();
  missing.count = "1";
  missing.files_written = 1;
  missing.hand_off_error = "CyberLoad could not be started: /cl/CyberLoad.exe";
  EXPECT_EQ(History_Line(day, missing),
            "2026-12-22 7:06:31 AM | pop.example.org | 1 message | 1 file written | CyberLoad could not be started: "
            "/cl/CyberLoad.exe\n");
}

TEST(SessionHistory, TheDaysLogHasLineFeedsWhereverTheLogsLineEndsFall) {
  // Logs of pieces: a large message's body is a piece the log shares, and a line end may run
  // across the edge of one. The day's file is written in blocks of a megabyte.
  const std::string large(SessionLog::Shared_From, 'x');
  // 3 << 19 is 1,572,864 octets, about one and a half blocks, so the text runs over the edge of a
  // block.
  std::string lines;
  while (lines.size() < (3 << 19)) lines += "seventy-odd octets of a line of mail, with its CR LF at the end of it\r\n";
  const auto log = [](const std::vector<std::pair<std::string, bool>>& parts) {
    SessionLog built;
    for (const auto& [text, shared] : parts) {
      if (shared) built.append_shared(SharedText(text));
      else built.append(text);
    }
    return built;
  };
  std::string lines_with_line_feeds = lines;
  for (size_t at; (at = lines_with_line_feeds.find("\r\n")) != std::string::npos;) lines_with_line_feeds.erase(at, 1);
  struct Case {
    const char* name;
    SessionLog log;
    std::string written;
  };
  // Only a CR directly before a line feed is dropped: a\rb\r\r\nc\r\n keeps the CR after a and the
  // first of the two after b, which gives a\rb\r\nc\n.
  const Case cases[] = {
      {"a CR LF across a piece's end", log({{"ibuffer=" + large + "\r", true}, {"\nnext\r\n", false}}),
       "ibuffer=" + large + "\nnext\n"},
      {"a lone CR stays, so does the first of two", log({{"a\rb\r\r\nc\r\n", false}}), "a\rb\r\nc\n"},
      {"a CR at the very end stays, and a line feed follows", log({{"x", false}, {large + "\r", true}}),
       "x" + large + "\r\n"},
      {"a last line without its end gets one", log({{large, true}, {"end", false}}), large + "end\n"},
      {"a body of more than a block", log({{"ibuffer=+OK\r\n", false}, {lines, true}, {".\r\n", false}}),
       "ibuffer=+OK\n" + lines_with_line_feeds + ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    SessionHistory history(folder.file("tolvik"));
    RunReport report = Three_Sent();
    report.session_log = c.log;
    ASSERT_TRUE(history.Record({2026, 12, 22}, report));
    EXPECT_EQ(Read_File(history.Day_File("2026-12-22")),
              "=== " + History_Line({2026, 12, 22}, report) + c.written + "\n");
  }
}

TEST(SessionHistory, WritesTheDaysLogAndTheHistoryForTheUserAlone) {
  TempFolder folder;
  // state/ does not exist yet either, so Record has to make both levels.
  const std::string home = (folder.path() / "state/tolvik").string();
  SessionHistory history(home);
  ASSERT_TRUE(history.Record({2026, 12, 22}, Three_Sent()));
  ASSERT_TRUE(history.Record({2026, 12, 22}, Refused()));

  EXPECT_EQ(Read_File(history.History_File()),
            History_Line({2026, 12, 22}, Three_Sent()) + History_Line({2026, 12, 22}, Refused()));
  EXPECT_EQ(Read_File(history.Day_File("2026-12-22")),
            "=== " + History_Line({2026, 12, 22}, Three_Sent()) +
                "inbuffer cleared\ncid=0\nconnected\ncid=2\nobuffer=PASS \nPASS COMMAND SENT\n\n" +
                "=== " + History_Line({2026, 12, 22}, Refused()) + "\n");
  EXPECT_EQ(history.Days(), std::vector<std::string>{"2026-12-22"});
  EXPECT_EQ(Mode(home), 0700u);
  EXPECT_EQ(Mode(history.Sessions_Folder()), 0700u);
  EXPECT_EQ(Mode(history.History_File()), 0600u);
  EXPECT_EQ(Mode(history.Day_File("2026-12-22")), 0600u);
}

TEST(SessionHistory, KeepsTheLastFourteenDays) {
  TempFolder folder;
  SessionHistory history(folder.path().string());
  // Across a month's end: 2026-11-20 to 2026-12-05, one run a day.
  for (int day = 20; day <= 35; ++day) {
    // Days past 30 run on into December: 31 becomes 12-01 and 35 becomes 12-05. That makes 16
    // dates, so the two oldest, 11-20 and 11-21, must be gone afterwards.
    const LocalDate date = day <= 30 ? LocalDate{2026, 11, day} : LocalDate{2026, 12, day - 30};
    ASSERT_TRUE(history.Record(date, Three_Sent()));
  }
  // The newest day comes first in the list.
  const auto days = history.Days();
  ASSERT_EQ(days.size(), 14u);
  EXPECT_EQ(days.front(), "2026-12-05");
  EXPECT_EQ(days.back(), "2026-11-22");
  // A file that is no day log must survive the pruning that comes with the next Record: 12-06
  // comes in and 11-22 goes.
  Write_File(history.Sessions_Folder() + "/notes.txt", "mine");
  ASSERT_TRUE(history.Record({2026, 12, 6}, Three_Sent()));
  EXPECT_TRUE(fs::exists(history.Sessions_Folder() + "/notes.txt")) << "only day logs are removed";
  EXPECT_EQ(history.Days().back(), "2026-11-23");
}

TEST(SessionHistory, AFolderThatCannotBeMadeIsReported) {
  TempFolder folder;
  // A plain file in the place of the parent makes creating the folder fail, for root as well.
  Write_File(folder.file("taken"), "a file where the folder would go");
  EXPECT_FALSE(SessionHistory(folder.file("taken") + "/tolvik").Record({2026, 1, 1}, Three_Sent()));
}

// sessions/ planted as a link to the user's Documents once had Documents made 0700 and a day log
// written into it. A state folder that is a link, or another user's, is not used, and the
// reason is told once.
TEST(SessionHistory, AFolderThatIsALinkOrAnotherUsersIsNotUsed) {
  const struct {
    const char* name;
    const char* planted;  // the folder planted as a link to Documents, or another user's
    bool link;
    const char* why;
  } cases[] = {
      {"sessions/ a link", "tolvik/sessions", true, " is a link, not a folder"},
      {"the history's folder a link", "tolvik", true, " is a link, not a folder"},
      {"the history's folder another user's", "tolvik", false, " belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GTEST_SKIP leaves the whole test and not just this round, so the case that needs root has to
    // stay last.
    if (!c.link && geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    TempFolder home, documents;
    fs::permissions(documents.path(), fs::perms(0755));
    const std::string planted = home.file(c.planted);
    fs::create_directories(fs::path(planted).parent_path());
    if (c.link) {
      fs::create_directory_symlink(documents.path(), planted);
    } else {
      fs::create_directory(planted);
      fs::permissions(planted, fs::perms(0777));
      // Only root gets here, so the owner 65534 is another user than the one running the test.
      ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    }
    SessionHistory history(home.file("tolvik"));
    EXPECT_FALSE(history.Record({2026, 12, 22}, Three_Sent()));
    // The reason is handed out once: the second Record below fails again but brings no new reason.
    EXPECT_EQ(history.Unfit_Folder_Once(), planted + c.why);
    EXPECT_FALSE(history.Record({2026, 12, 22}, Three_Sent()));
    EXPECT_EQ(history.Unfit_Folder_Once(), "") << "told once";
    EXPECT_TRUE(fs::is_empty(documents.path()));
    EXPECT_EQ(Mode(documents.path().string()), 0755u) << "no chmod through the link";
    if (!c.link) {
      EXPECT_TRUE(fs::is_empty(planted));
      EXPECT_EQ(Mode(planted), 0777u);
    }
  }
}

// Repeats holds only for two runs of the same kind without a delivery, such as two refusals or two
// empty mailboxes. A refusal next to a run without new mail differs in either order.
TEST(SessionHistory, ANoMailRepeatRepeatsTheRunBefore) {
  RunReport none = Refused();
  none.error.clear();
  none.login_refused = false;
  EXPECT_TRUE(Repeats(none, none));
  EXPECT_TRUE(Repeats(Refused(), Refused()));
  EXPECT_FALSE(Repeats(none, Refused()));
  EXPECT_FALSE(Repeats(Refused(), none));
  EXPECT_FALSE(Repeats(Three_Sent(), Three_Sent())) << "every delivery counts";
  EXPECT_FALSE(Repeats(Three_Sent(), none));
}

}  // namespace
