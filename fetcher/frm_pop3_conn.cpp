#include "fetcher/frm_pop3_conn.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <cmath>

namespace {

// The trigger compares the clock cut to the minute, so any tick within the first second of the
// minute will do. Half a second keeps that with room to spare and costs two wake-ups a second;
// a 1 ms timer would cost about 5 % of a core all day long.
constexpr int Trigger_Interval_ms = 500;
// The delivery timer ticks as often as the platform allows: a run that found no mail repeats
// one tick after it ends.
constexpr int Delivery_Interval_ms = 1;

constexpr double Twips_Per_Inch = 1440;

}  // namespace

Frm_POP3_Conn::Frm_POP3_Conn(const Services& services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Timer1(Trigger_Interval_ms, true, [this] { Timer1_Timer(); }),
      Timer2(Delivery_Interval_ms, false, [this] { Timer2_Timer(); }),
      WS_POP3_Conn(services.socket),
      session({services.socket, services.clock, Tmp_log, mailbox, *this}),
      clock_(services.clock),
      boxes_(services.boxes),
      desktop_(services.desktop),
      settings_file_(services.settings_file) {
  setWindowTitle("Tolvik 1.0 Beta");
  const double pixels_per_twip = logicalDpiX() / Twips_Per_Inch;
  const auto px = [pixels_per_twip](double twips) { return static_cast<int>(std::lround(twips * pixels_per_twip)); };
  setFixedSize(px(5340), px(600));

  Label8 = new QLabel(QStringLiteral("Status: "), this);
  Label8->setGeometry(px(120), px(0), px(1815), px(255));
  status = new QLineEdit(this);
  status->setGeometry(px(120), px(240), px(5175), px(285));
}

Frm_POP3_Conn::~Frm_POP3_Conn() = default;

std::string Frm_POP3_Conn::Status_Text() const { return status->text().toLocal8Bit().toStdString(); }

void Frm_POP3_Conn::Set_Status(const std::string& text) {
  status->setText(QString::fromLocal8Bit(text));
  status->repaint();
}

void Frm_POP3_Conn::closeEvent(QCloseEvent* event) {
  Form_Unload();
  unloaded_ = true;
  event->accept();
  QCoreApplication::quit();
}

double Frm_POP3_Conn::Width() const { return frameGeometry().width() * Twips_Per_Inch / logicalDpiX(); }
double Frm_POP3_Conn::Height() const { return frameGeometry().height() * Twips_Per_Inch / logicalDpiY(); }

double Frm_POP3_Conn::Screen_Width() const {
  const QScreen* shown_on = screen();
  return shown_on ? shown_on->geometry().width() * Twips_Per_Inch / logicalDpiX() : 0;
}

double Frm_POP3_Conn::Screen_Height() const {
  const QScreen* shown_on = screen();
  return shown_on ? shown_on->geometry().height() * Twips_Per_Inch / logicalDpiY() : 0;
}

void Frm_POP3_Conn::Set_Left(float left) {
  left_ = left;
  move(static_cast<int>(std::lround(left * static_cast<float>(logicalDpiX()) / Twips_Per_Inch)), pos().y());
}

void Frm_POP3_Conn::Set_Top(float top) {
  top_ = top;
  move(pos().x(), static_cast<int>(std::lround(top * static_cast<float>(logicalDpiY()) / Twips_Per_Inch)));
}
