#pragma once
#include <QDialog>

#include "tray/session_history.h"

class QComboBox;
class QPlainTextEdit;

// The session history, read-only: the list of runs, or the session logs of one of the days kept.
class Session_History_View : public QDialog {
 public:
  explicit Session_History_View(Session_History history, QWidget* parent = nullptr);

  QComboBox* Source;    // "All runs", then the days, newest first
  QPlainTextEdit* Log;  // what the chosen one holds

 private:
  void show_source(int index);

  Session_History history_;
};
