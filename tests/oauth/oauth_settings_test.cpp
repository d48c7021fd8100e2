#include "oauth/oauth_settings.h"

#include <gtest/gtest.h>

#include "settings/ini.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_data.h"

namespace {

OAuthSettings Endpoints() {
  return {"http://127.0.0.1:1/authorize",
          "http://127.0.0.1:1/token",
          "client-7",
          "",
          "mail offline",
          "",
          "joe@example.org"};
}

TEST(OAuthSettings, TheRefreshTokenIsStoredProtectedAndReadBack) {
  UserData key;
  TempFolder folder;
  const std::string file = folder.file("tolvik.ini");
  Write_File(file, "[mail]\r\nSERVER=pop.example.org\r\n");
  // A Microsoft refresh token runs to well over a value's 749 characters.
  for (const size_t size : {size_t{40}, size_t{700}, size_t{2400}, size_t{90}}) {
    SCOPED_TRACE(size);
    std::string token;
    for (size_t i = 0; i < size; ++i) token += "0123456789abcdefghijklmnopqrstuvwxyz-_."[i * 7 % 39];
    ASSERT_TRUE(Write_Sign_In(Endpoints(), token, file));
    const std::string text = Read_File(file);
    EXPECT_EQ(text.find(token.substr(0, 20)), std::string::npos) << "the token stands in the file in plain text";
    const OAuthSettings read = Read_OAuth_Settings(IniSnapshot(file));
    EXPECT_EQ(read.refresh, token);
    EXPECT_EQ(read.auth_url, Endpoints().auth_url);
    EXPECT_EQ(read.token_url, Endpoints().token_url);
    EXPECT_EQ(read.client_id, "client-7");
    EXPECT_EQ(read.scope, "mail offline");
    EXPECT_EQ(read.account, "joe@example.org");
    EXPECT_EQ(Read_Ini("mail", "server", file), "pop.example.org");
  }
  // After the long token's pieces, the short one's: no piece of the long one is left.
  EXPECT_EQ(Read_Ini("oauth", "refresh2", file), "");
  EXPECT_EQ(Read_Ini("oauth", "refresh4", file), "");
}

TEST(OAuthSettings, ASectionWithoutASignInReadsEmpty) {
  TempFolder folder;
  const std::string file = folder.file("tolvik.ini");
  Write_File(file, "[oauth]\r\nAUTH_URL=https://a/authorize\r\nTOKEN_URL=https://a/token\r\nCLIENT_ID=c\r\n");
  const OAuthSettings read = Read_OAuth_Settings(IniSnapshot(file));
  EXPECT_EQ(read.refresh, "");
  EXPECT_EQ(read.client_id, "c");
  EXPECT_EQ(Missing_For_Sign_In(read), std::nullopt);
  EXPECT_EQ(Read_OAuth_Settings(IniSnapshot(folder.file("none.ini"))).auth_url, "");
}

TEST(OAuthSettings, ThePresetsNameTheProvidersEndpointsAndNoClient) {
  const OAuthSettings microsoft = Provider_Endpoints(OAuthProvider::Microsoft);
  EXPECT_EQ(microsoft.auth_url, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(microsoft.token_url, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_EQ(microsoft.scope, "https://outlook.office.com/POP.AccessAsUser.All offline_access openid email");
  const OAuthSettings google = Provider_Endpoints(OAuthProvider::Google);
  EXPECT_EQ(google.scope, "https://mail.google.com/ openid email");
  EXPECT_EQ(google.token_url, "https://oauth2.googleapis.com/token");
  for (const OAuthSettings& preset : {microsoft, google}) {
    EXPECT_EQ(preset.client_id, "");
    const auto missing = Missing_For_Sign_In(preset);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("no CLIENT_ID"), std::string::npos) << *missing;
  }
  OAuthSettings no_token_url = Endpoints();
  no_token_url.token_url.clear();
  EXPECT_NE(Missing_For_Sign_In(no_token_url).value_or("").find("no TOKEN_URL"), std::string::npos);
}

}  // namespace
