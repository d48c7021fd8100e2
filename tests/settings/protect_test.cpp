/*
 * Checks that passwords turn into stored text and back under a key file of the user's own, and
 * what happens when that key is absent, foreign or unfit. Protect_Pass makes the key when there is
 * none, while Unprotect_Pass only reads it and returns its input unchanged when it cannot open it.
 * The key's place follows the live UserData, so each test makes one before its first call.
 */
#include "settings/protect.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/user_data.h"

namespace {

// Keeps only the permission bits, so 0100600 comes back as 0600. The zeroed struct makes the
// result 0 when stat fails.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(ProtectPass, RoundTripsAndHidesThePassword) {
  UserData user;
  for (const std::string& password :
       {std::string("secret"), std::string(), std::string("p\xE4ss w=rd\"'"), std::string(300, 'x')}) {
    const auto stored = Protect_Pass(password);
    ASSERT_TRUE(stored);
    // The stored text goes into one line of the settings file, where a line break would end the
    // value.
    EXPECT_EQ(stored->find_first_of("\r\n"), std::string::npos);
    // Every string contains the empty one, so the search below would find an empty password in
    // whatever was stored.
    if (!password.empty()) {
      EXPECT_EQ(stored->find(password), std::string::npos);
    }
    EXPECT_EQ(Unprotect_Pass(*stored), password);
  }
  EXPECT_NE(*Protect_Pass("secret"), *Protect_Pass("secret")) << "a fresh nonce each time";
}

TEST(ProtectPass, KeyFileIsPrivateAndMadeOnlyByProtect) {
  UserData user;
  const auto folder = user.folder().file("tolvik");
  // Must run before the first Protect_Pass, which would make the key file itself.
  Unprotect_Pass("c2VjcmV0IHNlY3JldCBzZWNyZXQgc2VjcmV0IHNlY3JldCBzZWNyZXQ=");
  EXPECT_FALSE(std::filesystem::exists(Protect_Key_Path())) << "a read never creates the key";

  ASSERT_TRUE(Protect_Pass("secret"));
  EXPECT_EQ(Protect_Key_Path(), folder + "/key");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(Protect_Key_Path()), 0600u);
  EXPECT_EQ(std::filesystem::file_size(Protect_Key_Path()), 32u);
}

TEST(UnprotectPass, PlainValuesComeBackUnchanged) {
  UserData user;
  // With a key present, the values below come back because they do not open, not for want of a
  // key.
  ASSERT_TRUE(Protect_Pass("make the key"));
  for (const char* plain : {"hunter2", "", "not base64!", "YWJj",
                            "c2VjcmV0IHNlY3JldCBzZWNyZXQgc2VjcmV0IHNlY3JldCBzZWNyZXQ=", "YWJj\n", "YWJ", "===="}) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(Unprotect_Pass(plain), plain);
  }
}

TEST(UnprotectPass, AnotherUsersValueComesBackUnchanged) {
  std::string theirs;
  {
    // The inner scope ends the other user's data before mine begins.
    UserData other;
    theirs = *Protect_Pass("their secret");
  }
  UserData mine;
  EXPECT_EQ(Unprotect_Pass(theirs), theirs) << "no key file yet";
  ASSERT_TRUE(Protect_Pass("mine"));
  EXPECT_EQ(Unprotect_Pass(theirs), theirs) << "a key of my own";
}

TEST(ProtectPass, ReportsAKeyThatCannotBeMade) {
  UserData user;
  // A file in the folder's place stops even root from making the folder, which a missing
  // permission would not.
  Write_File(user.folder().file("tolvik"), "a file where the key folder should be");
  EXPECT_FALSE(Protect_Pass("secret"));
}

TEST(MakeKeyPrivate, TightensWhatTheUserOwnsAndRefusesWhatIsNotAPlainKeyOfTheirOwn) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& key)> change;
    bool usable;
  };
  const Case cases[] = {
      {"folder and key private", [](const std::string&, const std::string&) {}, true},
      {"a key others may read", [](const std::string&, const std::string& key) { chmod(key.c_str(), 0644); }, true},
      {"a folder others may enter", [](const std::string& folder, const std::string&) { chmod(folder.c_str(), 0777); },
       true},
      {"the key a link to a key elsewhere",
       [](const std::string& folder, const std::string& key) {
         // The same key bytes stay readable through the link, so the refusal is for the link
         // itself.
         std::filesystem::rename(key, folder + "/elsewhere");
         std::filesystem::create_symlink(folder + "/elsewhere", key);
       },
       false},
      {"the key a FIFO",
       [](const std::string&, const std::string& key) {
         std::filesystem::remove(key);
         mkfifo(key.c_str(), 0600);
       },
       false},
      {"the key another user's",
       [](const std::string&, const std::string& key) {
         chmod(key.c_str(), 0644);
         // GTEST_SKIP returns from this lambda only, so the loop asks IsSkipped after the change
         // and leaves the test itself.
         if (chown(key.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only an administrator can give a file away";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserData user;
    const auto stored = Protect_Pass("secret");
    ASSERT_TRUE(stored);
    const std::string folder = user.folder().file("tolvik");
    c.change(folder, Protect_Key_Path());
    if (testing::Test::IsSkipped()) return;

    const auto refusal = Make_Key_Private();
    EXPECT_EQ(!refusal, c.usable) << refusal.value_or("");
    EXPECT_EQ(Unprotect_Pass(*stored), c.usable ? "secret" : *stored) << "a refused key opens nothing";
    EXPECT_EQ(Protect_Pass("again").has_value(), c.usable);
    if (c.usable) {
      EXPECT_EQ(mode_of(folder), 0700u);
      EXPECT_EQ(mode_of(Protect_Key_Path()), 0600u);
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(folder), std::string::npos) << *refusal;
    }
  }
}

}  // namespace
