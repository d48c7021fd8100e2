#pragma once
#include <ostream>
#include <string>

#include "oauth/oauth_client.h"

// `tolvik-setup --sign-in`: the OAuth 2.0 sign-in of the [oauth] section of `settings_file`
// from the command line. `browser` is handed the provider's page (the program prints it and
// opens the desktop's browser). A sign-in that succeeds stores the refresh token, protected,
// and makes [mail] AUTH auto unless it already names a token mechanism; what happened is
// printed to `out`, a failure to `err`. The exit code: 0 when signed in, 1 otherwise.
int Run_Sign_In(const std::string& settings_file, const OAuthClient::Browser& browser, std::ostream& out,
                std::ostream& err);
