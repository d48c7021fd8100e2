/*
 * Works out how an account signs in from the endpoint URLs in its settings alone.
 * Stored_Sign_In_Choice does the classifying, and both the offered list and Sign_In_Endpoints call
 * it, so they agree on which provider the file names. No state is kept between calls.
 */
#include "setup/sign_in_choice.h"

#include "pop3/sasl.h"

namespace {

bool same_endpoints(const OAuthSettings& a, const OAuthSettings& b) {
  return a.auth_url == b.auth_url && a.token_url == b.token_url;
}

}  // namespace

std::vector<SignInChoice> Offered_Sign_In_Choices(const OAuthSettings& file) {
  std::vector<SignInChoice> choices = {SignInChoice::Password, SignInChoice::Microsoft, SignInChoice::Google};
  if (Stored_Sign_In_Choice(file) == SignInChoice::Settings_File) choices.push_back(SignInChoice::Settings_File);
  return choices;
}

std::string Sign_In_Choice_Text(SignInChoice choice) {
  switch (choice) {
    case SignInChoice::Password: return "Password";
    case SignInChoice::Microsoft: return "OAuth 2.0: Microsoft";
    case SignInChoice::Google: return "OAuth 2.0: Google";
    case SignInChoice::Settings_File: return "OAuth 2.0: as in tolvik.ini";
  }
  return "Password";
}

SignInChoice Stored_Sign_In_Choice(const OAuthSettings& file) {
  // Both URLs must be empty to mean a password; with just one set, the comparisons below decide.
  if (file.auth_url.empty() && file.token_url.empty()) return SignInChoice::Password;
  if (same_endpoints(file, Provider_Endpoints(OAuthProvider::Microsoft))) return SignInChoice::Microsoft;
  if (same_endpoints(file, Provider_Endpoints(OAuthProvider::Google))) return SignInChoice::Google;
  return SignInChoice::Settings_File;
}

OAuthSettings Sign_In_Endpoints(SignInChoice choice, const OAuthSettings& file, const std::string& client_id) {
  OAuthSettings endpoints = file;
  if (choice == SignInChoice::Microsoft || choice == SignInChoice::Google) {
    // This replaces the whole copy, so the file's account and refresh token do not carry over to a
    // provider sign-in.
    endpoints =
        Provider_Endpoints(choice == SignInChoice::Microsoft ? OAuthProvider::Microsoft : OAuthProvider::Google);
    // A secret is the client's: it stays only with the provider it was given for.
    if (Stored_Sign_In_Choice(file) == choice) endpoints.client_secret = file.client_secret;
  }
  endpoints.client_id = client_id;
  return endpoints;
}

std::vector<IniEntry> Auth_For_Sign_In(const std::string& stored_auth) {
  // A sign-in is for the sessions to use: a password login would leave it unused.
  const std::optional<AuthMethod> auth = Auth_Setting(stored_auth);
  // An empty list leaves the stored value alone. A value that Auth_Setting gives nothing for is
  // overwritten with auto, like a password method.
  if (auth && (*auth == AuthMethod::Auto || Uses_Access_Token(*auth))) return {};
  return {{"mail", "auth", "auto"}};
}

std::string Sign_In_Status(const OAuthSettings& file) {
  // The refresh token alone decides: an account name without one still reads as not signed in.
  if (file.refresh.empty()) return "Not signed in.";
  return file.account.empty() ? "Signed in." : "Signed in as " + file.account + ".";
}
