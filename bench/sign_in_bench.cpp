// The OAuth 2.0 sign-in and the refresh, timed against the tests' stand-in authorization server
// on loopback: what tolvik itself adds (Qt's flow, the redirect listener, the token requests),
// not a provider's page or the user's time there.
//
//   sign_in_bench [RUNS]     prints the median and the slowest of each, in milliseconds
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "oauth/oauth_client.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/browser.h"

namespace {

double Run_One(const std::function<void(OAuthClient::Done)>& start) {
  QEventLoop loop;
  QElapsedTimer timer;
  timer.start();
  bool granted = false;
  start([&](const OAuthOutcome& outcome) {
    granted = outcome.tokens.has_value();
    loop.quit();
  });
  loop.exec();
  if (!granted) std::fprintf(stderr, "a request failed\n");
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-8s median %6.2f ms   slowest %6.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  AuthorizationStandIn server;
  std::vector<double> sign_ins, refreshes;
  for (int k = 0; k < runs; ++k) {
    Browser browser;
    OAuthClient client(server.Settings());
    sign_ins.push_back(Run_One([&](OAuthClient::Done done) { client.Sign_In(browser.Face(), std::move(done)); }));
    OAuthClient later(server.Settings(server.Issue_Refresh_Token()));
    refreshes.push_back(Run_One([&](OAuthClient::Done done) { later.Refresh(std::move(done)); }));
  }
  Print("sign-in", sign_ins);
  Print("refresh", refreshes);
  return 0;
}
