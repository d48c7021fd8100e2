/*
 * Drives the setup dialog in process, by clicks, keys and direct settings, and compares what it
 * shows and what it leaves in the settings file. The fixture gives each test its own folder, its
 * own place for the password key and a recorder that takes the message boxes, so a refusal is read
 * from a list instead of waiting for a person. A typical test writes a file, opens a dialog on it,
 * changes entries, presses the save button, and then checks the recorded boxes, the file and
 * whether the dialog is still open. Files are read back through the same settings functions or as
 * plain lines, the latter where order and untouched keys matter.
 */
#include "setup/form1.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sstream>
#include <vector>

#include "settings/ini.h"
#include "settings/protect.h"
#include "settings/scheduled_time.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/browser.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_folder.h"
#include "setup/twips.h"
#include "tests/support/user_data.h"

namespace {

using Box = RecordingBoxes::Box;

// Stands in the file before a save that ought to be refused; finding it unchanged shows that
// nothing was written.
const char* const Old_Settings = "[mail]\r\nSERVER=old.example.org\r\n";

// The lines of a settings file, without their line ends.
std::vector<std::string> lines_of(const std::string& contents) {
  std::vector<std::string> lines;
  std::istringstream in(contents);
  for (std::string line; std::getline(in, line);) {
    // getline stops at the line feed, so the carriage return of a CR LF ending is still on the
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string text_of(const QLineEdit* box) { return box->text().toStdString(); }

// A caption as it shows: the mnemonic's "&" only underlines its letter.
std::string shown(const QString& caption) { return QString(caption).remove('&').toStdString(); }

// What a screen reader calls `widget`: its name, or for a list (whose name is its current item
// on Linux) the label it is labelled by.
std::string accessible_name(QWidget* widget) {
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(widget);
  // The role decides where the name is looked up. For a list the relation to its label is
  // followed, and an empty string comes back when no label is tied to it, which then fails the
  // comparison in the caller.
  if (field->role() != QAccessible::ComboBox) return field->text(QAccessible::Name).toStdString();
  const auto labels = field->relations(QAccessible::Label);
  return labels.empty() ? "" : labels.front().first->text(QAccessible::Name).toStdString();
}

// As a person replaces what a box holds: select all, then type (or delete).
void retype(QLineEdit* box, const char* text) {
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  // Typing over a selection replaces it, but typing nothing leaves it standing, so an empty text
  // needs the Delete key.
  if (*text == '\0') QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

// As a person picks an item of the closed security list: by typing its name.
void choose(QComboBox* list, const char* item) { QTest::keyClicks(list, item); }

// A dialog writing into a fresh folder, with the password key in a fresh user data folder.
class SetupDialog : public testing::Test {
 protected:
  // Entries that pass every check.
  static void fill(Form1& form) {
    form.Text1->setText("pop.example.org");
    // Comes before the port on purpose: choosing a security can change the port, and the 110 set
    // next must be what stays.
    form.Combo1->setCurrentIndex(2);  // None
    form.Text2->setText("110");
    form.Text3->setText("ann");
    form.Text4->setText("s3cret word");
  }

  // Every entry and the half of the day, to see that a refusal changes none.
  static std::vector<std::string> state_of(const Form1& form) {
    return {text_of(form.Text1),
            text_of(form.Text2),
            text_of(form.Text3),
            text_of(form.Text4),
            text_of(form.Text5),
            text_of(form.Text6),
            text_of(form.Text7),
            form.Option1->isChecked() ? "am" : "",
            form.Option2->isChecked() ? "pm" : ""};
  }

  UserData user;
  TempFolder folder;
  // Built from folder, so it has to be declared after it; members are initialised in the order of
  // declaration.
  const std::string ini = folder.file("tolvik.ini");
  RecordingBoxes boxes;
};

// Fixes what a first run shows. The security and the port belong together, TLS with 995, and am is
// the half chosen. A file that does not exist is an ordinary start, so no box may appear.
TEST_F(SetupDialog, OpensWithTheDefaultsWithoutAFile) {
  Form1 form(boxes, ini);

  EXPECT_EQ(form.windowTitle().toStdString(), "Tolvik Setup");
  const std::pair<const QLineEdit*, const char*> boxes_and_texts[] = {
      {form.Text1, ""},
      {form.Text2, "995"},  // the port of TLS, the default security
      {form.Text3, ""},
      {form.Text4, ""},
      {form.Text5, "7"},
      {form.Text6, "00"},
      {form.Text7, "c:\\Program Files\\Cybiko\\CyberLoad\\"},
  };
  for (const auto& [box, text] : boxes_and_texts) {
    // An empty text would make a poor trace, but the five short ones are told apart well enough by
    // the failing comparison; the long path is replaced by its field's name.
    SCOPED_TRACE(box == form.Text7 ? "Text7" : text);
    EXPECT_EQ(text_of(box), text);
  }
  EXPECT_TRUE(form.Text4->placeholderText().isEmpty()) << "no password stored";
  const std::pair<QString, const char*> captions[] = {
      {form.Label1->text(),
       "Welcome to Tolvik Setup. This program will set up the basic nessacary information for Tolvik tp function."},
      {form.Frame1->title(), "Server Information"},
      {form.Label2->text(), "POP3 Server:"},
      {form.Label3->text(), "User Name:"},
      {form.Label4->text(), "Port:"},
      {form.Label5->text(), "Pass:"},
      {form.Command1->text(), "?"},
      {form.Frame2->title(), "Tolvik Information"},
      {form.Label6->text(), "Time To Download Mail:"},
      {form.Label8->text(), ":"},
      {form.Option1->text(), "am"},
      {form.Option2->text(), "pm"},
      {form.Label7->text(), "CyberLoad Path:"},
      {form.Command2->text(), "Save and Finish"},
      {form.Label9->text(), "Security:"},
      {form.Command3->text(), "Test"},
  };
  // The captions carry mnemonics, so they are compared as they show and a moved "&" does not
  // matter here.
  for (const auto& [caption, expected] : captions) EXPECT_EQ(shown(caption), expected);
  EXPECT_TRUE(form.Option1->isChecked());
  EXPECT_FALSE(form.Option2->isChecked());
  ASSERT_EQ(form.Combo1->count(), 3);
  EXPECT_EQ(form.Combo1->itemText(0).toStdString(), "TLS");
  EXPECT_EQ(form.Combo1->itemText(1).toStdString(), "STARTTLS");
  EXPECT_EQ(form.Combo1->itemText(2).toStdString(), "None");
  EXPECT_EQ(form.Combo1->currentText().toStdString(), "TLS");
  EXPECT_TRUE(boxes.shown.empty());
}

// Shows how the security is found when the file is old or incomplete. A known TLS value wins, in
// capitals or not. An unknown or absent one follows the port: 995 gives TLS, 110 gives None. With
// TLS but no port, the port follows instead, so TLS=off gives 110. With neither, the defaults of a
// new file apply.
TEST_F(SetupDialog, OpensWithWhatTheFileHolds) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> entries;  // Text1, Text2, Text3, Text5, Text6, Text7
    const char* half;
    const char* security;
    // Says whether the placeholder "(stored)" is due. The unprotected PASS=plain of an older file
    // counts as stored just as the protected form does.
    bool password_stored;
  };
  // The result is an optional; the fixture's key folder is what lets it hold a value here.
  const std::string pass = *Protect_Pass("s3cret word");
  const Case cases[] = {
      {"everything",
       "[cl]\r\nLOC=/home/ann/CyberLoad/"
       "\r\n[time]\r\nHOUR=9\r\nMIN=05\r\nAMPM=PM\r\n[mail]\r\nSERVER=pop.example.org\r\n"
       "PORT=1995\r\nUSER=ann\r\nPASS=" +
           pass + "\r\nTLS=starttls\r\n",
       {"pop.example.org", "1995", "ann", "9", "05", "/home/ann/CyberLoad/"},
       "pm",
       "STARTTLS",
       true},
      {"port 995 without TLS is TLS",
       "[mail]\r\nSERVER=old.example.org\r\nPORT=995\r\nPASS=plain\r\n",
       {"old.example.org", "995", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "am",
       "TLS",
       true},
      {"port 110 without TLS is none",
       "[mail]\r\nPORT=110\r\n[time]\r\nAMPM=pm\r\n",
       {"", "110", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "pm",
       "None",
       false},
      {"TLS in capitals",
       "[mail]\r\nTLS=ON\r\nPORT=110\r\n",
       {"", "110", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "am",
       "TLS",
       false},
      {"an unknown TLS follows the port",
       "[mail]\r\nTLS=maybe\r\nPORT=995\r\n",
       {"", "995", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "am",
       "TLS",
       false},
      {"TLS without a port takes its port",
       "[mail]\r\nTLS=off\r\n",
       {"", "110", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "am",
       "None",
       false},
      {"no account yet",
       "[mail]\r\nNEWONLY=1\r\n",
       {"", "995", "", "7", "00", "c:\\Program Files\\Cybiko\\CyberLoad\\"},
       "am",
       "TLS",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write_File(ini, c.file);
    Form1 form(boxes, ini);
    // The outer parentheses keep the macro from taking the commas inside the braces as its own.
    EXPECT_EQ((std::vector<std::string>{text_of(form.Text1), text_of(form.Text2), text_of(form.Text3),
                                        text_of(form.Text5), text_of(form.Text6), text_of(form.Text7)}),
              c.entries);
    EXPECT_EQ(form.Option2->isChecked() ? "pm" : "am", std::string(c.half));
    // The two buttons must differ, which rules out a dialog that opens with neither or both of
    // them chosen.
    EXPECT_NE(form.Option1->isChecked(), form.Option2->isChecked());
    EXPECT_EQ(form.Combo1->currentText().toStdString(), c.security);
    EXPECT_EQ(text_of(form.Text4), "") << "the password is never shown";
    EXPECT_EQ(form.Text4->placeholderText().toStdString(), c.password_stored ? "(stored)" : "");
    // An unknown or incomplete setting is made good on the screen alone; the file keeps its bytes
    // until a save.
    EXPECT_EQ(Read_File(ini), c.file) << "opening writes nothing";
  }
  EXPECT_TRUE(boxes.shown.empty());
}

// Hour and minute stop at two characters, so "123" leaves "12" and "5959" leaves "59". The limit
// is on length, not on value: "75" can still be typed and is left to the checks at saving.
TEST_F(SetupDialog, EntryBoxesLimitAndHideWhatIsTyped) {
  Form1 form(boxes, ini);
  form.Text5->clear();
  form.Text6->clear();
  QTest::keyClicks(form.Text5, "123");
  QTest::keyClicks(form.Text6, "5959");
  EXPECT_EQ(text_of(form.Text5), "12");
  EXPECT_EQ(text_of(form.Text6), "59");

  QTest::keyClicks(form.Text4, "secret");
  EXPECT_EQ(text_of(form.Text4), "secret");
  // text() holds the real password for the save, while displayText() is what the screen gets.
  EXPECT_EQ(form.Text4->displayText().toStdString(), "******");

  form.Option2->click();
  EXPECT_FALSE(form.Option1->isChecked()) << "am and pm are one group";
  form.Option1->click();
  EXPECT_FALSE(form.Option2->isChecked());
}

TEST_F(SetupDialog, ControlsStandWhereTheTwipsSay) {
  Form1 form(boxes, ini);
  const double dpi_x = form.logicalDpiX();
  const double dpi_y = form.logicalDpiY();
  // Converts left, top, width and height each on its own, so the rounding is per number.
  // Converting a right edge and subtracting could differ by a pixel.
  const auto px = [&](int left, int top, int width, int height) {
    return QRect(Twips_To_Pixels(left, dpi_x), Twips_To_Pixels(top, dpi_y), Twips_To_Pixels(width, dpi_x),
                 Twips_To_Pixels(height, dpi_y));
  };

  EXPECT_EQ(form.size(), px(0, 0, 4215, 5220).size()) << "the dialog's first 3060 twips, the security and sign-in rows";
  // Equal minimum and maximum are what fix the size; the flags below only decide which buttons the
  // window manager is asked for.
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  // The twips are relative to the stated parent. Text5 at 480 in Frame2, which starts at 1680,
  // stands at 2160 on the dialog. Text1 to Text4 and Command1 lie over Frame1 but are children of
  // the dialog, so their 840 and 1200 count from the dialog's top.
  struct Place {
    const char* name;
    const QWidget* widget;
    const QWidget* parent;
    QRect twips;
  };
  const Place places[] = {
      {"Label1", form.Label1, &form, {120, 0, 3975, 495}},
      {"Frame1", form.Frame1, &form, {0, 600, 4215, 975}},
      {"Label2", form.Label2, form.Frame1, {120, 240, 1335, 375}},
      {"Label3", form.Label3, form.Frame1, {120, 600, 1215, 255}},
      {"Label4", form.Label4, form.Frame1, {2400, 240, 615, 255}},
      {"Label5", form.Label5, form.Frame1, {2400, 600, 495, 255}},
      {"Text1", form.Text1, &form, {1320, 840, 975, 285}},
      {"Text2", form.Text2, &form, {2880, 840, 855, 285}},
      {"Command1", form.Command1, &form, {3840, 840, 255, 255}},
      {"Text3", form.Text3, &form, {1320, 1200, 975, 285}},
      {"Text4", form.Text4, &form, {2880, 1200, 855, 285}},
      {"Frame2", form.Frame2, &form, {0, 1680, 4215, 855}},
      {"Label6", form.Label6, form.Frame2, {120, 240, 2175, 255}},
      {"Text5", form.Text5, form.Frame2, {120, 480, 375, 285}},
      {"Label8", form.Label8, form.Frame2, {600, 480, 255, 255}},
      {"Text6", form.Text6, form.Frame2, {600, 480, 375, 285}},
      {"Option1", form.Option1, form.Frame2, {1080, 480, 615, 315}},
      {"Option2", form.Option2, form.Frame2, {1680, 480, 615, 315}},
      {"Label7", form.Label7, form.Frame2, {2520, 240, 1455, 255}},
      {"Text7", form.Text7, form.Frame2, {2520, 480, 1575, 285}},
      {"Command2", form.Command2, &form, {1320, 2640, 1455, 375}},
      {"Label9", form.Label9, &form, {120, 3180, 1095, 255}},
      {"Combo1", form.Combo1, &form, {1320, 3120, 1455, 345}},
      {"Command3", form.Command3, &form, {2880, 3120, 855, 345}},
      {"Label10", form.Label10, &form, {120, 3660, 1095, 255}},
      {"Combo2", form.Combo2, &form, {1320, 3600, 2775, 345}},
      {"Label11", form.Label11, &form, {120, 4080, 1095, 255}},
      {"Text8", form.Text8, &form, {1320, 4020, 2775, 285}},
      {"Command4", form.Command4, &form, {1320, 4440, 1815, 345}},
      {"Label12", form.Label12, &form, {120, 4860, 3975, 255}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.widget->parentWidget(), p.parent);
    EXPECT_EQ(p.widget->geometry(), px(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
  }
  // For the two lines a single edge is compared, since the other numbers given to px are zero.
  EXPECT_EQ(form.Line1->geometry().top(), px(0, 480, 0, 0).top());
  EXPECT_EQ(form.Line2->geometry().left(), px(2400, 0, 0, 0).left());

  // What lies on top where controls overlap.
  EXPECT_EQ(form.Frame2->childAt(form.Label8->geometry().center()), form.Text6) << "Text6 covers Label8";
  // The casts give the list one element type, without which it could not be deduced from two kinds
  // of widget.
  for (const QWidget* box :
       {static_cast<QWidget*>(form.Text1), static_cast<QWidget*>(form.Text4), static_cast<QWidget*>(form.Command1)}) {
    EXPECT_EQ(form.childAt(box->geometry().center()), box) << "above Frame1";
  }
}

TEST_F(SetupDialog, LabelsUseTheBoldSmallFontAndTheGreetingTheDialogs) {
  Form1 form(boxes, ini);
  for (const QLabel* label :
       {form.Label2, form.Label3, form.Label4, form.Label5, form.Label6, form.Label7, form.Label8}) {
    SCOPED_TRACE(label->text().toStdString());
    // family() gives the family that was asked for, not the one found, so this holds on a machine
    // without that font.
    EXPECT_EQ(label->font().family().toStdString(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 8.25);
    EXPECT_TRUE(label->font().bold());
  }
  // The greeting takes the dialog's own font, 8 points and not bold, where the labels above have
  // 8.25 and bold.
  EXPECT_EQ(form.Label1->font(), form.font());
  EXPECT_EQ(form.font().family().toStdString(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(form.font().pointSizeF(), 8);
  EXPECT_FALSE(form.font().bold());
}

// Checks the order twice: first the chain as it was set up, with disabled controls in it, then the
// stops that the Tab key makes in a window on screen.
TEST_F(SetupDialog, TabWalksTheControlsInOrderFromText1) {
  Form1 form(boxes, ini);
  const std::vector<QWidget*> order = {
      form.Text1,   form.Text2,    form.Command1, form.Text3,  form.Text4,    form.Text5,  form.Text6, form.Option1,
      form.Option2, form.Command2, form.Text7,    form.Combo1, form.Command3, form.Combo2, form.Text8, form.Command4};
  std::vector<QWidget*> chain;
  // The focus chain is a ring that also holds labels and frames, which are passed over. As Text1
  // is in the list, each lap adds at least one entry, so the loop ends even if a control has
  // dropped out of the chain, and the comparison then fails.
  for (QWidget* w = order.front(); chain.size() < order.size(); w = w->nextInFocusChain()) {
    if (std::find(order.begin(), order.end(), w) != order.end()) chain.push_back(w);
  }
  EXPECT_EQ(chain, order);

  form.show();
  // Until the window is active there may be no focus widget to ask about or to send keys to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.Text1);

  // Tab stops once in a group of option buttons; the arrow keys move inside it.
  // The client id and the sign-in button wait, disabled, until an OAuth 2.0 sign-in is chosen.
  const std::vector<QWidget*> expected = {form.Text2,    form.Command1, form.Text3,    form.Text4, form.Text5,
                                          form.Text6,    form.Option1,  form.Command2, form.Text7, form.Combo1,
                                          form.Command3, form.Combo2,   form.Text1};
  std::vector<QWidget*> walked;
  // Thirteen presses, the last of which has to come round to Text1 again. Option2 is left out
  // because the arrow keys reach it, Text8 and Command4 because they are disabled.
  for (size_t i = 0; i < expected.size(); ++i) {
    // The key goes to whatever has the focus at that moment, so one wrong stop shifts the ones
    // after it; compare from the first difference on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(walked, expected);
  form.Option1->setFocus();
  // Inside the group an arrow key moves the focus and the choice together.
  QTest::keyClick(form.Option1, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), form.Option2);
  EXPECT_TRUE(form.Option2->isChecked());
}

// The explanation has to come as an Information box with its own title, unlike the refusals. The
// lines are parted by a bare carriage return, which is part of the text compared.
TEST_F(SetupDialog, QuestionMarkExplainsThePort) {
  Form1 form(boxes, ini);
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  EXPECT_EQ(boxes.shown,
            (std::vector<Box>{{"Leave the port at 995 with TLS, which most POP3 servers take today,\r"
                               "or at 110 with STARTTLS or None.\r"
                               "Many providers need an app password for POP3, made in the account's security settings.",
                               "Info..", BoxIcon::Information}}));
}

// Each row spoils entries that would pass. The rows with two faults fix the order of the checks:
// server, then port, then user, then folder, then hour, then minute, with the server also ahead of
// the password. One box is shown for the first fault, not one for each.
TEST_F(SetupDialog, RefusedEntriesWriteNothingAndKeepTheDialog) {
  struct Case {
    const char* name;
    // Has to be a std::function: the edits made by set and both carry captures, which a plain
    // function pointer cannot.
    std::function<void(Form1&)> edit;
    const char* message;  // nullptr: saved
    // The folder is refused under "Sorry..", with two points, so its rows give their own title.
    const char* title = "Sorry...";
  };
  // Names the box by a pointer to member because the form does not exist yet when the table is
  // built; it is applied to the form that each row opens.
  const auto set = [](QLineEdit* Form1::*box, const char* text) {
    return [box, text](Form1& form) { (form.*box)->setText(text); };
  };
  // Applies a and then b to the same form, for the rows with two faults.
  const auto both = [](const std::function<void(Form1&)>& a, const std::function<void(Form1&)>& b) {
    return [a, b](Form1& form) {
      a(form);
      b(form);
    };
  };
  const Case cases[] = {
      {"all filled", [](Form1&) {}, nullptr},
      {"server empty", set(&Form1::Text1, ""), "A server must be specified."},
      {"port empty", set(&Form1::Text2, ""), "A port must be specified."},
      {"user empty", set(&Form1::Text3, ""), "A user must be specified."},
      {"password empty", set(&Form1::Text4, ""), "A password must be specified."},
      {"folder empty", set(&Form1::Text7, ""), "The path of CyberLoad was not specified...", "Sorry.."},
      {"hour empty", set(&Form1::Text5, ""), "The hour is an invalid number [1-12 only]."},
      {"minute empty", set(&Form1::Text6, ""), "The minute is an invalid number [0-59 only]."},
      {"server and password empty", both(set(&Form1::Text1, ""), set(&Form1::Text4, "")),
       "A server must be specified."},
      {"user and folder empty", both(set(&Form1::Text3, ""), set(&Form1::Text7, "")), "A user must be specified."},
      {"folder empty and hour 13", both(set(&Form1::Text7, ""), set(&Form1::Text5, "13")),
       "The path of CyberLoad was not specified...", "Sorry.."},
      {"hour and minute wrong", both(set(&Form1::Text5, "0"), set(&Form1::Text6, "60")),
       "The hour is an invalid number [1-12 only]."},
      {"blanks are entries", both(set(&Form1::Text1, " "), set(&Form1::Text7, " ")), nullptr},
      {"port not a number", set(&Form1::Text2, "pop"), "The port must be a whole number from 1 to 65535."},
      {"port 0", set(&Form1::Text2, "0"), "The port must be a whole number from 1 to 65535."},
      {"port 1", set(&Form1::Text2, "1"), nullptr},
      {"port 65535", set(&Form1::Text2, "65535"), nullptr},
      {"port 65536", set(&Form1::Text2, "65536"), "The port must be a whole number from 1 to 65535."},
      {"port -110", set(&Form1::Text2, "-110"), "The port must be a whole number from 1 to 65535."},
      {"port 110.0", set(&Form1::Text2, "110.0"), "The port must be a whole number from 1 to 65535."},
      {"port with a blank", set(&Form1::Text2, "110 "), "The port must be a whole number from 1 to 65535."},
      {"port wrong and user empty", both(set(&Form1::Text2, "pop"), set(&Form1::Text3, "")),
       "The port must be a whole number from 1 to 65535."},
      {"server empty and port wrong", both(set(&Form1::Text1, ""), set(&Form1::Text2, "pop")),
       "A server must be specified."},
      {"hour 0", set(&Form1::Text5, "0"), "The hour is an invalid number [1-12 only]."},
      {"hour 1", set(&Form1::Text5, "1"), nullptr},
      {"hour 12", set(&Form1::Text5, "12"), nullptr},
      {"hour 13", set(&Form1::Text5, "13"), "The hour is an invalid number [1-12 only]."},
      {"hour 07", set(&Form1::Text5, "07"), nullptr},
      {"hour 7.5", set(&Form1::Text5, "7.5"), "The hour is an invalid number [1-12 only]."},
      {"hour with blanks", set(&Form1::Text5, " 7"), nullptr},
      {"hour .5", set(&Form1::Text5, ".5"), "The hour is an invalid number [1-12 only]."},
      {"hour letters", set(&Form1::Text5, "ab"), "The hour is an invalid number [1-12 only]."},
      {"hour 1e", set(&Form1::Text5, "1e"), "The hour is an invalid number [1-12 only]."},
      {"hour a blank", set(&Form1::Text5, " "), "The hour is an invalid number [1-12 only]."},
      {"minute -1", set(&Form1::Text6, "-1"), "The minute is an invalid number [0-59 only]."},
      {"minute 0", set(&Form1::Text6, "0"), nullptr},
      {"minute 59", set(&Form1::Text6, "59"), nullptr},
      {"minute 60", set(&Form1::Text6, "60"), "The minute is an invalid number [0-59 only]."},
      {"minute 5", set(&Form1::Text6, "5"), nullptr},
      {"minute 0.5", set(&Form1::Text6, "0.5"), "The minute is an invalid number [0-59 only]."},
      {"minute letters", set(&Form1::Text6, "mm"), "The minute is an invalid number [0-59 only]."},
      {"minute 1e", set(&Form1::Text6, "1e"), "The minute is an invalid number [0-59 only]."},
      {"server with a line break", set(&Form1::Text1, "pop\nexample.org"),
       "The POP3 Server entry holds a line break. Please type it on one line."},
      {"password with a line break", set(&Form1::Text4, "s3cret\r\n"),
       "The Pass entry holds a line break. Please type it on one line."},
      {"folder with a line break", set(&Form1::Text7, "c:\\\nCyberLoad\\"),
       "The CyberLoad Path entry holds a line break. Please type it on one line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, as an accepted row replaces it and the next comparison needs the
    // old text.
    Write_File(ini, Old_Settings);
    boxes.shown.clear();
    Form1 form(boxes, ini);
    fill(form);
    c.edit(form);
    form.show();
    // Taken after the edit, so it holds the wrong entry too: a refusal has to leave that standing
    // for the user to correct.
    const auto before = state_of(form);

    QTest::mouseClick(form.Command2, Qt::LeftButton);

    if (c.message) {
      EXPECT_EQ(boxes.shown, (std::vector<Box>{{c.message, c.title, BoxIcon::Critical}}));
      EXPECT_EQ(Read_File(ini), Old_Settings);
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(state_of(form), before);
    } else {
      EXPECT_TRUE(boxes.shown.empty());
      // The new content is not compared here, just that the file changed; what a save writes is
      // spelled out in the tests further down.
      EXPECT_NE(Read_File(ini), Old_Settings);
      // Reads the time back as the scheduled run needs it. This matters for the rows such as "07",
      // " 7" and "5", which pass the checks in a form other than the one that a new file gets.
      EXPECT_TRUE(Read_Scheduled_Time(Read_Ini("time", "hour", ini), Read_Ini("time", "min", ini),
                                      Read_Ini("time", "ampm", ini)))
          << "a time tolvik can fire at";
      EXPECT_FALSE(form.isVisible());
    }
  }
}

// Fixes the whole layout of a file that did not exist. The entries are chosen to show what is
// reshaped: hour "07" becomes 7 and minute "5" becomes 05, while the blank before the server and
// the folder without a closing slash are kept as typed. TLS=off comes from the None that fill
// chooses.
TEST_F(SetupDialog, ANewFileGetsEveryKeyAndTheKeysThatBringNewMail) {
  Form1 form(boxes, ini);
  fill(form);
  form.Text1->setText(" pop.example.org");
  form.Text5->setText("07");
  form.Text6->setText("5");
  form.Text7->setText("/home/ann/.wine/drive_c/CyberLoad");

  // As in the program: the dialog runs until it closes; the save must end it.
  QTimer::singleShot(0, form.Command2, [&form] { QTest::mouseClick(form.Command2, Qt::LeftButton); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);

  auto lines = lines_of(Read_File(ini));
  // The protected password is taken out of the lines and judged on its own, so the comparison
  // below needs no knowledge of its text.
  const auto pass_line =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("PASS=", 0) == 0; });
  ASSERT_NE(pass_line, lines.end()) << Read_File(ini);
  // Five is the length of "PASS=". The copy has to be made before the erase, which makes the
  // iterator invalid.
  const std::string stored = pass_line->substr(5);
  lines.erase(pass_line);
  // READABLE, NEWONLY and PIPELINING have no field in the dialog; a new file gets them set to 1.
  EXPECT_EQ(lines, (std::vector<std::string>{"[cl]", "LOC=/home/ann/.wine/drive_c/CyberLoad", "READABLE=1", "[time]",
                                             "HOUR=7", "MIN=05", "AMPM=AM", "[mail]", "SERVER= pop.example.org",
                                             "PORT=110", "USER=ann", "TLS=off", "NEWONLY=1", "PIPELINING=1"}));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "protected form only";
  // Together with the search above this shows that the file holds the password in a form that can
  // be undone but not read off.
  EXPECT_EQ(Unprotect_Pass(stored), "s3cret word");
  EXPECT_TRUE(boxes.shown.empty());
}

// An older file must keep its own choices: NEWONLY=0 stays, CAFILE stays, and the keys given to a
// new file are not added. Each line also keeps its place, which is why the whole list is compared
// and not single keys.
TEST_F(SetupDialog, ChangingOnlyTheTimeKeepsThePasswordAndEveryOtherKeyAsTheyStand) {
  const std::string stored = *Protect_Pass("s3cret word");
  // An older file: no TLS, NEWONLY off by hand, no PIPELINING or READABLE, a key of its own.
  const std::string old_file = "[mail]\r\nSERVER=pop.example.org\r\nPORT=995\r\nUSER=ann\r\nPASS=" + stored +
                               "\r\nNEWONLY=0\r\nCAFILE=/etc/my-ca.pem\r\n[time]\r\nHOUR=7\r\nMIN=00\r\nAMPM=AM\r\n"
                               "[cl]\r\nLOC=/home/ann/CyberLoad/\r\n";
  Write_File(ini, old_file);
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  QTest::mouseClick(form.Text6, Qt::LeftButton);
  retype(form.Text6, "30");
  // Return in the field saves, so the password box is left empty on purpose and the stored
  // password has to be kept.
  QTest::keyClick(form.Text6, Qt::Key_Return);

  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(form.isVisible());
  // Besides MIN the one change is TLS=on, found from port 995 and put at the end of its section,
  // so that the security shown in the dialog is now written down.
  EXPECT_EQ(lines_of(Read_File(ini)),
            (std::vector<std::string>{"[mail]", "SERVER=pop.example.org", "PORT=995", "USER=ann", "PASS=" + stored,
                                      "NEWONLY=0", "CAFILE=/etc/my-ca.pem", "TLS=on", "[time]", "HOUR=7", "MIN=30",
                                      "AMPM=AM", "[cl]", "LOC=/home/ann/CyberLoad/"}))
      << "the stored password byte for byte; no key of a new file added";

  // A password typed over the stored one replaces it.
  Form1 again(boxes, ini);
  again.show();
  retype(again.Text4, "new word");
  QTest::mouseClick(again.Command2, Qt::LeftButton);
  EXPECT_TRUE(boxes.shown.empty());
  // Has to differ from the old text before it is undone, so that a save which kept the stored form
  // is noticed by itself.
  EXPECT_NE(Read_Ini("mail", "pass", ini), stored);
  EXPECT_EQ(Unprotect_Pass(Read_Ini("mail", "pass", ini)), "new word");
}

// A port that nobody typed follows the security: 995 with TLS, 110 with the other two. A typed
// port stays, even the usual one, so 995 typed and then None gives 995 with off. A port that was
// emptied follows again. A stored 995 or 110 follows as if never typed, while a stored 1995 stays.
TEST_F(SetupDialog, TheSecurityIsSavedAndThePortFollowsItUnlessTyped) {
  struct Case {
    const char* name;
    const char* file;    // nullptr: none
    const char* port;    // typed first; nullptr: left as the dialog opened
    const char* chosen;  // the security then chosen; nullptr: left as it was
    const char* saved_port;
    const char* tls;
  };
  const Case cases[] = {
      {"the default", nullptr, nullptr, nullptr, "995", "on"},
      {"STARTTLS", nullptr, nullptr, "STARTTLS", "110", "starttls"},
      {"None", nullptr, nullptr, "None", "110", "off"},
      {"a port typed, then a choice", nullptr, "2110", "STARTTLS", "2110", "starttls"},
      {"the usual port typed, then a choice", nullptr, "995", "None", "995", "off"},
      {"the port emptied, then a choice", nullptr, "", "None", "110", "off"},
      {"a stored 995 follows", "[mail]\r\nPORT=995\r\n", nullptr, "STARTTLS", "110", "starttls"},
      {"a stored 110 follows", "[mail]\r\nPORT=110\r\nTLS=off\r\n", nullptr, "TLS", "995", "on"},
      {"a stored port of its own stays", "[mail]\r\nPORT=1995\r\nTLS=on\r\n", nullptr, "None", "1995", "off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the next row would open on the port and security saved by the one before,
    // instead of on its own file or on none.
    std::filesystem::remove(ini);
    if (c.file) Write_File(ini, c.file);
    Form1 form(boxes, ini);
    form.show();
    // Real key strokes are needed here: the test is about telling a typed port from one that the
    // dialog put there, which setting the text directly might not show.
    retype(form.Text1, "pop.example.org");
    retype(form.Text3, "ann");
    retype(form.Text4, "secret");
    if (c.port) retype(form.Text2, c.port);
    // Comes after the port, since the question is what a later choice does to a port already
    // typed.
    if (c.chosen) choose(form.Combo1, c.chosen);
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Read_Ini("mail", "port", ini), c.saved_port);
    EXPECT_EQ(Read_Ini("mail", "tls", ini), c.tls);
  }
}

// Goes through the seven text boxes, both option buttons, the security list and the save button,
// with a fresh dialog and no file for each, and expects the same save from Return.
TEST_F(SetupDialog, EnterInAnyFieldPressesSaveAndFinish) {
  // Serves just to list the controls; its widgets are used for their object names and it is never
  // shown.
  Form1 probe(boxes, ini);
  const auto fields = {&Form1::Text1, &Form1::Text2, &Form1::Text3, &Form1::Text4,
                       &Form1::Text5, &Form1::Text6, &Form1::Text7};
  std::vector<QWidget*> focused;
  for (const auto field : fields) focused.push_back(probe.*field);
  focused.insert(focused.end(), {probe.Option1, probe.Option2, probe.Combo1, probe.Command2});
  for (size_t i = 0; i < focused.size(); ++i) {
    SCOPED_TRACE(focused[i]->objectName().toStdString());
    std::filesystem::remove(ini);
    Form1 form(boxes, ini);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Done after showing the window, and before the focus is set, so that Return finds entries
    // which pass the checks.
    fill(form);
    // Finds by name, in the dialog of this turn, the control that matches the one of the probe. An
    // object name must therefore be set and unique.
    QWidget* field = form.findChild<QWidget*>(focused[i]->objectName());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The file was removed at the start of the turn, so a user found in it can only come from this
    // save.
    EXPECT_EQ(Read_Ini("mail", "user", ini), "ann");
  }
  EXPECT_TRUE(boxes.shown.empty());

  // On the "?" button Enter presses that button.
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The "?" button is the exception: with the focus on it, Return must open the explanation and
  // leave the dialog unsaved.
  form.Command1->setFocus();
  QTest::keyClick(form.Command1, Qt::Key_Return);
  EXPECT_TRUE(form.isVisible());
  // The list was empty just before, so the one box in it belongs to this key press.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "Info..");
}

// Ties three things together for each field: the name that a screen reader speaks, the label set
// as its buddy, and the Alt key that leads to it. The names may differ from the captions, as for
// the hour and minute boxes, which share one visible label.
TEST_F(SetupDialog, EveryFieldIsNamedByItsLabelAndReachedByItsMnemonic) {
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  struct Case {
    QWidget* field;
    const char* name;
    QLabel* label;  // nullptr: a button named by its caption
    Qt::Key mnemonic;
  };
  const Case cases[] = {
      {form.Text1, "POP3 Server", form.Label2, Qt::Key_S},
      {form.Text2, "Port", form.Label4, Qt::Key_O},
      {form.Text3, "User Name", form.Label3, Qt::Key_U},
      {form.Text4, "Pass", form.Label5, Qt::Key_A},
      {form.Text5, "Time To Download Mail: hour", form.Label6, Qt::Key_I},
      {form.Text6, "Time To Download Mail: minute", form.Label8, Qt::Key_unknown},
      {form.Text7, "CyberLoad Path", form.Label7, Qt::Key_C},
      {form.Combo1, "Security:", form.Label9, Qt::Key_E},
      {form.Combo2, "Sign-in:", form.Label10, Qt::Key_G},
      {form.Text8, "Client ID", form.Label11, Qt::Key_unknown},  // disabled with the password
      {form.Option1, "am", nullptr, Qt::Key_M},
      {form.Option2, "pm", nullptr, Qt::Key_P},
      {form.Command1, "Port information", nullptr, Qt::Key_unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accessible_name(c.field), c.name);
    if (c.label) {
      EXPECT_EQ(c.label->buddy(), c.field);
    }
    // Key_unknown marks a row whose field has no mnemonic to try: the minute box, the client id
    // and the "?" button.
    if (c.mnemonic == Qt::Key_unknown) continue;
    // Parks the focus elsewhere first, so that finding it on the field is the work of the mnemonic
    // and not left over from the row before.
    form.Command2->setFocus();
    QTest::keyClick(&form, c.mnemonic, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), c.field);
  }
  // A mnemonic on a button takes the focus at once but finishes its click a moment later, so the
  // choice has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Option2->isChecked(); })) << "Alt+P chose pm";
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(form.isVisible());
}

// Saves three times from one dialog. The first is refused for the empty server, the second for
// minute 75, the third passes. The choice of pm has to last through both refusals, and no file may
// exist until the third.
TEST_F(SetupDialog, PmIsWrittenAsPmAndSurvivesRefusals) {
  Form1 form(boxes, ini);
  form.show();
  fill(form);
  QTest::mouseClick(form.Option2, Qt::LeftButton);
  form.Text1->clear();
  form.Text6->setText("75");

  QTest::mouseClick(form.Command2, Qt::LeftButton);
  form.Text1->setText("pop.example.org");
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(form.Option2->isChecked());
  EXPECT_FALSE(std::filesystem::exists(ini));

  form.Text6->setText("30");
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  // Still two boxes, so the third save raised none.
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(Read_Ini("time", "ampm", ini), "PM");
  const auto lines = lines_of(Read_File(ini));
  // Counts the lines because reading the key alone would not show a second AMPM line left beside
  // the first.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("AMPM=", 0) == 0; }), 1)
      << "one of the two writes only";
}

// Takes the way through the clipboard, by which a line break can get into a single-line box.
// Unrefused, the text after the break would start a line of its own in the settings file.
TEST_F(SetupDialog, PastedLineBreaksAreRefused) {
  Form1 form(boxes, ini);
  form.show();
  fill(form);
  // Emptied first, so that the box holds the pasted text and nothing of what fill put there.
  form.Text3->clear();
  QApplication::clipboard()->setText("ann\nPASS hunter2");
  form.Text3->paste();

  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(boxes.shown, (std::vector<Box>{{"The User Name entry holds a line break. Please type it on one line.",
                                            "Sorry...", BoxIcon::Critical}}));
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(form.isVisible());
}

// The key for the password cannot be made, so the save has to stop before the file is touched
// rather than write the other entries without a password.
TEST_F(SetupDialog, PasswordThatCannotBeProtectedSavesNothing) {
  Write_File(folder.file("not-a-folder"), "");
  // Points the data folder below an ordinary file. No directory can be created there, whoever runs
  // the test.
  setenv("XDG_DATA_HOME", folder.file("not-a-folder/data").c_str(), 1);
  // Confirms the setting-up itself: if a password could still be protected, the rest would prove
  // nothing.
  ASSERT_FALSE(Protect_Pass("probe")) << "the key cannot be made here";

  Form1 form(boxes, ini);
  form.show();
  fill(form);
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(boxes.shown, (std::vector<Box>{{"The password could not be protected, so nothing was saved.", "Sorry...",
                                            BoxIcon::Critical}}));
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(form.isVisible());
}

// Covers a file that cannot be created and one that cannot be changed. In both the message names
// the path, the dialog stays open with its entries, and no part of the save may be left behind.
TEST_F(SetupDialog, ASaveThatCannotBeWrittenSaysSoKeepsTheDialogAndTheOldFile) {
  struct Case {
    const char* name;
    std::string file;
    bool read_only_old_file;
  };
  const Case cases[] = {
      {"no such folder", folder.file("no such folder/tolvik.ini"), false},
      {"a file without write permission", ini, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    if (c.read_only_old_file) {
      Write_File(c.file, Old_Settings);
      // Takes away the write permission alone; the dialog can still read the file when it opens,
      // and the test can compare it afterwards.
      chmod(c.file.c_str(), 0444);
    }
    Form1 form(boxes, c.file);
    form.show();
    fill(form);
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    EXPECT_EQ(
        boxes.shown,
        (std::vector<Box>{{"The settings could not be saved to " + c.file + ".", "Sorry...", BoxIcon::Critical}}));
    EXPECT_TRUE(form.isVisible()) << "not closed as if saved";
    // Zero is the result of a dialog that has not been accepted, so a caller would not take the
    // save for done.
    EXPECT_EQ(form.result(), 0);
    if (c.read_only_old_file) {
      EXPECT_EQ(Read_File(c.file), Old_Settings) << "no entry of the eight was written";
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
  }
}

// Takes the two lengths on either side of the limit. 522 characters give a protected form of 752,
// above the 749 that Check_Protected_Length accepts, and 521 give 748, which fits. The longer one
// has to be refused at the save, as it could not be read back whole later.
TEST_F(SetupDialog, APasswordTooLongToReadBackIsRefused) {
  Write_File(ini, Old_Settings);
  Form1 form(boxes, ini);
  form.show();
  fill(form);
  form.Text4->setText(QString(522, 'p'));  // its protected form is 752 characters long
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(boxes.shown, (std::vector<Box>{{"The password is too long.", "Sorry...", BoxIcon::Critical}}));
  EXPECT_EQ(Read_File(ini), Old_Settings);
  EXPECT_TRUE(form.isVisible());

  boxes.shown.clear();
  // The same dialog goes on after the refusal, which shows that shortening the password is enough
  // to save.
  form.Text4->setText(QString(521, 'p'));  // 748
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(Unprotect_Pass(Read_Ini("mail", "pass", ini)), std::string(521, 'p')) << "comes back whole";
}

// Closing is the way out without saving. The entries would pass the checks, so an unchanged folder
// shows that closing does not save them.
TEST_F(SetupDialog, ClosingWithTheCloseBoxWritesNothing) {
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  fill(form);

  QTest::keyClick(form.Text1, Qt::Key_Escape);
  // QDialog on its own closes on Escape, so the dialog has to hold that key back.
  EXPECT_TRUE(form.isVisible()) << "no cancel button: Escape keeps the dialog";

  // Has to be in place before the close, as it records just the signals sent after it was made.
  QSignalSpy finished(&form, &QDialog::finished);
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(finished.size(), 1);
  // The first argument of the first signal is the result code.
  EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(boxes.shown.empty());
}

// The sign-in row: the file's endpoints offered and shown, the client id, the sign-in through
// the stand-in authorization server stored at once, the account named.
// An account whose password comes from a command, or that signs in with OAuth 2.0, has no
// password for the dialog to ask: it saves without one, and writes no PASS.
TEST_F(SetupDialog, AnAccountThatNeedsNoPasswordSavesWithoutOne) {
  struct Case {
    const char* name;
    std::string mail_keys;  // beside SERVER and USER
  };
  const Case cases[] = {
      {"the password of a command", "PASSCMD=pass show mail\r\n"},
      {"an OAuth 2.0 sign-in",
       "AUTH=auto\r\n[oauth]\r\nAUTH_URL=https://login.example.org/authorize\r\n"
       "TOKEN_URL=https://login.example.org/token\r\nCLIENT_ID=tolvik-test\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's keys come last because the second one opens an [oauth] section; anything put after
    // it would fall into that section.
    Write_File(ini, "[mail]\r\nSERVER=pop.example.org\r\nUSER=ann\r\n" + c.mail_keys);
    Form1 form(boxes, ini);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(text_of(form.Text4).empty());
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    // The text after << is worked out on a failure alone, when the list has a first box, so
    // front() is not called on an empty list.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_FALSE(form.isVisible()) << "saved";
    EXPECT_EQ(Read_Ini("time", "hour", ini), "7");
    // Reading gives the empty string here, in line with a save that had no password to write.
    EXPECT_EQ(Read_Ini("mail", "pass", ini), "");
    boxes.shown.clear();
  }
}

// Runs a whole sign-in: the dialog offers the file's endpoints, the browser answers, and the
// tokens are in the file without the save button being pressed. AUTH changes from plain to auto
// with it, since the stored sign-in is to be used from then on.
TEST_F(SetupDialog, SignsInWithTheBrowserAndSaysWhoIsSignedIn) {
  AuthorizationStandIn server;
  server.account = "ann@example.org";
  const OAuthSettings endpoints = server.Settings();
  Write_File(
      ini, "[mail]\r\nSERVER=pop.example.org\r\nUSER=ann\r\nAUTH=plain\r\n[oauth]\r\nAUTH_URL=" + endpoints.auth_url +
               "\r\nTOKEN_URL=" + endpoints.token_url + "\r\nCLIENT_ID=" + endpoints.client_id + "\r\nSCOPE=mail\r\n");
  Form1 form(boxes, ini);
  // The file's own endpoints add a fourth choice to the three that are there without them, and it
  // is the one chosen at the start.
  ASSERT_EQ(form.Combo2->count(), 4);
  EXPECT_EQ(form.Combo2->itemText(0).toStdString(), "Password");
  EXPECT_EQ(form.Combo2->itemText(1).toStdString(), "OAuth 2.0: Microsoft");
  EXPECT_EQ(form.Combo2->itemText(2).toStdString(), "OAuth 2.0: Google");
  EXPECT_EQ(form.Combo2->currentText().toStdString(), "OAuth 2.0: as in tolvik.ini");
  EXPECT_EQ(text_of(form.Text8), endpoints.client_id);
  EXPECT_EQ(form.Label12->text().toStdString(), "Not signed in.");
  EXPECT_EQ(form.Command4->text().toStdString(), "Sign in with &browser\u2026");
  EXPECT_TRUE(form.Command4->isEnabled());

  Browser browser;
  // Has to be set before the click, so that the sign-in goes to the test's browser and not to one
  // on the desktop.
  form.Set_Browser(browser.Face());
  form.Command4->click();
  // The click returns while the sign-in is still under way, so the events have to run until the
  // label changes. If it does not within 20 seconds, the label's text is printed with the failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Label12->text().startsWith("Signed in"); }, 20000))
      << form.Label12->text().toStdString();
  EXPECT_EQ(form.Label12->text().toStdString(), "Signed in as ann@example.org.");
  EXPECT_TRUE(boxes.shown.empty());
  const OAuthSettings stored = Read_OAuth_Settings(IniSnapshot(ini));
  // Read_OAuth_Settings gives the token in plain form, while the search of the raw file below must
  // not find it.
  EXPECT_EQ(stored.refresh, "refresh-1");
  EXPECT_EQ(stored.account, "ann@example.org");
  EXPECT_EQ(Read_Ini("mail", "auth", ini), "auto");
  EXPECT_EQ(Read_File(ini).find("refresh-1"), std::string::npos) << "stored protected";

  // Opened again, it says so; the password choice leaves the client id and the button aside.
  Form1 again(boxes, ini);
  EXPECT_EQ(again.Label12->text().toStdString(), "Signed in as ann@example.org.");
  // Row 0 is "Password", which needs neither a client id nor a browser.
  again.Combo2->setCurrentIndex(0);
  EXPECT_FALSE(again.Text8->isEnabled());
  EXPECT_FALSE(again.Command4->isEnabled());
}

// A save with "Password" chosen forgets a stored sign-in, which the sessions would otherwise go
// on logging in with; the endpoints stay for a later one. Any other choice keeps it.
TEST_F(SetupDialog, ASaveWithThePasswordChosenSignsOut) {
  struct Case {
    const char* name;
    int choice;  // the Sign-in list's row: 0 is "Password", 3 the file's own endpoints
    // What ought to be left after the save. For refresh it matters just whether it is empty: a
    // kept token is compared with the long one made below, not with this text.
    std::string refresh, account;
  };
  const Case cases[] = {
      {"Password", 0, "", ""},
      {"the stored sign-in's own", 3, "refresh-1", "ann@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write_File(ini, "[mail]\r\nAUTH=auto\r\n");
    // A token long enough for two pieces, so that each is forgotten.
    const std::string long_refresh = "refresh-1" + std::string(600, 'r');
    // Set by position, the address of the account last. The token is left empty here and handed to
    // Write_Sign_In by itself.
    const OAuthSettings endpoints{"https://login.example.org/authorize",
                                  "https://login.example.org/token",
                                  "tolvik-test",
                                  "",
                                  "mail",
                                  "",
                                  "ann@example.org"};
    ASSERT_TRUE(Write_Sign_In(endpoints, long_refresh, ini));
    ASSERT_FALSE(Read_Ini("oauth", "refresh2", ini).empty());
    Form1 form(boxes, ini);
    // Types a password in both rows, so the row chosen in the sign-in list is all that differs
    // between them.
    fill(form);
    form.Combo2->setCurrentIndex(c.choice);
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    const OAuthSettings stored = Read_OAuth_Settings(IniSnapshot(ini));
    EXPECT_EQ(stored.refresh, c.refresh.empty() ? "" : long_refresh);
    EXPECT_EQ(stored.account, c.account);
    // A second piece left behind would still hold part of the token, so it has to go and stay
    // together with the first.
    EXPECT_EQ(Read_Ini("oauth", "refresh2", ini).empty(), c.refresh.empty());
    // The endpoints outlast both saves, so the file can still offer its own sign-in after the
    // password was chosen.
    EXPECT_EQ(stored.token_url, endpoints.token_url);
    EXPECT_EQ(Read_Ini("mail", "auth", ini), "auto");
    boxes.shown.clear();
  }
}

// The file holds no client id and none is typed, so the click has to end in a box at once, before
// a browser is asked for.
TEST_F(SetupDialog, ASignInWithoutAClientIdIsRefusedAndAsksNothing) {
  Form1 form(boxes, ini);
  EXPECT_EQ(form.Combo2->count(), 3) << "no endpoints of the file's own";
  EXPECT_EQ(form.Combo2->currentText().toStdString(), "Password");
  // Choosing one of the OAuth rows is what enables the sign-in button, which a new dialog shows
  // disabled.
  form.Combo2->setCurrentIndex(1);  // Microsoft
  ASSERT_TRUE(form.Command4->isEnabled());
  form.Command4->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  // Looks for the telling part of the message, so the words around it may change.
  EXPECT_NE(boxes.shown[0].text.find("no CLIENT_ID"), std::string::npos) << boxes.shown[0].text;
  EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Critical);
  EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing written";
}

}  // namespace
