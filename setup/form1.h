#pragma once
#include <QDialog>
#include <string>

#include "setup/entry_checks.h"

class MessageBoxes;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The setup dialog: the POP3 account, the daily time and the CyberLoad folder, checked and
// written to the settings file. It never reads that file; every start shows the defaults.
class Form1 : public QDialog {
 public:
  // `settings_file` is where a save writes (Settings_Path() in the program).
  Form1(MessageBoxes& boxes, std::string settings_file);

  // Selects "am". Called once, by the constructor, when the controls stand.
  void Form_Load();
  // The port information box.
  void Command1_Click();
  // Checks the entries; a refusal shows a critical box and keeps the dialog open with every
  // entry as it was. Otherwise writes all eight keys and closes the dialog.
  void Command2_Click();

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Entries typed() const;
  void refuse(const Refusal& refusal);

  MessageBoxes& boxes_;
  const std::string settings_file_;
};
