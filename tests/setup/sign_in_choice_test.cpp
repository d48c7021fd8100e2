/*
 * Checks how stored OAuth settings decide the sign-in choice shown, the choices offered, the
 * endpoints a sign-in uses and the texts about it. Three sets of settings, one per provider and
 * one with addresses of its own, stand for what a file holds. They go through the case table first
 * and then serve as the stored side of the sign-in checks, so a change to one set touches both
 * parts.
 */
#include "setup/sign_in_choice.h"

#include <gtest/gtest.h>

namespace {

using Choices = std::vector<SignInChoice>;

OAuthSettings With_Endpoints(OAuthSettings endpoints, const std::string& client_id, const std::string& secret) {
  endpoints.client_id = client_id;
  endpoints.client_secret = secret;
  return endpoints;
}

TEST(SignInChoice, TheFileSaysWhatTheDialogOpensWithAndOffers) {
  const OAuthSettings microsoft = With_Endpoints(Provider_Endpoints(OAuthProvider::Microsoft), "ms-client", "");
  const OAuthSettings google = With_Endpoints(Provider_Endpoints(OAuthProvider::Google), "g-client", "g-secret");
  // The values go in by position: the fourth, empty, is the client secret and "mail" is the scope
  // that the at_own check expects back.
  const OAuthSettings own = {"https://id.example.org/auth", "https://id.example.org/token", "own", "", "mail", "", ""};
  struct Case {
    const char* name;
    OAuthSettings file;
    SignInChoice shown;
    Choices offered;
  };
  const Case cases[] = {
      {"no [oauth] section",
       {},
       SignInChoice::Password,
       {SignInChoice::Password, SignInChoice::Microsoft, SignInChoice::Google}},
      {"Microsoft's endpoints",
       microsoft,
       SignInChoice::Microsoft,
       {SignInChoice::Password, SignInChoice::Microsoft, SignInChoice::Google}},
      {"Google's endpoints",
       google,
       SignInChoice::Google,
       {SignInChoice::Password, SignInChoice::Microsoft, SignInChoice::Google}},
      {"endpoints of its own",
       own,
       SignInChoice::Settings_File,
       {SignInChoice::Password, SignInChoice::Microsoft, SignInChoice::Google, SignInChoice::Settings_File}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Stored_Sign_In_Choice(c.file), c.shown);
    EXPECT_EQ(Offered_Sign_In_Choices(c.file), c.offered);
  }

  // A sign-in asks the chosen provider, with the client id typed; a secret only where it was given.
  const OAuthSettings at_google = Sign_In_Endpoints(SignInChoice::Google, google, "typed");
  EXPECT_EQ(at_google.token_url, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(at_google.client_id, "typed");
  EXPECT_EQ(at_google.client_secret, "g-secret");
  // The stored settings are Google's on purpose: they carry "g-secret", so an empty secret in the
  // result shows that it is not taken along to another provider.
  const OAuthSettings at_microsoft = Sign_In_Endpoints(SignInChoice::Microsoft, google, "typed");
  EXPECT_EQ(at_microsoft.auth_url, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(at_microsoft.client_secret, "") << "Google's secret is not Microsoft's";
  const OAuthSettings at_own = Sign_In_Endpoints(SignInChoice::Settings_File, own, "typed");
  EXPECT_EQ(at_own.auth_url, own.auth_url);
  EXPECT_EQ(at_own.scope, "mail");
  EXPECT_EQ(at_own.client_id, "typed");

  struct AuthCase {
    const char* stored;
    bool written;
  };
  // An entry is expected where the stored value is empty, a password method or unknown, and its
  // value is then "auto". "auto" and the two OAuth methods stay as they are, so no entry comes
  // back; "XOAUTH2" covers a value in capitals.
  for (const AuthCase& c :
       {AuthCase{"", true}, AuthCase{"user", true}, AuthCase{"plain", true}, AuthCase{"bogus", true},
        AuthCase{"auto", false}, AuthCase{"XOAUTH2", false}, AuthCase{"oauthbearer", false}}) {
    const std::vector<IniEntry> entries = Auth_For_Sign_In(c.stored);
    EXPECT_EQ(entries.size(), c.written ? 1u : 0u) << c.stored;
    if (c.written) {
      EXPECT_EQ(entries[0].value, "auto") << c.stored;
    }
  }

  EXPECT_EQ(Sign_In_Choice_Text(SignInChoice::Settings_File), "OAuth 2.0: as in tolvik.ini");
  EXPECT_EQ(Sign_In_Status({}), "Not signed in.");
  // The status is built up in steps: a refresh token alone counts as signed in, and the account
  // only adds the name.
  OAuthSettings signed_in = microsoft;
  signed_in.refresh = "r";
  EXPECT_EQ(Sign_In_Status(signed_in), "Signed in.");
  signed_in.account = "joe@outlook.com";
  EXPECT_EQ(Sign_In_Status(signed_in), "Signed in as joe@outlook.com.");
}

}  // namespace
