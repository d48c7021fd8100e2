#include <QMetaObject>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/tcp_client.h"

namespace {

// Why the server's certificate was refused, in plain words: the first of these that applies.
std::string Certificate_Problem(const QList<QSslError>& errors) {
  const auto any_of = [&errors](std::initializer_list<QSslError::SslError> kinds) {
    for (const QSslError& error : errors)
      for (QSslError::SslError kind : kinds)
        if (error.error() == kind) return true;
    return false;
  };
  if (any_of({QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
              QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
              QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted,
              QSslError::CertificateRejected, QSslError::InvalidCaCertificate}))
    return "the certificate is not trusted";
  if (any_of({QSslError::HostNameMismatch})) return "the certificate is for another name";
  if (any_of({QSslError::CertificateExpired})) return "the certificate has expired";
  if (any_of({QSslError::CertificateNotYetValid})) return "the certificate is not valid yet";
  if (any_of({QSslError::CertificateRevoked})) return "the certificate has been revoked";
  if (errors.isEmpty()) return "the certificate was refused";
  return "the certificate was refused (" + errors.front().errorString().toLocal8Bit().toStdString() + ")";
}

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
//
// Plain connections go over a QTcpSocket, secure ones (and those that may become secure) over a
// QSslSocket, made only once a secure mode is set: a plain session stays exactly as it was, down
// to the kernel call that sends, and loads no TLS library.
class QtTcpClient final : public QObject, public TcpClient {
 public:
  explicit QtTcpClient(int connect_timeout_ms) : connect_timeout_ms_(connect_timeout_ms) {
    connect_timer_.setSingleShot(true);
    connect(&connect_timer_, &QTimer::timeout, this, &QtTcpClient::On_Connect_Timeout);
    Connect_Signals(plain_socket_);
  }

  ~QtTcpClient() override { Drop_Connection(); }

  void Set_Events(TcpClientEvents* events) override { events_ = events; }

  std::string Set_Security(TlsMode mode, const std::string& ca_file) override {
    if (mode == TlsMode::Off) {
      tls_mode_ = mode;
      return "";
    }
    if (!QSslSocket::supportsSsl()) return "this system offers no TLS (the OpenSSL library is missing)";
    if (!secure_socket_) {
      secure_socket_ = std::make_unique<QSslSocket>();
      Connect_Signals(*secure_socket_);
      connect(secure_socket_.get(), &QSslSocket::encrypted, this, &QtTcpClient::On_Encrypted);
      connect(secure_socket_.get(), &QSslSocket::sslErrors, this, &QtTcpClient::On_Certificate_Errors);
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ca_file.empty()) {
      const QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromLocal8Bit(ca_file), QSsl::Pem);
      if (extra.isEmpty()) return "no certificate could be read from " + ca_file;
      configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    secure_socket_->setSslConfiguration(configuration);
    tls_mode_ = mode;
    return "";
  }

  void Connect(const std::string& host, int port) override {
    Drop_Connection();
    if (port < 1 || port > 65535) {
      Fail("Invalid port");
      return;
    }
    state_ = sckConnecting;
    connect_timer_.start(connect_timeout_ms_);
    const QString name = QString::fromLocal8Bit(host.data(), qsizetype(host.size()));
    socket_ = tls_mode_ == TlsMode::Off ? &plain_socket_ : secure_socket_.get();
    if (tls_mode_ == TlsMode::On) {
      secure_socket_->connectToHostEncrypted(name, quint16(port));
    } else {
      socket_->connectToHost(name, quint16(port));
    }
  }

  void Start_Tls() override {
    if (state_ != sckConnected || !secure_socket_ || socket_ != secure_socket_.get() || secure_socket_->isEncrypted() ||
        securing_) {
      Fail_Secure("this connection cannot be made secure");
      return;
    }
    secure_socket_->readAll();  // sent in the clear: no reply of the secure session
    announced_ = 0;
    securing_ = true;
    secure_socket_->startClientEncryption();
  }

