#pragma once
#include <optional>
#include <string>
#include <string_view>

// How the session logs in: the [mail] AUTH setting, and what `auto` comes to on a server.
enum class AuthMethod {
  User,         // USER and PASS
  Plain,        // SASL PLAIN: the user name and the password
  Xoauth2,      // SASL XOAUTH2: the user name and an OAuth 2.0 access token
  Oauthbearer,  // SASL OAUTHBEARER: the same, in the standard form
  Auto,         // one of the above, by the server's CAPA reply and what the user has
};

// The AUTH setting as read from tolvik.ini: "user", "plain", "xoauth2", "oauthbearer" or "auto",
// in any case; an empty value (or none) is "user", the login of old. Any other value gives
// nothing: it is refused at start-up rather than guessed at.
std::optional<AuthMethod> Auth_Setting(const std::string& value);

// What the refusal of an unknown AUTH value says: the key and the values it takes.
std::string Unknown_Auth_Setting_Text(const std::string& value);

// Whether a method logs in with an access token rather than a password.
bool Uses_Access_Token(AuthMethod method);

// What `auto` comes to, by the SASL line of a complete CAPA reply (a negative reply, or one
// without the line, offers no mechanism): with an OAuth 2.0 sign-in, OAUTHBEARER when offered,
// else XOAUTH2; with a password, PLAIN when offered, else USER and PASS. Any other setting is
// returned as it is: the user chose it.
AuthMethod Choose_Auth_Method(AuthMethod setting, std::string_view capa_reply, bool signed_in);

// The client's first message of each mechanism, base64 as it goes on the wire. PLAIN's holds no
// authorization identity (the user logs in as themself); OAUTHBEARER's names the server's host
// and port, as its standard asks.
std::string Plain_Response(std::string_view user, std::string_view password);
std::string Xoauth2_Response(std::string_view user, std::string_view token);
std::string Oauthbearer_Response(std::string_view user, std::string_view token, std::string_view host, int port);

// The AUTH command of a SASL method, CR LF included, and the response still to send when the
// server answers it with "+ ". The first message goes on the command line when the line stays
// within POP3's 255 octets; otherwise (an access token is often longer) after the "+ ".
struct AuthCommand {
  std::string line;
  std::string continuation;  // empty when the line carries the response
};
AuthCommand Auth_Command(AuthMethod method, std::string_view response);

// The command line as the session log shows it: the mechanism, never its response.
std::string Auth_Command_For_Log(AuthMethod method);

// A server that refuses a token answers its response with a challenge ("+ " and base64 of a
// JSON text saying why) instead of "-ERR"; the client then ends the exchange with this line,
// CR LF included, and the server sends its "-ERR". XOAUTH2 takes an empty line, OAUTHBEARER
// the single byte 0x01; PLAIN, which expects no challenge, cancels with "*".
std::string Sasl_Error_Answer(AuthMethod method);

// The text of a server's challenge line ("+ " and base64), for the log; nullopt when the line
// is no challenge or its base64 is broken.
std::optional<std::string> Sasl_Challenge_Text(std::string_view reply);
