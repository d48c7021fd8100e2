#include "pop3/delivered_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "tests/support/user_data.h"

namespace {

TEST(DeliveredRecord, IdsOfEveryPrintableByteComeBackAndTheFileIsTheUsersAlone) {
  UserState state;
  const std::string path = Delivered_Record_Path("pop.example.org", "110", "bob");
  EXPECT_EQ(path, state.folder().file("tolvik/bob_pop.example.org_110.delivered"));
  EXPECT_TRUE(Read_Delivered_Record(path).empty()) << "no record yet: nothing delivered";
  const std::set<std::string> ids = {"whqtswO00WBw418f9t5JxYwZ", "a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "1", "x.y"};
  ASSERT_TRUE(Write_Delivered_Record(path, ids));
  EXPECT_EQ(Read_Delivered_Record(path), ids);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(Write_Delivered_Record(path, {"1"}));
  EXPECT_EQ(Read_Delivered_Record(path), std::set<std::string>{"1"}) << "replaced, not added to";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state.folder().path() / "tolvik"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left beside it";
}

TEST(DeliveredRecord, EachAccountHasAFileOfItsOwn) {
  UserState state;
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
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(Delivered_Record_Path("s", "1", "u"), std::string(home) + "/.local/state/tolvik/u_s_1.delivered");
}

TEST(DeliveredRecord, AFolderThatCannotBeMadeIsAFailedWrite) {
  UserState state;
  Write_File(state.folder().file("tolvik"), "a file where the folder goes");
  EXPECT_FALSE(Write_Delivered_Record(Delivered_Record_Path("s", "1", "u"), {"a"}));
}

}  // namespace
