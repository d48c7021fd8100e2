#include "setup/form1.h"

#include <QApplication>
#include <QClipboard>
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
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_folder.h"
#include "setup/twips.h"
#include "tests/support/user_data.h"

namespace {

using Box = RecordingBoxes::Box;

const char* const Old_Settings = "[mail]\r\nSERVER=old.example.org\r\n";

// The lines of a settings file, without their line ends.
std::vector<std::string> lines_of(const std::string& contents) {
  std::vector<std::string> lines;
  std::istringstream in(contents);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string text_of(const QLineEdit* box) { return box->text().toStdString(); }

// A dialog writing into a fresh folder, with the password key in a fresh user data folder.
class SetupDialog : public testing::Test {
 protected:
  // Entries that pass every check.
  static void fill(Form1& form) {
    form.Text1->setText("pop.example.org");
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
  const std::string ini = folder.file("tolvik.ini");
  RecordingBoxes boxes;
};

TEST_F(SetupDialog, OpensWithTheDefaultsAndReadsNoFile) {
  Write_File(ini, "[mail]\r\nSERVER=old.example.org\r\nPORT=995\r\n[time]\r\nHOUR=9\r\nAMPM=PM\r\n");
  Form1 form(boxes, ini);

  EXPECT_EQ(form.windowTitle().toStdString(), "Tolvik Setup");
  const std::pair<const QLineEdit*, const char*> boxes_and_texts[] = {
      {form.Text1, ""},
      {form.Text2, "110"},
      {form.Text3, ""},
      {form.Text4, ""},
      {form.Text5, "7"},
      {form.Text6, "00"},
      {form.Text7, "c:\\Program Files\\Cybiko\\CyberLoad\\"},
  };
  for (const auto& [box, text] : boxes_and_texts) {
    SCOPED_TRACE(box == form.Text7 ? "Text7" : text);
    EXPECT_EQ(text_of(box), text);
  }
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
  };
  for (const auto& [caption, expected] : captions) EXPECT_EQ(caption.toStdString(), expected);
  EXPECT_TRUE(form.Option1->isChecked());
  EXPECT_FALSE(form.Option2->isChecked());
  EXPECT_TRUE(boxes.shown.empty());
}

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
  const auto px = [&](int left, int top, int width, int height) {
    return QRect(Twips_To_Pixels(left, dpi_x), Twips_To_Pixels(top, dpi_y), Twips_To_Pixels(width, dpi_x),
                 Twips_To_Pixels(height, dpi_y));
  };

  EXPECT_EQ(form.size(), px(0, 0, 4215, 3060).size());
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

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
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.widget->parentWidget(), p.parent);
    EXPECT_EQ(p.widget->geometry(), px(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
  }
  EXPECT_EQ(form.Line1->geometry().top(), px(0, 480, 0, 0).top());
  EXPECT_EQ(form.Line2->geometry().left(), px(2400, 0, 0, 0).left());

  // What lies on top where controls overlap.
  EXPECT_EQ(form.Frame2->childAt(form.Label8->geometry().center()), form.Text6) << "Text6 covers Label8";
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
    EXPECT_EQ(label->font().family().toStdString(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 8.25);
    EXPECT_TRUE(label->font().bold());
  }
  EXPECT_EQ(form.Label1->font(), form.font());
  EXPECT_EQ(form.font().family().toStdString(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(form.font().pointSizeF(), 8);
  EXPECT_FALSE(form.font().bold());
}

TEST_F(SetupDialog, TabWalksTheControlsInOrderFromText1) {
  Form1 form(boxes, ini);
  const std::vector<QWidget*> order = {form.Text1, form.Text2,   form.Command1, form.Text3,    form.Text4, form.Text5,
                                       form.Text6, form.Option1, form.Option2,  form.Command2, form.Text7};
  std::vector<QWidget*> chain;
  for (QWidget* w = order.front(); chain.size() < order.size(); w = w->nextInFocusChain()) {
    if (std::find(order.begin(), order.end(), w) != order.end()) chain.push_back(w);
  }
  EXPECT_EQ(chain, order);

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.Text1);

  // Tab stops once in a group of option buttons; the arrow keys move inside it.
  std::vector<QWidget*> walked;
  for (size_t i = 0; i < order.size() - 1; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(walked, (std::vector<QWidget*>{form.Text2, form.Command1, form.Text3, form.Text4, form.Text5, form.Text6,
                                           form.Option1, form.Command2, form.Text7, form.Text1}));
  form.Option1->setFocus();
  QTest::keyClick(form.Option1, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), form.Option2);
  EXPECT_TRUE(form.Option2->isChecked());
}

TEST_F(SetupDialog, QuestionMarkExplainsThePort) {
  Form1 form(boxes, ini);
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  EXPECT_EQ(boxes.shown, (std::vector<Box>{{"Unless you know otherwise, leave the port\r"
                                            "at 110, which is the normal port for most POP3 servers.",
                                            "Info..", BoxIcon::Information}}));
}

TEST_F(SetupDialog, RefusedEntriesWriteNothingAndKeepTheDialog) {
  struct Case {
    const char* name;
    std::function<void(Form1&)> edit;
    const char* message;  // nullptr: saved
    const char* title = "Sorry...";
  };
  const auto set = [](QLineEdit* Form1::*box, const char* text) {
    return [box, text](Form1& form) { (form.*box)->setText(text); };
  };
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
      {"port not a number", set(&Form1::Text2, "pop"), nullptr},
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
    Write_File(ini, Old_Settings);
    boxes.shown.clear();
    Form1 form(boxes, ini);
    fill(form);
    c.edit(form);
    form.show();
    const auto before = state_of(form);

    QTest::mouseClick(form.Command2, Qt::LeftButton);

    if (c.message) {
      EXPECT_EQ(boxes.shown, (std::vector<Box>{{c.message, c.title, BoxIcon::Critical}}));
      EXPECT_EQ(Read_File(ini), Old_Settings);
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(state_of(form), before);
    } else {
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_NE(Read_File(ini), Old_Settings);
      EXPECT_TRUE(Read_Scheduled_Time(Read_Ini("time", "hour", ini), Read_Ini("time", "min", ini),
                                      Read_Ini("time", "ampm", ini)))
          << "a time tolvik can fire at";
      EXPECT_FALSE(form.isVisible());
    }
  }
}

TEST_F(SetupDialog, SavesTheEightKeysAndEnds) {
  Form1 form(boxes, ini);
  fill(form);
  form.Text1->setText(" pop.example.org");
  form.Text5->setText("07");
  form.Text6->setText("5");
  form.Text7->setText("/home/ann/.wine/drive_c/CyberLoad");

  // As in the program: the dialog runs until it closes; the save must end it.
  QTimer::singleShot(0, form.Command2, [&form] { QTest::mouseClick(form.Command2, Qt::LeftButton); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);

  const auto lines = lines_of(Read_File(ini));
  ASSERT_EQ(lines.size(), 11u) << Read_File(ini);
  const std::vector<std::string> without_pass(lines.begin(), lines.end() - 1);
  EXPECT_EQ(without_pass,
            (std::vector<std::string>{"[cl]", "LOC=/home/ann/.wine/drive_c/CyberLoad", "[time]", "HOUR=7", "MIN=05",
                                      "AMPM=AM", "[mail]", "SERVER= pop.example.org", "PORT=110", "USER=ann"}));
  ASSERT_EQ(lines.back().rfind("PASS=", 0), 0u) << lines.back();
  const std::string stored = lines.back().substr(5);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "protected form only";
  EXPECT_EQ(Unprotect_Pass(stored), "s3cret word");
  EXPECT_TRUE(boxes.shown.empty());
}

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
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(Read_Ini("time", "ampm", ini), "PM");
  const auto lines = lines_of(Read_File(ini));
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("AMPM=", 0) == 0; }), 1)
      << "one of the two writes only";
}

