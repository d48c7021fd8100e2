// `tolvik-setup --sign-in`'s work: the sign-in through the stand-in authorization server, what
// it stores in tolvik.ini and what it prints.
#include "setup/sign_in_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/ini.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/browser.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_data.h"

namespace {

// One run of the command with its own settings file, server and browser. The members are
// initialised before the constructor's body runs, in the order declared, so the server's addresses
// and the folder's path are ready when the settings are written.
struct SignInCommand {
  explicit SignInCommand(const std::string& auth) {
    const OAuthSettings endpoints = server.Settings();
    Settings settings = {{{"mail", "user"}, "joe@example.org"},
                         {{"oauth", "auth_url"}, endpoints.auth_url},
                         {{"oauth", "token_url"}, endpoints.token_url},
                         {{"oauth", "client_id"}, endpoints.client_id},
                         {{"oauth", "scope"}, endpoints.scope}};
    // An empty auth leaves the key out of the file, so that case tests a missing entry and not an
    // empty one.
    if (!auth.empty()) settings[{"mail", "auth"}] = auth;
    Write_Settings(File(), settings);
  }
  int Run() { return Run_Sign_In(File(), browser.Face(), out, err); }
  std::string File() const { return folder.file("tolvik.ini"); }

  UserData key;
  TempFolder folder;
  AuthorizationStandIn server;
  Browser browser;
  std::ostringstream out, err;
};

TEST(SignInCommand, StoresTheSignInAndTheWayToUseIt) {
  struct Case {
    const char* auth;  // as the file had it
    const char* stored;
  };
  const Case cases[] = {{"", "auto"}, {"user", "auto"}, {"plain", "auto"}, {"xoauth2", "xoauth2"}, {"auto", "auto"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    SignInCommand command(c.auth);
    // Must be set before Run, as the server puts the account into the id token while it answers
    // the token request.
    command.server.account = "joe@example.org";
    EXPECT_EQ(command.Run(), 0) << command.err.str();
    EXPECT_EQ(command.out.str(), "Signed in as joe@example.org. The sign-in is stored in " + command.File() + ".\n");
    EXPECT_EQ(command.err.str(), "");
    const OAuthSettings stored = Read_OAuth_Settings(IniSnapshot(command.File()));
    // Each case has a new server, which numbers its tokens from 1, so the first sign-in always
    // gets "refresh-1".
    EXPECT_EQ(stored.refresh, "refresh-1");
    EXPECT_EQ(stored.account, "joe@example.org");
    EXPECT_EQ(Read_Ini("mail", "auth", command.File()), c.stored);
    EXPECT_EQ(Read_Ini("mail", "user", command.File()), "joe@example.org");
    const std::string text = Read_File(command.File());
    // Read_OAuth_Settings has just returned this token from the same file, so the two searches
    // show that the file's text does not hold it, or the access token, in plain form.
    EXPECT_EQ(text.find("refresh-1"), std::string::npos) << text;
    EXPECT_EQ(text.find("access-1"), std::string::npos) << text;
    // final_url is looked at only after the wait has succeeded; the ASSERT ends the test
    // otherwise.
    ASSERT_TRUE(command.browser.Wait_For_The_Page());
    EXPECT_EQ(command.browser.final_url.host(), "127.0.0.1") << "the browser came back to us";
  }
}

TEST(SignInCommand, AFailureStoresNothingAndSaysWhy) {
  SignInCommand refused("");
  // Makes /authorize redirect back with error=access_denied and no code, which is the word the
  // message must repeat.
  refused.server.user_refuses = true;
  const std::string before = Read_File(refused.File());
  EXPECT_EQ(refused.Run(), 1);
  EXPECT_EQ(refused.err.str(), "The sign-in was refused: access_denied\n");
  EXPECT_EQ(refused.out.str(), "");
  EXPECT_EQ(Read_File(refused.File()), before);

  SignInCommand no_client("");
  // Both addresses are given but no client id, so the run has to stop before it contacts the
  // server. The server records a request before it answers, refusals included, so an empty list
  // proves that none arrived.
  Write_File(no_client.File(), "[oauth]\r\nAUTH_URL=" + no_client.server.Settings().auth_url +
                                   "\r\nTOKEN_URL=" + no_client.server.Settings().token_url + "\r\n");
  EXPECT_EQ(no_client.Run(), 1);
  EXPECT_NE(no_client.err.str().find("no CLIENT_ID"), std::string::npos) << no_client.err.str();
  EXPECT_TRUE(no_client.server.requests.empty()) << "nothing asked";
}

}  // namespace
