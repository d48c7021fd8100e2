#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

#include "tcp_client.h"

namespace {

// Turns QTcpSocket's signals into the Winsock control's events.
//
// Events are raised from one place, Deliver_Pending, in a fixed order (Connect, DataArrival,
// Error, Close), and never while another event's handler runs: a handler that dispatches events
// (a message box, a pause) holds the rest back until it returns. Connected, error and close are
// noticed inside QTcpSocket's own signal code, where reconnecting is unsafe, so they are raised
// from a queued call; arrivals, the hot path, are raised straight from readyRead.
//
// Connect while not closed drops the old connection without any event from it and starts anew.
// SendData while not connected sends nothing. A reset by the peer is reported by QTcpSocket as a
// remote close, and so it raises the Close event. The owner must not destroy the client inside
// one of its handlers.
class QtTcpClient final : public QObject, public TcpClient {
 public:
  explicit QtTcpClient(int connect_timeout_ms) : connect_timeout_ms_(connect_timeout_ms) {
    connect_timer_.setSingleShot(true);
    connect(&connect_timer_, &QTimer::timeout, this, &QtTcpClient::On_Connect_Timeout);
    connect(&socket_, &QTcpSocket::connected, this, &QtTcpClient::On_Connected);
    connect(&socket_, &QTcpSocket::readyRead, this, &QtTcpClient::On_Ready_Read);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &QtTcpClient::On_Error);
    connect(&socket_, &QTcpSocket::disconnected, this, &QtTcpClient::On_Disconnected);
  }

  ~QtTcpClient() override { Drop_Connection(); }

  void Set_Events(TcpClientEvents* events) override { events_ = events; }

  void Connect(const std::string& host, int port) override {
    Drop_Connection();
    if (port < 1 || port > 65535) {
      Fail("Invalid port");
      return;
    }
    state_ = sckConnecting;
    connect_timer_.start(connect_timeout_ms_);
    socket_.connectToHost(QString::fromLocal8Bit(host.data(), qsizetype(host.size())),
                          quint16(port));
  }

  void SendData(const std::string& data) override {
    if (state_ != sckConnected || data.empty()) return;
    // Straight to the kernel when nothing waits in Qt's buffer: QTcpSocket's own path arms and
    // disarms a write notifier for every command, two needless wake-ups of the event loop.
    // Whatever is not taken, and any failure, goes Qt's way, which reports errors as before.
    size_t sent = 0;
    if (socket_.bytesToWrite() == 0) {
      const ssize_t n = ::send(int(socket_.socketDescriptor()), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent = size_t(n);
    }
    if (sent == data.size()) return;
    socket_.write(data.data() + sent, qint64(data.size() - sent));
    // Hand the bytes to the kernel now rather than on the next turn of the event loop.
    socket_.flush();
  }

  void GetData(std::string& data) override {
    const qint64 available = socket_.bytesAvailable();
    data.resize(std::size_t(available));
    if (available > 0) {
      const qint64 got = socket_.read(data.data(), available);
      data.resize(std::size_t(got > 0 ? got : 0));
    }
    announced_ = 0;
  }

  void Close() override { Drop_Connection(); }

  int State() const override { return state_; }

 private:
  // Back to closed, silently: QTcpSocket's signals during abort() are not the owner's business.
  void Drop_Connection() {
    connect_timer_.stop();
    quiet_ = true;
    socket_.abort();
    quiet_ = false;
    state_ = sckClosed;
    pending_connect_ = pending_close_ = pending_error_ = false;
    error_text_.clear();
    announced_ = 0;
  }

  void Fail(const std::string& description) {
    connect_timer_.stop();
    state_ = sckError;
    pending_error_ = true;
    error_text_ = description;
    Deliver_Later();
  }

  void On_Connected() {
    if (quiet_ || state_ != sckConnecting) return;
    connect_timer_.stop();
    // One small command per reply: Nagle's delay could only hold a command back.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    state_ = sckConnected;
    pending_connect_ = true;
    Deliver_Later();
  }

  void On_Ready_Read() {
    if (!quiet_) Deliver_Pending();
  }

  void On_Error(QAbstractSocket::SocketError error) {
    if (quiet_) return;
    if (error == QAbstractSocket::RemoteHostClosedError && state_ != sckConnecting) {
      On_Remote_Close();
    } else if (state_ == sckConnecting || state_ == sckConnected) {
      Fail(socket_.errorString().toLocal8Bit().toStdString());
    }
  }

  void On_Disconnected() {
    if (!quiet_) On_Remote_Close();
  }

  // Reached by errorOccurred(RemoteHostClosedError) and by disconnected; raises Close once.
  void On_Remote_Close() {
    if (state_ != sckConnected) return;
    state_ = sckClosing;
    pending_close_ = true;
    Deliver_Later();
  }

  void On_Connect_Timeout() {
    if (state_ != sckConnecting) return;
    quiet_ = true;
    socket_.abort();
    quiet_ = false;
    Fail("Connection timed out");
  }

  void Deliver_Later() {
    if (delivery_posted_) return;
    delivery_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          delivery_posted_ = false;
          Deliver_Pending();
        },
        Qt::QueuedConnection);
  }

  // Raises what is pending, one event at a time, until nothing is. A handler may call Close or
  // Connect, which clears what was pending for the old connection.
  void Deliver_Pending() {
    if (delivering_) return;  // the running handler's caller picks it up when it returns
    delivering_ = true;
    for (;;) {
      if (pending_connect_) {
        pending_connect_ = false;
        if (events_) events_->WS_Connect();
        continue;
      }
      const qint64 available = socket_.bytesAvailable();
      if (available > announced_) {
        announced_ = available;
        if (events_) events_->WS_DataArrival(long(available));
        continue;
      }
      if (pending_error_) {
        pending_error_ = false;
        const std::string description = std::move(error_text_);
        error_text_.clear();
        if (events_) events_->WS_Error(description);
        continue;
      }
      if (pending_close_) {
        pending_close_ = false;
        if (events_) events_->WS_Close();
        continue;
      }
      break;
    }
    delivering_ = false;
  }

  const int connect_timeout_ms_;
  TcpClientEvents* events_ = nullptr;
  int state_ = sckClosed;
  bool pending_connect_ = false;
  bool pending_close_ = false;
  bool pending_error_ = false;
  std::string error_text_;
  qint64 announced_ = 0;  // bytes waiting when DataArrival was last raised
  bool delivering_ = false;
  bool delivery_posted_ = false;
  bool quiet_ = false;  // inside our own abort()
  QTimer connect_timer_;
  QTcpSocket socket_;
};

}  // namespace

std::unique_ptr<TcpClient> Make_Qt_Tcp_Client(int connect_timeout_ms) {
  return std::make_unique<QtTcpClient>(connect_timeout_ms);
}
