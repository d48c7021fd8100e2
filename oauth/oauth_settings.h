#pragma once
#include <optional>
#include <string>
#include <vector>

#include "settings/ini.h"

// The [oauth] section of tolvik.ini: the provider's endpoints, the client the user registered
// with it (we ship none), the scope, and the refresh token of the last sign-in.
struct OAuthSettings {
  std::string auth_url;       // AUTH_URL: where the browser signs in
  std::string token_url;      // TOKEN_URL: where codes and refresh tokens become access tokens
  std::string client_id;      // CLIENT_ID
  std::string client_secret;  // CLIENT_SECRET: only for a provider that wants one
  std::string scope;          // SCOPE
  std::string refresh;        // REFRESH, unprotected here; "" when nobody has signed in
  std::string account;        // ACCOUNT: who signed in, as the provider named them; "" when it did not
};

// The section as the file holds it, the refresh token unprotected. A protected refresh token
// can be longer than a value may be (749 characters), so it is kept in pieces: REFRESH, then
// REFRESH2, REFRESH3 and so on, as long as they are there and not empty.
OAuthSettings Read_OAuth_Settings(const IniSnapshot& file);

enum class OAuthProvider { Microsoft, Google };

// A provider's endpoints and the scope that reaches its mailboxes over POP3, with "openid email"
// so that the sign-in names its account; the client id and secret stay empty, for the user.
OAuthSettings Provider_Endpoints(OAuthProvider provider);

// What a sign-in still needs, in words ("The [oauth] section has no CLIENT_ID: ..."), or
// nullopt when the endpoints and the client id are there.
std::optional<std::string> Missing_For_Sign_In(const OAuthSettings& settings);

// Writes the section with `refresh_token` in protected form (the password's protection), and
// `also` besides, every key in one replace of the file; pieces of an earlier, longer token are
// emptied. False when nothing was written: the token could not be protected or the file not
// replaced.
[[nodiscard]] bool Write_Sign_In(const OAuthSettings& settings, const std::string& refresh_token,
                                 const std::string& file, const std::vector<IniEntry>& also = {});

// The entries that forget the sign-in `file` holds: its refresh token, every piece, and its
// account, emptied; the endpoints and the client stay for a later sign-in. None without one.
std::vector<IniEntry> Sign_Out_Entries(const IniSnapshot& file);
