// A stand-in for CyberLoad, the handheld's synchronisation program, for the demo and the tests.
// Its window is titled " CyberLoad" like the real one. It shows, live, the message files in the
// local_files/user_files/ folder beside itself and every key it receives, copies each message
// file it finds into handheld/ beside itself (the handheld's side of the transfer, since tolvik
// deletes the files afterwards) and closes on Alt+F4 or when asked through the window protocol.
//
// With CYBERLOAD_STANDIN_LOG set, it appends one line per event to that file:
//   started <pid>
//   file <name> <bytes>
//   key <name>           (Return, Tab, Left, Right, Down, space, alt+F4, or Qt's name)
//   closed
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

namespace {

constexpr int Poll_Interval_ms = 100;

QString Key_Name(const QKeyEvent& event) {
  const bool alt = event.modifiers() & Qt::AltModifier;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "Return";
    case Qt::Key_Tab: return "Tab";
    case Qt::Key_Left: return "Left";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Down: return "Down";
    case Qt::Key_Space: return "space";
    case Qt::Key_F4: return alt ? "alt+F4" : "F4";
    default: return QKeySequence(event.keyCombination()).toString();
  }
}

class StandIn : public QWidget {
 public:
  StandIn() : folder_(QCoreApplication::applicationDirPath()) {
    setWindowTitle(" CyberLoad");
    resize(520, 400);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Stand-in CyberLoad: message files waiting for the handheld"));
    files_ = new QPlainTextEdit(this);
    files_->setReadOnly(true);
    files_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(files_);
    layout->addWidget(new QLabel("Keys received"));
    keys_ = new QPlainTextEdit(this);
    keys_->setReadOnly(true);
    keys_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(keys_);
    setFocusPolicy(Qt::StrongFocus);

    QDir(folder_).mkpath("handheld");
    Log(QString("started %1").arg(QCoreApplication::applicationPid()));
    poll_.setInterval(Poll_Interval_ms);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll_Files(); });
    poll_.start();
    Poll_Files();
  }

 protected:
  // Every key of the script: Tab and the arrows must not move focus away from this window.
  bool focusNextPrevChild(bool) override { return false; }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control) return;
    const QString name = Key_Name(*event);
    keys_->appendPlainText(name);
    Log("key " + name);
    // Without a window manager nobody turns Alt+F4 into a close request: do it here.
    if (name == "alt+F4") close();
  }

  void closeEvent(QCloseEvent* event) override {
    Log("closed");
    event->accept();
    QCoreApplication::quit();
  }

 private:
  void Poll_Files() {
    const QDir user_files(folder_ + "/local_files/user_files");
    QString shown;
    for (const QFileInfo& file : user_files.entryInfoList({"*.txt"}, QDir::Files, QDir::Name)) {
      shown += QString("%1  %2 bytes\n").arg(file.fileName()).arg(file.size());
      auto& seen = seen_[file.fileName()];
      if (seen == file.size()) continue;
      seen = file.size();
      const QString copy = folder_ + "/handheld/" + file.fileName();
      QFile::remove(copy);
      QFile::copy(file.filePath(), copy);
      Log(QString("file %1 %2").arg(file.fileName()).arg(file.size()));
    }
    if (shown.isEmpty()) shown = "(none)";
    if (files_->toPlainText() != shown.trimmed()) files_->setPlainText(shown.trimmed());
  }

  static void Log(const QString& line) {
    const QString path = qEnvironmentVariable("CYBERLOAD_STANDIN_LOG");
    if (path.isEmpty()) return;
    QFile log(path);
    if (log.open(QIODevice::Append | QIODevice::Text)) log.write((line + "\n").toUtf8());
  }

  const QString folder_;
  QPlainTextEdit* files_;
  QPlainTextEdit* keys_;
  QTimer poll_;
  std::map<QString, qint64> seen_;  // file name -> size last copied
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  StandIn window;
  window.show();
  window.activateWindow();
  return app.exec();
}
