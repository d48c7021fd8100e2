#pragma once
#include <optional>
#include <string>

#include "platform/tcp_client.h"

// The [mail] PORT setting as a number, when it is a whole number from 1 to 65535 ("0995" is 995).
std::optional<int> Port_Number(const std::string& text);

// The [mail] TLS setting as read from tolvik.ini: "on", "off" or "starttls", in any case. An
// empty value (or none) follows the port: 995, the port of POP3 over TLS, means on, any other
// off. Any other value gives nothing: it is refused at start-up rather than guessed at.
std::optional<TlsMode> Tls_Setting(const std::string& tls, const std::string& port);

// What the refusal of an unknown TLS value says: the key and the values it takes.
std::string Unknown_Tls_Setting_Text(const std::string& tls);
