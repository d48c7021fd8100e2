#pragma once
#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "setup/entry_checks.h"
#include "oauth/oauth_settings.h"
#include "setup/security_choice.h"
#include "setup/sign_in_choice.h"

class AccountProbe;
class MessageBoxes;
class OAuthClient;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The setup dialog: the POP3 account and its security, the daily time and the CyberLoad folder,
// checked and written to the settings file. It opens with what that file holds, so a change of
// one entry needs no other typed again; the stored password is never shown.
class Form1 : public QDialog {
 public:
  // The longest a Test takes before it says what it was waiting for.
  static constexpr int Test_Limit_Seconds = 30;

  // `settings_file` is read at load and written by a save (Settings_Path() in the program).
  Form1(MessageBoxes& boxes, std::string settings_file, int test_limit_seconds = Test_Limit_Seconds);
  ~Form1() override;

  // Fills the entries from the settings file, the defaults where it holds nothing. Called once,
  // by the constructor, when the controls stand.
  void Form_Load();
  // The port information box.
  void Command1_Click();
  // Checks the entries; a refusal shows a critical box and keeps the dialog open with every
  // entry as it was. Otherwise writes them and closes the dialog: an empty password keeps the
  // stored one as it is, and a new file also gets the keys that bring each day's new mail.
  void Command2_Click();
  // A security chosen: the port follows it unless the user typed one.
  void Combo1_Click();
  // The Test: signs in with the account as typed (an empty password: the stored one) and says
  // in one box what it found or what to change; pressed while a Test runs, cancels it.
  void Command3_Click();
  // A sign-in chosen: the client id and the button serve an OAuth 2.0 one only.
  void Combo2_Click();
  // "Sign in with browser…": the OAuth 2.0 sign-in of the chosen provider in the desktop's
  // browser, with the client id typed. Once it succeeds it is stored at once, with AUTH=auto
  // unless AUTH names a token mechanism, and the line below names the account.
  void Command4_Click();
  // Where the sign-in page is opened: the desktop's browser, unless a test plays it.
  void Set_Browser(std::function<void(const QUrl&)> browser) { browser_ = std::move(browser); }

  // The controls, named as the handlers know them.
  QLabel* Label1;
  QFrame* Line1;
  QGroupBox* Frame1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLineEdit* Text1;  // POP3 server, key server
  QLineEdit* Text2;  // POP3 port, key port
  QPushButton* Command1;
  QLineEdit* Text3;  // user name, key user
  QLineEdit* Text4;  // password, key pass (written protected)
  QGroupBox* Frame2;
  QLabel* Label6;
  QLineEdit* Text5;       // hour, key hour
  QLabel* Label8;         // ":" between hour and minute, covered by Text6
  QLineEdit* Text6;       // minute, key min
  QRadioButton* Option1;  // "am": key ampm = AM
  QRadioButton* Option2;  // "pm": key ampm = PM
  QFrame* Line2;
  QLabel* Label7;
  QLineEdit* Text7;  // CyberLoad folder, key loc
  QPushButton* Command2;
  QLabel* Label9;
  QComboBox* Combo1;      // security: TLS, STARTTLS, None in the order of Security; key tls
  QPushButton* Command3;  // "Test", "Cancel" while a Test runs
  QLabel* Label10;
  QComboBox* Combo2;  // sign-in: password, or OAuth 2.0 at a provider (SignInChoice, as offered)
  QLabel* Label11;
  QLineEdit* Text8;       // client id, key [oauth] client_id
  QPushButton* Command4;  // "Sign in with browser…"
  QLabel* Label12;        // who is signed in

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Entries typed() const;
  Security security() const;
  void refuse(const Refusal& refusal);
  SignInChoice sign_in_choice() const;
  void Signed_In(const OAuthSettings& endpoints, const struct OAuthOutcome& outcome);

  MessageBoxes& boxes_;
  const std::string settings_file_;
  bool password_stored_ = false;  // tolvik.ini held a password at load: an empty Text4 keeps it
  bool pass_command_ = false;     // tolvik.ini held a PASSCMD at load, which gives the password
  bool port_typed_ = false;       // Text2 holds a port of the user's (typed, or a stored unusual one)
  std::unique_ptr<AccountProbe> probe_;
  OAuthSettings oauth_;                        // [oauth] as the file holds it
  std::vector<SignInChoice> sign_in_choices_;  // Combo2's, in its order
  std::unique_ptr<OAuthClient> sign_in_;       // a sign-in under way
  std::function<void(const QUrl&)> browser_;
};
