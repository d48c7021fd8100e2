#pragma once
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// A POP3 server on 127.0.0.1 that plays one fixed exchange on each connection: the greeting,
// then one reply per expected command line, and after the last reply it closes the connection,
// as a server does after QUIT. A connection can be given a fault: after `after` bytes of the
// server's own output it closes the connection, falls silent (still reading commands; Drip
// sends what the test says), or floods: sends the flood text over and over, whatever it hears,
// until the client closes.
//
// A secure server speaks TLS from the first byte (Implicit), or from its reply to "STLS" on
// (Stls), with the given configuration; its faults and byte counts are of the text inside TLS.
class FaultyPop3Server {
 public:
  enum class Fault { None, Close, Silence, Flood };
  enum class Security { Plain, Implicit, Stls };

  // replies[0] is the greeting; replies[i] answers commands[i - 1].
  FaultyPop3Server(std::vector<std::string> commands, std::vector<std::string> replies,
                   Security security = Security::Plain, const QSslConfiguration& tls = {})
      : commands_(std::move(commands)), replies_(std::move(replies)), listener_(security, tls) {
    EXPECT_EQ(replies_.size(), commands_.size() + 1);
    EXPECT_TRUE(listener_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] { Accept(); });
  }

  int Port() const { return listener_.serverPort(); }

  // The fault of the next connection only.
  void Plan(Fault fault, size_t after = 0, std::string flood = std::string(64 * size_t{1024}, 'x')) {
    planned_ = fault;
    planned_after_ = after;
    planned_flood_ = std::move(flood);
  }

  // Sends `bytes` on the open connection now.
  void Drip(const std::string& bytes) {
    peer_->write(bytes.data(), qint64(bytes.size()));
    peer_->flush();
    sent_ += bytes.size();
  }

  // Whether the client closed the last connection.
  bool Closed_By_Client() const { return closed_by_client_; }

  int Connections() const { return connections_; }
  // What the last connection received, line by line, and how many bytes it sent.
  const std::vector<std::string>& Received() const { return received_; }
  size_t Sent() const { return sent_; }

 private:
  void Accept() {
    while (QTcpSocket* next = listener_.nextPendingConnection()) {
      next->setParent(nullptr);
      peer_.reset(next);
      ++connections_;
      fault_ = planned_;
      after_ = planned_after_;
      planned_ = Fault::None;
      flood_ = std::move(planned_flood_);
      received_.clear();
      input_.clear();
      sent_ = 0;
      closed_ = closed_by_client_ = false;
      QObject::connect(next, &QTcpSocket::readyRead, [this, next] { Read(next); });
      QObject::connect(next, &QTcpSocket::bytesWritten, [this, next] { Flood(next); });
      QObject::connect(next, &QTcpSocket::disconnected, [this, next] {
        if (next == peer_.get() && !closed_) closed_by_client_ = true;
      });
      if (listener_.security == Security::Implicit) {
        auto* secure = static_cast<QSslSocket*>(next);
        QObject::connect(secure, &QSslSocket::encrypted, [this, secure] {
          if (secure == peer_.get()) Send(replies_.front());
        });
        secure->startServerEncryption();
      } else {
        Send(replies_.front());
      }
    }
  }

  void Read(QTcpSocket* from) {
    if (from != peer_.get() || closed_) return;
    const QByteArray bytes = from->readAll();
    input_.append(bytes.constData(), size_t(bytes.size()));
    for (size_t end; (end = input_.find("\r\n")) != std::string::npos;) {
      received_.push_back(input_.substr(0, end + 2));
      input_.erase(0, end + 2);
      if (received_.size() > commands_.size()) continue;
      Send(replies_[received_.size()]);
      if (listener_.security == Security::Stls && received_.back() == "STLS\r\n" && !closed_) {
        static_cast<QSslSocket*>(from)->startServerEncryption();
      }
    }
  }

  // Hands out QSslSockets when the server is secure.
  class Listener : public QTcpServer {
   public:
    Listener(Security mode, const QSslConfiguration& tls) : security(mode), tls_(tls) {}
    const Security security;

   protected:
    void incomingConnection(qintptr descriptor) override {
      if (security == Security::Plain) return QTcpServer::incomingConnection(descriptor);
      auto* socket = new QSslSocket(this);
      socket->setSocketDescriptor(descriptor);
      socket->setSslConfiguration(tls_);
      addPendingConnection(socket);
    }

   private:
    const QSslConfiguration tls_;
  };

  void Send(const std::string& reply) {
    if (closed_) return;
    const size_t room = fault_ == Fault::None ? reply.size() : std::min(reply.size(), after_ - std::min(after_, sent_));
    if (room > 0) {
      peer_->write(reply.data(), qint64(room));
      peer_->flush();
      sent_ += room;
    }
    if (fault_ == Fault::Flood && sent_ >= after_) return Flood(peer_.get());
    const bool session_done = received_.size() == commands_.size();
    if ((fault_ == Fault::Close && sent_ >= after_) || (session_done && room == reply.size())) {
      closed_ = true;
      peer_->disconnectFromHost();
    }
  }

  // Keeps about a megabyte queued while the connection lasts.
  void Flood(QTcpSocket* to) {
    if (to != peer_.get() || fault_ != Fault::Flood || sent_ < after_ || closed_by_client_) return;
    if (to->state() != QAbstractSocket::ConnectedState) return;
    constexpr qint64 Queued = 1 << 20;
    while (to->bytesToWrite() < Queued) {
      to->write(flood_.data(), qint64(flood_.size()));
      sent_ += flood_.size();
    }
  }

  const std::vector<std::string> commands_;
  const std::vector<std::string> replies_;
  Listener listener_;
  std::unique_ptr<QTcpSocket> peer_;
  Fault planned_ = Fault::None;
  size_t planned_after_ = 0;
  std::string planned_flood_;
  std::string flood_;
  Fault fault_ = Fault::None;
  size_t after_ = 0;
  int connections_ = 0;
  std::vector<std::string> received_;
  std::string input_;
  size_t sent_ = 0;
  bool closed_ = false;
  bool closed_by_client_ = false;
};
