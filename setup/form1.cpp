/*
 * Builds the setup dialog at fixed positions, fills it from the settings file and writes the
 * checked entries back. The constructor makes the controls, Form_Load gives them their contents,
 * and only then are the handlers for changed choices connected. Save and Test gather the entries
 * through typed() and stop at the first refusal, which leaves the dialog open. A Test and a
 * browser sign-in answer later through callbacks; probe_ and sign_in_ hold them meanwhile. oauth_
 * mirrors the sign-in stored in the file, which a finished browser sign-in writes without waiting
 * for a save.
 */
#include "setup/form1.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <iterator>
#include <utility>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "oauth/oauth_client.h"
#include "settings/ini.h"
#include "platform/message_boxes.h"
#include "settings/protect.h"
#include "platform/native_path.h"
#include "pop3/sasl.h"
#include "settings/scheduled_time.h"
#include "setup/account_probe.h"
#include "setup/saved_settings.h"
#include "setup/twips.h"

namespace {

// Both directions use the local 8-bit encoding, so an entry loaded and saved unchanged keeps its
// bytes as long as that encoding can hold it. Texts with an ellipsis bypass to_qt and use
// fromUtf8, since their bytes are UTF-8 whatever the locale.
QString to_qt(const char* text) { return QString::fromLocal8Bit(text); }
std::string from_qt(const QLineEdit* box) { return box->text().toLocal8Bit().toStdString(); }

// Linux has no "MS Sans Serif"; these stand in for it, nearest first.
QFont ms_sans_serif(double points, bool bold) {
  // Registered before the font is used, because Qt consults this table when it resolves a family
  // that is not installed.
  QFont::insertSubstitutions("MS Sans Serif",
                             {"Microsoft Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"});
  QFont font("MS Sans Serif");
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Places widgets by twips, converted with the screen's logical dpi of the dialog.
class Placer {
 public:
  // A twip is 1/1440 inch, so at 96 dpi a distance of 120 twips comes to 8 pixels. The two axes
  // keep their own dpi, as a screen may report different ones.
  explicit Placer(const QWidget* dialog) : dpi_x_(dialog->logicalDpiX()), dpi_y_(dialog->logicalDpiY()) {}
  int x(int twips) const { return Twips_To_Pixels(twips, dpi_x_); }
  int y(int twips) const { return Twips_To_Pixels(twips, dpi_y_); }
  void place(QWidget* widget, int left, int top, int width, int height) const {
    // Width and height are converted by themselves, not as the difference of two converted edges,
    // so a right or bottom edge can land a pixel away from where left + width or top + height
    // would convert to.
    widget->setGeometry(x(left), y(top), x(width), y(height));
  }

 private:
  double dpi_x_;
  double dpi_y_;
};

// Needs a widget class whose constructor takes a text and a parent. QComboBox and QFrame have
// none, so they are made by hand. The parent owns the widget and deletes it.
template <typename Widget>
Widget* make(QWidget* parent, const Placer& at, int left, int top, int width, int height, const char* text = "") {
  auto* widget = new Widget(to_qt(text), parent);
  at.place(widget, left, top, width, height);
  return widget;
}

QLabel* label(QWidget* parent, const Placer& at, int left, int top, int width, int height, const char* text,
              const QFont& font) {
  auto* widget = make<QLabel>(parent, at, left, top, width, height, text);
  widget->setFont(font);
  widget->setWordWrap(true);
  widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Keeps Qt from guessing that a text is rich text and interpreting markup in it, which matters
  // for Label12, whose words change at run time.
  widget->setTextFormat(Qt::PlainText);
  return widget;
}

QLineEdit* text_box(QWidget* parent, const Placer& at, int left, int top, int width, int height, const char* text) {
  auto* widget = make<QLineEdit>(parent, at, left, top, width, height, text);
  widget->setCursorPosition(0);  // a long default shows its beginning
  return widget;
}

// Enter presses a button that has the focus, else "Save and Finish", the dialog's default.
QPushButton* button(QWidget* parent, const Placer& at, int left, int top, int width, int height, const char* text) {
  auto* widget = make<QPushButton>(parent, at, left, top, width, height, text);
  widget->setAutoDefault(true);
  return widget;
}

// The label's mnemonic moves the focus to `field`, and a screen reader names the field by the
// label's words (which Qt finds only among a field's siblings, so they are also set here).
void tie(QLabel* label, QWidget* field, const QString& name) {
  label->setBuddy(field);
  field->setAccessibleName(name);
}
// Derives the spoken name from the label: "POP3 &Server:" becomes "POP3 Server". Label8 is only
// ":" and would give an empty name, so the hour and minute boxes are tied with names of their own.
void tie(QLabel* label, QWidget* field) { tie(label, field, label->text().remove('&').remove(':')); }

// A line from (x1, y1) to (x2, y2), horizontal or vertical, one pixel wide.
QFrame* line(QWidget* parent, const Placer& at, int x1, int y1, int x2, int y2) {
  auto* widget = new QFrame(parent);
  // Any pair of points with different y is drawn as a vertical line at x1, and x2 is then ignored.
  const bool horizontal = y1 == y2;
  widget->setFrameShape(horizontal ? QFrame::HLine : QFrame::VLine);
  widget->setFrameShadow(QFrame::Plain);
  if (horizontal) {
    // The end points may come in either order, and the added pixel includes the last one. Line2,
    // given from y 840 to 240, starts at 240 and runs 600 twips down plus that pixel.
    widget->setGeometry(at.x(std::min(x1, x2)), at.y(y1), at.x(std::abs(x2 - x1)) + 1, 1);
  } else {
    widget->setGeometry(at.x(x1), at.y(std::min(y1, y2)), 1, at.y(std::abs(y2 - y1)) + 1);
  }
  return widget;
}

}  // namespace

// Keeps only a reference to `boxes`, which must therefore outlive the dialog. The steps below
// depend on their order: controls first, then names, tab order and probe, then Form_Load, then the
// handlers that react to changes.
Form1::Form1(MessageBoxes& boxes, std::string settings_file, int test_limit_seconds)
    : boxes_(boxes), settings_file_(std::move(settings_file)) {
  setWindowTitle(to_qt("Tolvik Setup"));
  // CustomizeWindowHint switches off the default title bar hints, so the window gets just those
  // listed: title, system menu and close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  const Placer at(this);
  // The security row lies below the first controls, in room of its own, and the sign-in below it.
  setFixedSize(at.x(4215), at.y(5220));
  // A new dialog's font where the places were laid out: 8 point MS Sans Serif. With a larger
  // desktop font the greeting would not fit its two lines.
  setFont(ms_sans_serif(8, false));
  const QFont bold = ms_sans_serif(8.25, true);

  Label1 = label(this, at, 120, 0, 3975, 495,
                 "Welcome to Tolvik Setup. This program will set up the basic nessacary information for Tolvik tp "
                 "function.",
                 font());
  Line1 = line(this, at, 0, 480, 4200, 480);

  Frame1 = make<QGroupBox>(this, at, 0, 600, 4215, 975, "Server Information");
  Label2 = label(Frame1, at, 120, 240, 1335, 375, "POP3 &Server:", bold);
  Label3 = label(Frame1, at, 120, 600, 1215, 255, "&User Name:", bold);
  Label4 = label(Frame1, at, 2400, 240, 615, 255, "P&ort:", bold);
  Label5 = label(Frame1, at, 2400, 600, 495, 255, "P&ass:", bold);

  // The account's boxes belong to the dialog, over the frame's area; made after the frame, they
  // lie above it.
  Text1 = text_box(this, at, 1320, 840, 975, 285, "");
  Text2 = text_box(this, at, 2880, 840, 855, 285, "110");
  Command1 = button(this, at, 3840, 840, 255, 255, "?");
  Text3 = text_box(this, at, 1320, 1200, 975, 285, "");
  Text4 = text_box(this, at, 2880, 1200, 855, 285, "");
  Text4->setEchoMode(QLineEdit::Password);
  Text4->setStyleSheet("QLineEdit { lineedit-password-character: 42; lineedit-password-mask-delay: 0; }");  // '*'

  Frame2 = make<QGroupBox>(this, at, 0, 1680, 4215, 855, "Tolvik Information");
  Label6 = label(Frame2, at, 120, 240, 2175, 255, "T&ime To Download Mail:", bold);
  Text5 = text_box(Frame2, at, 120, 480, 375, 285, "7");
  // The limit also applies to text set by Form_Load: a stored "100" would be shown, and saved
  // again, as "10".
  Text5->setMaxLength(2);
  Label8 = label(Frame2, at, 600, 480, 255, 255, ":", bold);
  Text6 = text_box(Frame2, at, 600, 480, 375, 285, "00");
  Text6->setMaxLength(2);
  Text6->raise();  // covers Label8
  Option1 = make<QRadioButton>(Frame2, at, 1080, 480, 615, 315, "a&m");
  Option2 = make<QRadioButton>(Frame2, at, 1680, 480, 615, 315, "&pm");
  // The group is exclusive, so checking one button clears the other. Form_Load always checks one
  // of them, which is why a save needs to ask Option2 alone.
  auto* half_of_day = new QButtonGroup(this);
  half_of_day->addButton(Option1);
  half_of_day->addButton(Option2);
  Line2 = line(Frame2, at, 2400, 840, 2400, 240);
  Label7 = label(Frame2, at, 2520, 240, 1455, 255, "&CyberLoad Path:", bold);
  Text7 = text_box(Frame2, at, 2520, 480, 1575, 285, "c:\\Program Files\\Cybiko\\CyberLoad\\");

  Command2 = button(this, at, 1320, 2640, 1455, 375, "Save and &Finish");
  Command2->setDefault(true);

  Label9 = label(this, at, 120, 3180, 1095, 255, "S&ecurity:", bold);
  Combo1 = new QComboBox(this);
  at.place(Combo1, 1320, 3120, 1455, 345);
  Combo1->addItems({"TLS", "STARTTLS", "None"});  // in the order of Security
  Command3 = button(this, at, 2880, 3120, 855, 345, "&Test");

  Label10 = label(this, at, 120, 3660, 1095, 255, "Si&gn-in:", bold);
  Combo2 = new QComboBox(this);
  at.place(Combo2, 1320, 3600, 2775, 345);
  Label11 = label(this, at, 120, 4080, 1095, 255, "Client I&D:", bold);
  Text8 = text_box(this, at, 1320, 4020, 2775, 285, "");
  Command4 = button(this, at, 1320, 4440, 1815, 345, "");
  Command4->setText(QString::fromUtf8("Sign in with &browser\u2026"));
  Label12 = label(this, at, 120, 4860, 3975, 255, "", font());

  tie(Label2, Text1);
  tie(Label4, Text2);
  tie(Label3, Text3);
  tie(Label5, Text4);
  tie(Label6, Text5, "Time To Download Mail: hour");
  tie(Label8, Text6, "Time To Download Mail: minute");
  tie(Label7, Text7);
  tie(Label9, Combo1);
  tie(Label10, Combo2);
  tie(Label11, Text8);
  Command1->setAccessibleName("Port information");

  // Must come after the last control is made: the pointer members have no initial value, and the
  // table copies them. A new control needs a row here to be found by its object name.
  const std::pair<QWidget*, const char*> names[] = {
      {Label1, "Label1"},   {Line1, "Line1"},       {Frame1, "Frame1"},     {Label2, "Label2"},
      {Label3, "Label3"},   {Label4, "Label4"},     {Label5, "Label5"},     {Text1, "Text1"},
      {Text2, "Text2"},     {Command1, "Command1"}, {Text3, "Text3"},       {Text4, "Text4"},
      {Frame2, "Frame2"},   {Label6, "Label6"},     {Text5, "Text5"},       {Label8, "Label8"},
      {Text6, "Text6"},     {Option1, "Option1"},   {Option2, "Option2"},   {Line2, "Line2"},
      {Label7, "Label7"},   {Text7, "Text7"},       {Command2, "Command2"}, {Label9, "Label9"},
      {Combo1, "Combo1"},   {Command3, "Command3"}, {Label10, "Label10"},   {Combo2, "Combo2"},
      {Label11, "Label11"}, {Text8, "Text8"},       {Command4, "Command4"}, {Label12, "Label12"},
  };
  for (const auto& [widget, name] : names) widget->setObjectName(name);

  QWidget* const tab_order[] = {Text1,   Text2,    Command1, Text3,  Text4,    Text5,  Text6, Option1,
                                Option2, Command2, Text7,    Combo1, Command3, Combo2, Text8, Command4};
  // setTabOrder links two widgets at a time, so each call must start from the widget the one
  // before ended with; the 16 controls give 15 links.
  for (size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
  Text1->setFocus();

  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  // Only the default: Set_Browser may replace it until Command4_Click hands it to a sign-in.
  browser_ = [](const QUrl& page) { QDesktopServices::openUrl(page); };
  probe_ = std::make_unique<AccountProbe>(
      [this](const TestReport& report) {
        // Restored before the box is shown, so the button no longer offers to cancel a Test that
        // has ended.
        Command3->setText("&Test");
        boxes_.Show(report.text, report.signed_in ? "Info.." : "Sorry...",
                    report.signed_in ? BoxIcon::Information : BoxIcon::Critical);
      },
      test_limit_seconds);
  // `finished` is emitted after a save as well as after the close box, so a Test still running is
  // cancelled either way. Cancel is thus also called when no Test runs.
  connect(this, &QDialog::finished, this, [this] { probe_->Cancel(); });

  // Runs before the combo boxes are connected. Otherwise setting the stored security would call
  // Combo1_Click while port_typed_ is still false, and a stored port of 8110 would be replaced by
  // the usual one.
  Form_Load();
  connect(Combo1, &QComboBox::currentIndexChanged, this, &Form1::Combo1_Click);
  connect(Combo2, &QComboBox::currentIndexChanged, this, &Form1::Combo2_Click);
  // textEdited reports only the user's own edits, not setText, so a port filled in by Combo1_Click
  // does not count as typed.
  connect(Text2, &QLineEdit::textEdited, this, [this] { port_typed_ = true; });
}

// Defined here because the header only declares AccountProbe and OAuthClient, and the unique_ptr
// members need the complete types to delete them.
Form1::~Form1() = default;

void Form1::Form_Load() {
  const ShownSettings shown = Read_ShownSettings(settings_file_);
  // The strings are references into `shown`, which must live until the loop ends. The password is
  // left out on purpose: only the fact that one is stored reaches the dialog.
  const std::pair<QLineEdit*, const std::string&> entries[] = {
      {Text1, shown.server}, {Text2, shown.port},   {Text3, shown.user},
      {Text5, shown.hour},   {Text6, shown.minute}, {Text7, shown.path},
  };
  for (const auto& [box, text] : entries) {
    box->setText(to_qt(text.c_str()));
    box->setCursorPosition(0);  // a long entry shows its beginning
  }
  (shown.pm ? Option2 : Option1)->setChecked(true);
  Combo1->setCurrentIndex(static_cast<int>(shown.security));
  // A stored port other than the usual one for its security counts as the user's choice, so a
  // later change of Combo1 leaves it alone.
  port_typed_ = shown.port != Usual_Port(shown.security);
  password_stored_ = shown.password_stored;
  pass_command_ = shown.pass_command;
  oauth_ = Read_OAuth_Settings(IniSnapshot(settings_file_));
  sign_in_choices_ = Offered_Sign_In_Choices(oauth_);
  Combo2->clear();
  // The items must stay in step with sign_in_choices_, since sign_in_choice() uses the combo's
  // index to look up that vector.
  for (const SignInChoice choice : sign_in_choices_) Combo2->addItem(to_qt(Sign_In_Choice_Text(choice).c_str()));
  const SignInChoice stored = Stored_Sign_In_Choice(oauth_);
  // A stored choice that is not among those offered gives an index past the end, which Qt treats
  // as no selection and sign_in_choice() reads as Password.
  Combo2->setCurrentIndex(
      static_cast<int>(std::find(sign_in_choices_.begin(), sign_in_choices_.end(), stored) - sign_in_choices_.begin()));
  Text8->setText(to_qt(oauth_.client_id.c_str()));
  Label12->setText(to_qt(Sign_In_Status(oauth_).c_str()));
  // Called by hand, as its signal is not connected yet; it sets whether the client id and the
  // browser button are enabled.
  Combo2_Click();
  if (password_stored_) {
    // A placeholder is not part of the box's text, so typed() still sees an empty password and the
    // stored one is kept.
    Text4->setPlaceholderText("(stored)");
    Text4->setToolTip("A password is stored. Leave this empty to keep it, or type a new one.");
    Text4->setAccessibleDescription(Text4->toolTip());
  }
}

void Form1::Command1_Click() {
  boxes_.Show(
      "Leave the port at 995 with TLS, which most POP3 servers take today,\r"
      "or at 110 with STARTTLS or None.\r"
      "Many providers need an app password for POP3, made in the account's security settings.",
      "Info..", BoxIcon::Information);
}

void Form1::Combo1_Click() {
  // An emptied box is filled even when port_typed_ is set, so that a choice of security never
  // leaves it without a port.
  if (!port_typed_ || Text2->text().isEmpty()) Text2->setText(to_qt(Usual_Port(security()).c_str()));
}

void Form1::Command3_Click() {
  if (probe_->Running()) {
    probe_->Cancel();
    Command3->setText("&Test");
    return;
  }
  const Entries entries = typed();
  if (const auto refusal = Check_Account(entries)) return refuse(*refusal);
  if (const auto refusal = Check_Single_Lines(entries)) return refuse(*refusal);
  // One snapshot serves every key below, so the Test cannot mix values from before and after a
  // change to the file.
  const IniSnapshot file(settings_file_);
  // The login the daily session makes, with its secret: the password typed or stored, the
  // password command, or the stored OAuth 2.0 sign-in, as AUTH says.
  const std::optional<AuthMethod> auth = Auth_Setting(file.Read("mail", "auth"));
  if (!auth) return refuse({Unknown_Auth_Setting_Text(file.Read("mail", "auth")), "Sorry..."});
  auto secret = std::make_unique<LoginSecret>();
  // A typed password wins over the stored one, so a new password can be tried before it is saved;
  // the Test itself writes no settings.
  secret->Set(entries.pass.empty() ? Unprotect_Pass(file.Read("mail", "pass")) : entries.pass,
              file.Read("mail", "passcmd"), Read_OAuth_Settings(file), settings_file_);
  secret->Set_Method(*auth);
  const std::string ca_file = file.Read("mail", "cafile");
  // Set before Start, because the probe's callback puts "Test" back: were the order reversed, a
  // result reported at once would leave the button on "Cancel".
  Command3->setText("Cance&l");
  probe_->Start({entries.server, entries.port, entries.user, {}, Tls_Mode(security())}, security(),
                ca_file.empty() ? "" : Native_Path(ca_file), std::move(secret));
}

void Form1::Combo2_Click() {
  const bool oauth = sign_in_choice() != SignInChoice::Password;
  Text8->setEnabled(oauth);
  // The button also stays off while a sign-in is under way, whatever provider is chosen meanwhile.
  Command4->setEnabled(oauth && !sign_in_);
}

SignInChoice Form1::sign_in_choice() const {
  const int at = Combo2->currentIndex();
  // The index is -1 while nothing is selected, which must not reach the vector.
  return at < 0 ? SignInChoice::Password : sign_in_choices_[static_cast<size_t>(at)];
}

void Form1::Command4_Click() {
  if (sign_in_ || sign_in_choice() == SignInChoice::Password) return;
  const OAuthSettings endpoints = Sign_In_Endpoints(sign_in_choice(), oauth_, from_qt(Text8));
  if (const auto missing = Missing_For_Sign_In(endpoints)) return refuse({*missing, "Sorry..."});
  // Asked before the browser opens, so the user does not complete a sign-in whose token could then
  // not be stored.
  if (const auto why = Make_Key_Private()) return refuse(Unusable_Key_Refusal(*why));
  sign_in_ = std::make_unique<OAuthClient>(endpoints);
  Command4->setEnabled(false);
  Label12->setText(QString::fromUtf8("Waiting for the browser\u2026"));
  // `endpoints` is captured by value: what gets stored is the provider and client id the sign-in
  // began with, even if the user changes the controls while the browser is open.
  sign_in_->Sign_In(browser_, [this, endpoints](const OAuthOutcome& outcome) { Signed_In(endpoints, outcome); });
}

void Form1::Signed_In(const OAuthSettings& endpoints, const OAuthOutcome& outcome) {
  sign_in_.reset();
  Combo2_Click();
  // Replaces the waiting text with the sign-in already stored, which is what still holds if this
  // one failed.
  Label12->setText(to_qt(Sign_In_Status(oauth_).c_str()));
  if (!outcome.tokens) return boxes_.Show(outcome.failure, "Sorry...", BoxIcon::Critical);
  OAuthSettings stored = endpoints;
  stored.refresh = outcome.tokens->refresh;
  stored.account = outcome.tokens->account;
  const auto auth = Auth_For_Sign_In(Read_Ini("mail", "auth", settings_file_));
  if (!Write_Sign_In(stored, stored.refresh, settings_file_, auth))
    return refuse(Unsaved_Settings_Refusal(settings_file_));
  // Taken over only once the file is written, so after a failed write oauth_ and Label12 go on
  // describing the earlier sign-in.
  oauth_ = stored;
  Label12->setText(to_qt(Sign_In_Status(oauth_).c_str()));
}

// All checks, and the protection of the password, come before the single write, so a refusal at
// any step leaves the file untouched.
void Form1::Command2_Click() {
  const Entries entries = typed();
  if (const auto refusal = Check_Entries(entries)) return refuse(*refusal);
  if (const auto refusal = Check_Single_Lines(entries)) return refuse(*refusal);
  std::optional<std::string> pass;  // none: the stored one stays as it is
  if (!entries.pass.empty()) {
    if (const auto why = Make_Key_Private()) return refuse(Unusable_Key_Refusal(*why));
    pass = Protect_Pass(entries.pass);
    if (!pass) return refuse(Unprotected_Password_Refusal());
    // Can be checked only now, since the limit applies to the protected text and not to what was
    // typed.
    if (const auto refusal = Check_Protected_Length(*pass)) return refuse(*refusal);
  }
  // The checks passed, so this is a time: written in the one form the daily trigger matches.
  const auto time = Read_Scheduled_Time(entries.hour, entries.minute, Option2->isChecked() ? "PM" : "AM");

  // One replace for all: a failed save leaves the old file as it was. It is said so, and the
  // dialog stays open with every entry, since closing as if saved would leave tolvik without
  // its settings.
  const bool new_file = !std::filesystem::exists(settings_file_);
  // `new_file` is settled before the write, as afterwards the file would exist in any case and its
  // starting keys would be left out.
  std::vector<IniEntry> saved = Entries_To_Save(entries, *time, security(), pass, new_file);
  // With "Password" chosen, a stored sign-in would go on being what the sessions log in with.
  if (sign_in_choice() == SignInChoice::Password) {
    // Read afresh, because a browser sign-in may have changed the file since load. Joining the
    // same list lets the sign-out succeed or fail together with the other entries.
    for (IniEntry& entry : Sign_Out_Entries(IniSnapshot(settings_file_))) saved.push_back(std::move(entry));
  }
  if (!Write_Ini_Entries(saved, settings_file_)) return refuse(Unsaved_Settings_Refusal(settings_file_));
  accept();
}

// The dialog has no cancel button: Escape does not close it, only the close box does.
void Form1::keyPressEvent(QKeyEvent* event) {
  // Without this, QDialog would reject the dialog on Escape. Other keys go on to QDialog, which
  // lets Enter press the default button.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) return event->ignore();
  QDialog::keyPressEvent(event);
}

Entries Form1::typed() const {
  // Filled by position, so the order must match the fields of Entries. The last value lifts the
  // need for a password when PASSCMD was present at load or an OAuth 2.0 sign-in is chosen.
  return {from_qt(Text1), from_qt(Text2),   from_qt(Text3),
          from_qt(Text4), from_qt(Text5),   from_qt(Text6),
          from_qt(Text7), password_stored_, pass_command_ || sign_in_choice() != SignInChoice::Password};
}

// Valid only while Combo1's items follow the order of Security; Form_Load relies on the same match
// in the other direction.
Security Form1::security() const { return static_cast<Security>(Combo1->currentIndex()); }

void Form1::refuse(const Refusal& refusal) { boxes_.Show(refusal.message, refusal.title, BoxIcon::Critical); }
