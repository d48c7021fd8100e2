/*
 * Carries the account's security from the stored TLS text to the dialog's choice, and from there
 * to text or session mode.
 */
#include "setup/security_choice.h"

#include "pop3/tls_setting.h"

Security Stored_Security(const std::string& tls, const std::string& port) {
  // value_or's argument is evaluated even when the stored value is accepted, so Tls_Setting must
  // give a mode for an empty value with any port.
  switch (Tls_Setting(tls, port).value_or(*Tls_Setting("", port))) {
    case TlsMode::On: return Security::Tls;
    case TlsMode::Starttls: return Security::Starttls;
    case TlsMode::Off: return Security::None;
  }
  return Security::None;
}

std::string Tls_Value(Security security) {
  switch (security) {
    case Security::Tls: return "on";
    case Security::Starttls: return "starttls";
    case Security::None: return "off";
  }
  return "off";
}

TlsMode Tls_Mode(Security security) {
  switch (security) {
    case Security::Tls: return TlsMode::On;
    case Security::Starttls: return TlsMode::Starttls;
    case Security::None: return TlsMode::Off;
  }
  return TlsMode::Off;
}

std::string Usual_Port(Security security) { return security == Security::Tls ? "995" : "110"; }
