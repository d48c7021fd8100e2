/*
 * Checks where the record of delivered message ids lies, that the ids read are the ids written,
 * and what happens when something else stands in its place. Apart from the test of the HOME
 * fallback, the tests make a UserState first, because Delivered_Record_Path is expected to answer
 * with a path under that object's folder. A record that cannot be used comes back without ids and
 * with the reason in its unusable text, while a failed write shows as false.
 */
#include "pop3/delivered_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "tests/support/id_sets.h"
#include "tests/support/user_data.h"

namespace {

TEST(DeliveredRecord, IdsOfEveryPrintableByteComeBackAndTheFileIsTheUsersAlone) {
  UserState state;
  const std::string path = Delivered_Record_Path("pop.example.org", "110", "bob");
  EXPECT_EQ(path, state.folder().file("tolvik/bob_pop.example.org_110.delivered"));
  EXPECT_TRUE(Read_Delivered_Record(path).ids.empty()) << "no record yet: nothing delivered";
  EXPECT_EQ(Read_Delivered_Record(path).unusable, "") << "and nothing to say about it";
  const std::set<std::string> ids = {"whqtswO00WBw418f9t5JxYwZ", "a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "1", "x.y"};
  ASSERT_TRUE(Write_Delivered_Record(path, Id_Set(ids)));
  EXPECT_EQ(As_Set(Read_Delivered_Record(path).ids), ids);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that stat also puts in st_mode, which leaves the
  // permissions: read and write for the owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(Write_Delivered_Record(path, Id_Set({"1"})));
  EXPECT_EQ(As_Set(Read_Delivered_Record(path).ids), std::set<std::string>{"1"}) << "replaced, not added to";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state.folder().path() / "tolvik"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left beside it";
}

TEST(DeliveredRecord, EachAccountHasAFileOfItsOwn) {
  UserState state;
  // The parts of the name must stay distinguishable after joining. A slash in a user name must not
  // open a further folder level, and if it were written as %2F with the percent sign itself left
  // alone, "a/b" and "a%2Fb" would share one file.
  const std::string paths[] = {Delivered_Record_Path("pop.example.org", "110", "bob"),
                               Delivered_Record_Path("pop.example.org", "995", "bob"),
                               Delivered_Record_Path("pop.example.org", "110", "bob_pop.example.org"),
                               Delivered_Record_Path("other.example.org", "110", "bob"),
                               Delivered_Record_Path("x", "110", "a/b"),
                               Delivered_Record_Path("x", "110", "a%2Fb")};
  const std::set<std::string> distinct(std::begin(paths), std::end(paths));
  EXPECT_EQ(distinct.size(), std::size(paths));
  for (const std::string& path : paths)
    EXPECT_EQ(std::filesystem::path(path).parent_path(), state.folder().path() / "tolvik") << path;
}

TEST(DeliveredRecord, WithoutXdgStateHomeTheRecordIsUnderHome) {
  // No UserState is made here, so the expected path is built from the HOME of the test process
  // itself.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(Delivered_Record_Path("s", "1", "u"), std::string(home) + "/.local/state/tolvik/u_s_1.delivered");
}

TEST(DeliveredRecord, AFolderThatCannotBeMadeIsAFailedWrite) {
  UserState state;
  // A regular file already holds the folder's name, so the folder cannot be created. The write has
  // to report that as false; an exception would fail the test.
  Write_File(state.folder().file("tolvik"), "a file where the folder goes");
  EXPECT_FALSE(Write_Delivered_Record(Delivered_Record_Path("s", "1", "u"), Id_Set({"a"})));
}

// Whatever bytes a server puts in an id, the record gives it back exactly: one id per line, so a
// line end inside an id once split it in two and its message was delivered again.
TEST(DeliveredRecord, AnyIdComesBackExactly) {
  UserState state;
  const std::string path = Delivered_Record_Path("s", "110", "u");
  // The row with the NUL passes its length, 5, because a string built from the bare literal would
  // end at the NUL and test nothing but "x".
  const struct {
    const char* name;
    std::string id;
  } cases[] = {
      {"a bare LF", "abc\ndef"},
      {"a CR and a CR LF", "a\rb\r\nc"},
      {"a NUL and a tab", std::string("x\0y\tz", 5)},
      {"the escape character, and what looks escaped", "100%"},
      {"an escape in the id", "a%41%0A"},
      {"bytes beyond ASCII and DEL", "\xC3\xA9\xFF\x7F"},
      {"a blank", "a b"},
      {"longer than RFC 1939 allows", std::string(71, 'L')},
      {"far longer", std::string(4000, '%')},
  };
  std::set<std::string> ids = {"plain"};
  for (const auto& c : cases) ids.insert(c.id);
  ASSERT_TRUE(Write_Delivered_Record(path, Id_Set(ids)));
  const std::set<std::string> read = As_Set(Read_Delivered_Record(path).ids);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(read.contains(c.id));
  }
  EXPECT_EQ(read.size(), ids.size()) << "no id split, none made up";
  const std::string file = Read_File(path);
  // The nine ids above and "plain" make ten, so eleven line ends are expected. A CR LF or LF
  // written raw would raise the count even if the reader somehow joined the pieces again.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(ids.size()) + 1)
      << "a heading, one line each";
}

TEST(DeliveredRecord, ARecordWithoutTheHeadingHoldsTheIdsAsTheyAre) {
  UserState state;
  const std::string path = Delivered_Record_Path("s", "110", "u");
  std::filesystem::create_directories(state.folder().path() / "tolvik");
  // Without the heading the percent sign has no special meaning, so "a%41" comes back unchanged.
  // The empty line yields no id: four lines, three ids.
  Write_File(path, "a%41\nplain\n\n100%\n");
  EXPECT_EQ(As_Set(Read_Delivered_Record(path).ids), (std::set<std::string>{"a%41", "plain", "100%"}));
}

// In place of the record, anything but a regular file of at most 64 MiB is not read (a FIFO is
// not waited on): the run goes on as without a record, saying why.
TEST(DeliveredRecord, OnlyARegularFileWithinTheLimitIsRead) {
  const struct {
    const char* name;
    // The lambdas capture nothing and so convert to this plain function pointer. A failing
    // ASSERT_EQ inside one leaves the lambda and not the test around it.
    void (*plant)(const std::string& path, const TempFolder& elsewhere);
    const char* why;
  } cases[] = {
      {"a FIFO", [](const std::string& path, const TempFolder&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a link to a record elsewhere",
       [](const std::string& path, const TempFolder& elsewhere) {
         // The target is a well-formed record, so if the link were followed the id "planted" would
         // turn up and the check for empty ids would fail.
         Write_File(elsewhere.file("planted"), "tolvik delivered ids, escaped\nplanted\n");
         std::filesystem::create_symlink(elsewhere.file("planted"), path);
       },
       "is a link, not a file"},
      {"a folder", [](const std::string& path, const TempFolder&) { std::filesystem::create_directory(path); },
       "is not a regular file"},
      {"a file over 64 MiB",
       [](const std::string& path, const TempFolder&) {
         Write_File(path, "tolvik delivered ids, escaped\nid\n");
         // Grows the file to 67108865 bytes, one more than 64 MiB. Its start remains a valid
         // heading and id, so the size alone can be the reason for refusing it.
         std::filesystem::resize_file(path, (64u << 20) + 1);
       },
       "is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that what one case planted at the path is not in the way of the
    // next.
    UserState state;
    TempFolder elsewhere;
    const std::string path = Delivered_Record_Path("s", "110", "u");
    std::filesystem::create_directories(state.folder().path() / "tolvik");
    c.plant(path, elsewhere);
    const DeliveredRecord record = Read_Delivered_Record(path);
    EXPECT_TRUE(record.ids.empty());
    EXPECT_EQ(record.unusable, path + " " + c.why);
  }
}

// The record's folder planted as a link, or another user's (who could delete the record, put a
// FIFO there or plant ids): nothing is read from it or written into it.
TEST(DeliveredRecord, AFolderThatIsALinkIsNotUsed) {
  UserState state;
  TempFolder documents;
  // The file carries the very name the path below ends in, so reading through the linked folder
  // would find a valid record and return "planted".
  Write_File(documents.file("u_s_110.delivered"), "tolvik delivered ids, escaped\nplanted\n");
  std::filesystem::permissions(documents.path(), std::filesystem::perms(0755));
  std::filesystem::create_directory_symlink(documents.path(), state.folder().path() / "tolvik");
  const std::string path = Delivered_Record_Path("s", "110", "u");
  const DeliveredRecord record = Read_Delivered_Record(path);
  EXPECT_TRUE(record.ids.empty());
  EXPECT_EQ(record.unusable, state.folder().file("tolvik") + " is a link, not a folder");
  EXPECT_FALSE(Write_Delivered_Record(path, Id_Set({"a"})));
  EXPECT_EQ(Read_File(documents.file("u_s_110.delivered")), "tolvik delivered ids, escaped\nplanted\n");
  EXPECT_EQ(std::filesystem::status(documents.path()).permissions(), std::filesystem::perms(0755)) << "no chmod";
}

TEST(DeliveredRecord, AFolderOfAnotherUsersIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  UserState state;
  const std::string path = Delivered_Record_Path("s", "110", "u");
  std::filesystem::create_directory(state.folder().path() / "tolvik");
  // Open to everyone, so that the owner is what the refusal must rest on and not missing
  // permissions.
  std::filesystem::permissions(state.folder().path() / "tolvik", std::filesystem::perms(0777));
  ASSERT_EQ(chown(state.folder().file("tolvik").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Read_Delivered_Record(path).unusable, state.folder().file("tolvik") + " belongs to another user");
  EXPECT_FALSE(Write_Delivered_Record(path, Id_Set({"a"})));
  // The test runs as root here, whom permissions would not stop, so the missing file shows that
  // the owner is checked before anything is created.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