  void SendData(const std::string& data) override {
    if (state_ != sckConnected || data.empty()) return;
    // Straight to the kernel when nothing waits in Qt's buffer: QTcpSocket's own path arms and
    // disarms a write notifier for every command, two needless wake-ups of the event loop.
    // Whatever is not taken, and any failure, goes Qt's way, which reports errors as before.
    // A secure connection always goes Qt's way: its bytes are the ones QSslSocket encrypts.
    size_t sent = 0;
    if (socket_ == &plain_socket_ && plain_socket_.bytesToWrite() == 0) {
      const ssize_t n =
          ::send(int(plain_socket_.socketDescriptor()), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent = size_t(n);
    }
    if (sent == data.size()) return;
    socket_->write(data.data() + sent, qint64(data.size() - sent));
    // Hand the bytes to the kernel now rather than on the next turn of the event loop.
    socket_->flush();
  }

  void GetData(std::string& data) override {
    const qint64 available = socket_->bytesAvailable();
    data.resize(std::size_t(available));
    if (available > 0) {
      const qint64 got = socket_->read(data.data(), available);
      data.resize(std::size_t(got > 0 ? got : 0));
    }
    announced_ = 0;
    Quick_Ack();
  }

  void Close() override { Drop_Connection(); }

  int State() const override { return state_; }

 private:
  // Acknowledge what arrives at once. A server that writes a status line and then the message
  // as two writes, with Nagle on, holds the message until the status line is acknowledged, and
  // a delayed acknowledgement costs about 40 ms a reply. Linux clears the flag as it leaves
  // quick-ack mode, so it is set again after every read.
  void Quick_Ack() {
    const int on = 1;
    (void)setsockopt(int(socket_->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

  // Back to closed, silently: QTcpSocket's signals during abort() are not the owner's business.
  void Drop_Connection() {
    connect_timer_.stop();
    quiet_ = true;
    plain_socket_.abort();
    if (secure_socket_) secure_socket_->abort();
    quiet_ = false;
    state_ = sckClosed;
    securing_ = false;
    pending_connect_ = pending_secured_ = pending_close_ = pending_error_ = pending_secure_failure_ = false;
    error_text_.clear();
    certificate_problem_.clear();
    announced_ = 0;
  }

  void Fail(const std::string& description) {
    connect_timer_.stop();
    state_ = sckError;
    pending_error_ = true;
    error_text_ = description;
    Deliver_Later();
  }

  void Connect_Signals(QTcpSocket& socket) {
    connect(&socket, &QTcpSocket::connected, this, &QtTcpClient::On_Connected);
    connect(&socket, &QTcpSocket::readyRead, this, &QtTcpClient::On_Ready_Read);
    connect(&socket, &QTcpSocket::errorOccurred, this, &QtTcpClient::On_Error);
    connect(&socket, &QTcpSocket::disconnected, this, &QtTcpClient::On_Disconnected);
  }

  void Fail_Secure(const std::string& reason) {
    connect_timer_.stop();
    state_ = sckError;
    securing_ = false;
    pending_secure_failure_ = true;
    error_text_ = reason;
    Deliver_Later();
  }

  void On_Connected() {
    if (quiet_ || state_ != sckConnecting) return;
    // One small command per reply: Nagle's delay could only hold a command back.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Quick_Ack();
    if (tls_mode_ == TlsMode::On) return;  // connected once the handshake is done
    Connected();
  }

  void On_Encrypted() {
    if (quiet_) return;
    if (state_ == sckConnecting) {
      Connected();
    } else if (securing_ && state_ == sckConnected) {
      securing_ = false;
      pending_secured_ = true;
      Deliver_Later();
    }
  }

  void Connected() {
    connect_timer_.stop();
    state_ = sckConnected;
    pending_connect_ = true;
    Deliver_Later();
  }

  // Not ignored, so the handshake ends in SslHandshakeFailedError right after.
  void On_Certificate_Errors(const QList<QSslError>& errors) {
    if (!quiet_) certificate_problem_ = Certificate_Problem(errors);
  }

  void On_Ready_Read() {
    if (!quiet_) Deliver_Pending();
  }

  void On_Error(QAbstractSocket::SocketError error) {
    if (quiet_) return;
    if (state_ != sckConnecting && state_ != sckConnected) return;
    if (error == QAbstractSocket::SslHandshakeFailedError || !certificate_problem_.empty()) {
      Fail_Secure(!certificate_problem_.empty()
                      ? certificate_problem_
                      : "the handshake failed (" + socket_->errorString().toLocal8Bit().toStdString() + ")");
    } else if (error == QAbstractSocket::RemoteHostClosedError && state_ == sckConnected) {
      On_Remote_Close();
    } else {
      Fail(socket_->errorString().toLocal8Bit().toStdString());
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
    socket_->abort();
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

  std::string Take_Error_Text() {
    std::string text = std::move(error_text_);
    error_text_.clear();
    return text;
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
      if (pending_secured_) {
        pending_secured_ = false;
        if (events_) events_->WS_Secured();
        continue;
      }
      const qint64 available = securing_ ? 0 : socket_->bytesAvailable();
      if (available > announced_) {
        announced_ = available;
        if (events_) events_->WS_DataArrival(long(available));
        continue;
      }
      if (pending_secure_failure_) {
        pending_secure_failure_ = false;
        const std::string reason = Take_Error_Text();
        if (events_) events_->WS_Secure_Failed(reason);
        continue;
      }
      if (pending_error_) {
        pending_error_ = false;
        const std::string description = Take_Error_Text();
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
  TlsMode tls_mode_ = TlsMode::Off;
  int state_ = sckClosed;
  bool securing_ = false;  // Start_Tls's handshake is under way
  bool pending_connect_ = false;
  bool pending_secured_ = false;
  bool pending_close_ = false;
  bool pending_error_ = false;
  bool pending_secure_failure_ = false;
  std::string error_text_;           // of the pending error or secure failure
  std::string certificate_problem_;  // of this handshake, in plain words
  qint64 announced_ = 0;             // bytes waiting when DataArrival was last raised
  bool delivering_ = false;
  bool delivery_posted_ = false;
  bool quiet_ = false;  // inside our own abort()
  QTimer connect_timer_;
  QTcpSocket plain_socket_;
  std::unique_ptr<QSslSocket> secure_socket_;  // made when a secure mode is first set
  QTcpSocket* socket_ = &plain_socket_;        // the one of the current connection
};

}  // namespace

std::unique_ptr<TcpClient> Make_Qt_Tcp_Client(int connect_timeout_ms) {
  return std::make_unique<QtTcpClient>(connect_timeout_ms);
}
