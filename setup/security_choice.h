#pragma once
#include <string>

#include "platform/tcp_client.h"

// How the account's sessions connect, as the dialog offers it and [mail] TLS stores it.
enum class Security {
  Tls,       // "TLS": TLS from the first byte, TLS=on
  Starttls,  // "STARTTLS": plain at first, made secure before the user name, TLS=starttls
  None,      // "None": the plain session, TLS=off
};

// The choice a stored TLS value and port stand for, as tolvik reads them: no TLS value follows
// the port (995 is TLS); a value tolvik would refuse shows as that too, so a save mends it.
Security Stored_Security(const std::string& tls, const std::string& port);

// What [mail] TLS holds for `security`: "on", "starttls" or "off".
std::string Tls_Value(Security security);

// How a session connects with `security`.
TlsMode Tls_Mode(Security security);

// The port a choice takes unless the user typed one: "995" for TLS, "110" otherwise.
std::string Usual_Port(Security security);
