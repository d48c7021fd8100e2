#pragma once
#include <string>
#include <vector>

#include "oauth/oauth_settings.h"

// How the account signs in, as the dialog offers it: with its password, or with an OAuth 2.0
// sign-in in the browser at one of the providers tolvik knows or at the endpoints tolvik.ini
// names.
enum class SignInChoice {
  Password,
  Microsoft,
  Google,
  Settings_File,  // the [oauth] endpoints already in tolvik.ini
};

// What the list offers, in order; the file's own endpoints only when it names some that are no
// provider's tolvik knows.
std::vector<SignInChoice> Offered_Sign_In_Choices(const OAuthSettings& file);

// "Password", "OAuth 2.0: Microsoft", "OAuth 2.0: Google", "OAuth 2.0: as in tolvik.ini".
std::string Sign_In_Choice_Text(SignInChoice choice);

// What the dialog opens with: the provider whose endpoints the file names, or the file's own;
// the password when it names none.
SignInChoice Stored_Sign_In_Choice(const OAuthSettings& file);

// What a sign-in with `choice` asks: the provider's endpoints and scope (the file's client
// secret kept when the file names the same provider), or the file's own, with `client_id`.
OAuthSettings Sign_In_Endpoints(SignInChoice choice, const OAuthSettings& file, const std::string& client_id);

// The [mail] AUTH a stored sign-in needs, to be written with it: auto, unless `stored_auth`
// already names a way to use one (auto, xoauth2, oauthbearer); then nothing.
std::vector<IniEntry> Auth_For_Sign_In(const std::string& stored_auth);

// The line under the button: "Not signed in.", "Signed in as joe@example.org." or "Signed in."
std::string Sign_In_Status(const OAuthSettings& file);
