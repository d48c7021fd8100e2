#pragma once
#include <string>
#include <string_view>

// The account an OpenID Connect id token names (its "email", else its "preferred_username"),
// to tell the user who is signed in; "" when the token names none or is no token. The token is
// not verified: it came from the token endpoint itself, and names the account for the eyes only.
std::string Account_Of_Id_Token(std::string_view id_token);
