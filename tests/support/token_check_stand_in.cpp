// A stand-in for an OAuth 2.0 provider's token introspection, as Dovecot's oauth2 passdb asks
// it: "Authorization: Bearer TOKEN" on every request. The tokens it knows are the lines
// "TOKEN USER" of TOKENS_FILE, read again on each request, so a test can add and revoke them.
//
//   token_check_stand_in TOKENS_FILE PORT_FILE
//
// It listens on 127.0.0.1 at a free port, writes the port to PORT_FILE and serves until killed.
#include <QCoreApplication>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/http_stand_in.h"

namespace {

// The user of `token` in the file, or "".
std::string user_of(const std::string& tokens_file, const std::string& token) {
  std::ifstream in(tokens_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string known, user;
    if (words >> known >> user && known == token) return user;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: token_check_stand_in TOKENS_FILE PORT_FILE\n";
    return 2;
  }
  QCoreApplication app(argc, argv);
  const std::string tokens_file = argv[1];
  HttpStandIn server([&tokens_file](const HttpStandIn::Request& request) {
    const auto authorization = request.headers.find("authorization");
    constexpr std::string_view Bearer = "Bearer ";
    std::string user;
    if (authorization != request.headers.end() && authorization->second.starts_with(Bearer))
      user = user_of(tokens_file, authorization->second.substr(Bearer.size()));
    return HttpStandIn::Answer{
        200, user.empty() ? R"({"active": false})" : R"({"active": true, "username": ")" + user + "\"}",
        "application/json", ""};
  });
  if (!server.Listening()) return 1;
  std::ofstream(argv[2]) << server.Port() << "\n";
  return QCoreApplication::exec();
}
