/*
 * Takes one sign-in from the settings file to a stored refresh token, waiting in a local event
 * loop for the client's callback. Each step that fails prints one line and returns 1, and
 * Write_Sign_In comes last, so a failed sign-in stores no token.
 */
#include "setup/sign_in_command.h"

#include <QEventLoop>

#include <optional>

#include "settings/ini.h"
#include "settings/protect.h"
#include "setup/sign_in_choice.h"

int Run_Sign_In(const std::string& settings_file, const OAuthClient::Browser& browser, std::ostream& out,
                std::ostream& err) {
  const IniSnapshot file(settings_file);
  OAuthSettings settings = Read_OAuth_Settings(file);
  if (const auto missing = Missing_For_Sign_In(settings)) {
    err << *missing << "\n";
    return 1;
  }
  // Checked before the browser opens, so a key problem ends the run before the user has gone
  // through the sign-in.
  if (const auto why = Make_Key_Private()) {
    err << *why << "\n";
    return 1;
  }
  OAuthClient client(settings);
  std::optional<OAuthOutcome> outcome;
  QEventLoop loop;
  client.Sign_In(browser, [&](const OAuthOutcome& o) {
    // Copied, because it is read after the callback has returned.
    outcome = o;
    loop.quit();
  });
  loop.exec();
  if (!outcome->tokens) {
    err << outcome->failure << "\n";
    return 1;
  }
  const std::vector<IniEntry> also = Auth_For_Sign_In(file.Read("mail", "auth"));
  settings.account = outcome->tokens->account;
  if (!Write_Sign_In(settings, outcome->tokens->refresh, settings_file, also)) {
    err << "The sign-in could not be stored in " << settings_file << ".\n";
    return 1;
  }
  const std::string& account = outcome->tokens->account;
  out << "Signed in" << (account.empty() ? "" : " as " + account) << ". The sign-in is stored in " << settings_file
      << ".\n";
  return 0;
}
