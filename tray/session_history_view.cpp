/*
 * Shows the run history in a dialog: the box picks either the list of all runs or one day, and
 * show_source loads that file's text into the read-only field below. Files are read when chosen,
 * while the list of days is read once, at construction.
 */
#include "tray/session_history_view.h"

#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr qint64 Shown_Bytes = 1 << 20;

// What a file holds: a file of years of runs would take gigabytes, so only its last
// Shown_Bytes, from the first whole line on, and where the rest is.
QString contents(const std::string& path, const QString& when_missing) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return when_missing;
  const qint64 size = file.size();
  if (size <= Shown_Bytes) return QString::fromLocal8Bit(file.readAll());
  if (!file.seek(size - Shown_Bytes)) return when_missing;
  const QByteArray tail = file.read(Shown_Bytes);
  // The cut mostly falls inside a line, so the text up to the first line feed is dropped. Without
  // one, indexOf gives -1, and mid(0) keeps the whole tail.
  return QStringLiteral("Only the last 1 MB is shown here; the older runs are in %1\n\n").arg(file.fileName()) +
         QString::fromLocal8Bit(tail.mid(tail.indexOf('\n') + 1));
}

}  // namespace

SessionHistoryView::SessionHistoryView(SessionHistory history, QWidget* parent)
    : QDialog(parent), history_(std::move(history)) {
  setWindowTitle(QStringLiteral("Tolvik Session History"));
  Source = new QComboBox(this);
  Source->addItem(QStringLiteral("All runs"));
  for (const std::string& day : history_.Days()) Source->addItem(QString::fromStdString(day));
  Log = new QPlainTextEdit(this);
  Log->setReadOnly(true);
  Log->setLineWrapMode(QPlainTextEdit::NoWrap);
  Log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Source);
  layout->addWidget(Log);
  resize(760, 420);
  // Connected after the box is filled, as adding the first item already changes the index, at a
  // time when Log does not exist yet.
  connect(Source, &QComboBox::currentIndexChanged, this, &SessionHistoryView::show_source);
  show_source(0);
}

void SessionHistoryView::show_source(int index) {
  if (index <= 0) {
    Log->setPlainText(contents(history_.History_File(), QStringLiteral("No run has been recorded yet.")));
  } else {
    // A day log removed while the dialog is open shows as empty text.
    Log->setPlainText(contents(history_.Day_File(Source->itemText(index).toStdString()), QString()));
  }
}
