#pragma once
#include <QDialog>
#include <string>

#include "entry_checks.h"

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
  QLineEdit* Text1;
  QLineEdit* Text2;
  QPushButton* Command1;
  QLineEdit* Text3;
  QLineEdit* Text4;
  QGroupBox* Frame2;
  QLabel* Label6;
  QLineEdit* Text5;
  QLabel* Label8;
  QLineEdit* Text6;
  QRadioButton* Option1;
  QRadioButton* Option2;
  QFrame* Line2;
  QLabel* Label7;
  QLineEdit* Text7;
  QPushButton* Command2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Entries typed() const;
  void refuse(const Refusal& refusal);

  MessageBoxes& boxes_;
  const std::string settings_file_;
};
