#include "pop3/sasl.h"

#include "pop3/base64.h"
#include "pop3/capabilities.h"
#include "pop3/case_blind.h"

namespace {

// POP3's longest command line, CR LF included.
constexpr size_t Command_Line_Limit = 255;

bool offers_mechanism(std::string_view capa_reply, std::string_view name) {
  const std::optional<std::string_view> mechanisms = Capability_Arguments(capa_reply, "SASL");
  if (!mechanisms) return false;
  std::string_view rest = *mechanisms;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    if (Same_Case_Blind(rest.substr(0, blank), name)) return true;
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  }
  return false;
}

std::string_view mechanism_name(AuthMethod method) {
  switch (method) {
    case AuthMethod::Plain: return "PLAIN";
    case AuthMethod::Xoauth2: return "XOAUTH2";
    case AuthMethod::Oauthbearer: return "OAUTHBEARER";
    case AuthMethod::User:
    case AuthMethod::Auto: break;
  }
  return {};
}

// A name in OAUTHBEARER's header, where "," ends it and "=" starts an escape.
std::string sasl_name(std::string_view user) {
  std::string name;
  for (const char c : user) {
    if (c == ',') name += "=2C";
    else if (c == '=') name += "=3D";
    else name += c;
  }
  return name;
}

}  // namespace

std::optional<AuthMethod> Auth_Setting(const std::string& value) {
  struct Name {
    std::string_view text;
    AuthMethod method;
  };
  constexpr Name Names[] = {{"", AuthMethod::User},
                            {"user", AuthMethod::User},
                            {"plain", AuthMethod::Plain},
                            {"xoauth2", AuthMethod::Xoauth2},
                            {"oauthbearer", AuthMethod::Oauthbearer},
                            {"auto", AuthMethod::Auto}};
  for (const Name& name : Names)
    if (Same_Case_Blind(value, name.text)) return name.method;
  return std::nullopt;
}

std::string Unknown_Auth_Setting_Text(const std::string& value) {
  return "Unknown value \"" + value +
         "\" of AUTH in the [mail] section of tolvik.ini: AUTH takes user, plain, xoauth2, oauthbearer or auto.";
}

bool Uses_Access_Token(AuthMethod method) { return method == AuthMethod::Xoauth2 || method == AuthMethod::Oauthbearer; }

AuthMethod Choose_Auth_Method(AuthMethod setting, std::string_view capa_reply, bool signed_in) {
  if (setting != AuthMethod::Auto) return setting;
  if (signed_in) return offers_mechanism(capa_reply, "OAUTHBEARER") ? AuthMethod::Oauthbearer : AuthMethod::Xoauth2;
  return offers_mechanism(capa_reply, "PLAIN") ? AuthMethod::Plain : AuthMethod::User;
}

std::string Plain_Response(std::string_view user, std::string_view password) {
  std::string message;
  message += '\0';
  message += user;
  message += '\0';
  message += password;
  return Base64_Encode(message);
}

std::string Xoauth2_Response(std::string_view user, std::string_view token) {
  std::string message = "user=";
  message += user;
  message +=
      "\x01"
      "auth=Bearer ";
  message += token;
  message += "\x01\x01";
  return Base64_Encode(message);
}

std::string Oauthbearer_Response(std::string_view user, std::string_view token, std::string_view host, int port) {
  std::string message = "n,a=" + sasl_name(user) + ",\x01host=";
  message += host;
  message += "\x01port=" + std::to_string(port) +
             "\x01"
             "auth=Bearer ";
  message += token;
  message += "\x01\x01";
  return Base64_Encode(message);
}

AuthCommand Auth_Command(AuthMethod method, std::string_view response) {
  std::string command = "AUTH ";
  command += mechanism_name(method);
  std::string with_response = command + " ";
  with_response += response;
  with_response += "\r\n";
  if (with_response.size() <= Command_Line_Limit) return {with_response, ""};
  std::string continuation{response};
  continuation += "\r\n";
  return {command + "\r\n", continuation};
}

std::string Auth_Command_For_Log(AuthMethod method) {
  std::string command = "AUTH ";
  command += mechanism_name(method);
  return command + "\r\n";
}

std::string Sasl_Error_Answer(AuthMethod method) {
  switch (method) {
    case AuthMethod::Oauthbearer: return Base64_Encode("\x01") + "\r\n";
    case AuthMethod::Xoauth2: return "\r\n";
    default: return "*\r\n";
  }
}

std::optional<std::string> Sasl_Challenge_Text(std::string_view reply) {
  if (!reply.starts_with("+ ") || !reply.ends_with("\r\n")) return std::nullopt;
  return Base64_Decode(reply.substr(2, reply.size() - 4));
}
