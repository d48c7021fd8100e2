#pragma once
#include <QDialog>

#include "tray/session_history.h"

class QComboBox;
class QPlainTextEdit;

// The session history, read-only: the list of runs, or the session logs of one of the days kept;
// of a file over 1 MB its last 1 MB, with a line that says where the rest is.
class SessionHistoryView : public QDialog {
 public:
  explicit SessionHistoryView(SessionHistory history, QWidget* parent = nullptr);

  QComboBox* Source;    // "All runs", then the days, newest first
  QPlainTextEdit* Log;  // what the chosen one holds

 private:
  void show_source(int index);

  SessionHistory history_;
};