TEST_F(SetupDialog, PastedLineBreaksAreRefused) {
  Form1 form(boxes, ini);
  form.show();
  fill(form);
  form.Text3->clear();
  QApplication::clipboard()->setText("ann\nPASS hunter2");
  form.Text3->paste();

  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_EQ(boxes.shown, (std::vector<Box>{{"The User Name entry holds a line break. Please type it on one line.",
                                            "Sorry...", BoxIcon::Critical}}));
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(form.isVisible());
}

TEST_F(SetupDialog, PasswordThatCannotBeProtectedSavesNothing) {
  Write_File(folder.file("not-a-folder"), "");
  setenv("XDG_DATA_HOME", folder.file("not-a-folder/data").c_str(), 1);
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
    EXPECT_EQ(form.result(), 0);
    if (c.read_only_old_file) {
      EXPECT_EQ(Read_File(c.file), Old_Settings) << "no entry of the eight was written";
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
  }
}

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
  form.Text4->setText(QString(521, 'p'));  // 748
  QTest::mouseClick(form.Command2, Qt::LeftButton);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(Unprotect_Pass(Read_Ini("mail", "pass", ini)), std::string(521, 'p')) << "comes back whole";
}

TEST_F(SetupDialog, ClosingWithTheCloseBoxWritesNothing) {
  Form1 form(boxes, ini);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  fill(form);

  QTest::keyClick(form.Text1, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible()) << "no cancel button: Escape keeps the dialog";
  QTest::keyClick(form.Text1, Qt::Key_Return);
  EXPECT_TRUE(form.isVisible()) << "Enter presses no button";

  QSignalSpy finished(&form, &QDialog::finished);
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
