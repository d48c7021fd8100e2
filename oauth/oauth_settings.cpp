/*
 * Moves a sign-in between the ini file and OAuthSettings, and supplies the endpoints and the check
 * that come before one. The refresh token is protected as a whole and then split over numbered
 * keys, so reading joins the pieces up to the first empty one before it unprotects them. Writing
 * and signing out both walk the old keys in that same order, to leave no stale piece that a later
 * read would pick up.
 */
#include "oauth/oauth_settings.h"

#include "settings/protect.h"

namespace {

constexpr const char* Section = "oauth";

// The key of the refresh token's piece `n`, from 1.
std::string refresh_key(size_t n) { return n == 1 ? "refresh" : "refresh" + std::to_string(n); }

std::string read_refresh(const IniSnapshot& file) {
  std::string joined;
  for (size_t n = 1;; ++n) {
    const std::string piece = file.Read(Section, refresh_key(n));
    if (piece.empty()) break;
    joined += piece;
  }
  return joined;
}

}  // namespace

OAuthSettings Read_OAuth_Settings(const IniSnapshot& file) {
  const std::string refresh = read_refresh(file);
  return {file.Read(Section, "auth_url"),  file.Read(Section, "token_url"),
          file.Read(Section, "client_id"), file.Read(Section, "client_secret"),
          file.Read(Section, "scope"),     refresh.empty() ? "" : Unprotect_Pass(refresh),
          file.Read(Section, "account")};
}

OAuthSettings Provider_Endpoints(OAuthProvider provider) {
  switch (provider) {
    case OAuthProvider::Microsoft:
      return {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
              "https://login.microsoftonline.com/common/oauth2/v2.0/token",
              "",
              "",
              "https://outlook.office.com/POP.AccessAsUser.All offline_access openid email",
              "",
              ""};
    case OAuthProvider::Google:
      return {"https://accounts.google.com/o/oauth2/v2/auth",
              "https://oauth2.googleapis.com/token",
              "",
              "",
              "https://mail.google.com/ openid email",
              "",
              ""};
  }
  // Reached only by a value outside the enum; the empty endpoints then fail Missing_For_Sign_In.
  return {};
}

std::optional<std::string> Missing_For_Sign_In(const OAuthSettings& settings) {
  const auto lacks = [](const char* key) {
    return std::string("The [oauth] section has no ") + key +
           ": choose Microsoft or Google in Tolvik Setup, or write the endpoints into tolvik.ini.";
  };
  if (settings.auth_url.empty()) return lacks("AUTH_URL");
  if (settings.token_url.empty()) return lacks("TOKEN_URL");
  if (settings.client_id.empty())
    return std::string(
        "The [oauth] section has no CLIENT_ID: register Tolvik with your provider and write the "
        "client id it gives you into tolvik.ini.");
  return std::nullopt;
}

bool Write_Sign_In(const OAuthSettings& settings, const std::string& refresh_token, const std::string& file,
                   const std::vector<IniEntry>& also) {
  // Protecting comes first, so that a failure here returns before the file is touched.
  const std::optional<std::string> sealed = Protect_Pass(refresh_token);
  if (!sealed) return false;
  std::vector<IniEntry> entries = {
      {Section, "auth_url", settings.auth_url},   {Section, "token_url", settings.token_url},
      {Section, "client_id", settings.client_id}, {Section, "client_secret", settings.client_secret},
      {Section, "scope", settings.scope},         {Section, "account", settings.account}};
  size_t pieces = 0;
  // With a limit of 749, a sealed token of 1500 characters becomes pieces of 749, 749 and 2, under
  // refresh, refresh2 and refresh3.
  for (size_t at = 0; at < sealed->size(); at += Ini_Value_Limit)
    entries.push_back({Section, refresh_key(++pieces), sealed->substr(at, Ini_Value_Limit)});
  const IniSnapshot old(file);
  // When two pieces replace an old token of four, refresh3 and refresh4 would still be joined onto
  // the new one by read_refresh; the walk starts at 3 and empties both.
  for (size_t n = pieces + 1; !old.Read(Section, refresh_key(n)).empty(); ++n)
    entries.push_back({Section, refresh_key(n), ""});
  entries.insert(entries.end(), also.begin(), also.end());
  return Write_Ini_Entries(entries, file);
}

std::vector<IniEntry> Sign_Out_Entries(const IniSnapshot& file) {
  std::vector<IniEntry> entries;
  // An emptied key ends the join in read_refresh just as an absent one does, so emptying is enough
  // to forget the token.
  for (size_t n = 1; !file.Read(Section, refresh_key(n)).empty(); ++n) entries.push_back({Section, refresh_key(n), ""});
  if (!file.Read(Section, "account").empty()) entries.push_back({Section, "account", ""});
  return entries;
}
