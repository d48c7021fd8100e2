#pragma once
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

// A forwarding proxy on 127.0.0.1, run by the test's own event loop: each connection to it is
// joined to a new connection to the target port, the bytes passed on unchanged both ways. It
// keeps every byte the client sent, as it went over the wire (to look for what must never be
// there in the clear), and can play a server that closes the connection after its first k bytes.
class LoopbackProxy {
 public:
  explicit LoopbackProxy(int target_port) : target_port_(target_port) {
    EXPECT_TRUE(listener_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] { Accept(); });
  }

  ~LoopbackProxy() { Drop_Connection(); }

  int Port() const { return listener_.serverPort(); }

  // The next connection passes on only the server's first `bytes` bytes, then closes both ways.
  void Cut_Next_After(size_t bytes) { planned_cut_ = bytes; }

  // Everything clients sent, over every connection so far.
  const std::string& Client_Bytes() const { return client_bytes_; }
  // What the server sent on the last connection and the proxy passed on.
  size_t Server_Bytes_Passed() const { return server_bytes_passed_; }
  int Connections() const { return connections_; }

 private:
  void Accept() {
    while (QTcpSocket* next = listener_.nextPendingConnection()) {
      Drop_Connection();
      next->setParent(nullptr);
      client_.reset(next);
      server_ = std::make_unique<QTcpSocket>();
      ++connections_;
      cut_after_ = planned_cut_;
      planned_cut_ = Never;
      server_bytes_passed_ = 0;
      QTcpSocket* client = client_.get();
      QTcpSocket* server = server_.get();
      // The client's bytes wait in its socket until the server side is up.
      QObject::connect(server, &QTcpSocket::connected, [this, client, server] { Pass_Client_Bytes(client, server); });
      QObject::connect(client, &QTcpSocket::readyRead, [this, client, server] { Pass_Client_Bytes(client, server); });
      QObject::connect(server, &QTcpSocket::readyRead, [this, client, server] { Pass_Server_Bytes(client, server); });
      QObject::connect(client, &QTcpSocket::disconnected, [server] { server->disconnectFromHost(); });
      QObject::connect(server, &QTcpSocket::disconnected, [client] { client->disconnectFromHost(); });
      server->connectToHost(QHostAddress::LocalHost, quint16(target_port_));
      if (cut_after_ == 0) client->disconnectFromHost();
    }
  }

  // The sockets' handlers point at each other: both are cut off before either goes.
  void Drop_Connection() {
    for (QTcpSocket* socket : {client_.get(), server_.get()})
      if (socket) QObject::disconnect(socket, nullptr, nullptr, nullptr);
    server_.reset();
    client_.reset();
  }

  void Pass_Client_Bytes(QTcpSocket* client, QTcpSocket* server) {
    if (server->state() != QAbstractSocket::ConnectedState) return;
    const QByteArray bytes = client->readAll();
    client_bytes_.append(bytes.constData(), size_t(bytes.size()));
    server->write(bytes);
  }

  void Pass_Server_Bytes(QTcpSocket* client, QTcpSocket* server) {
    const QByteArray bytes = server->readAll();
    if (server_bytes_passed_ >= cut_after_) return;
    const size_t room = std::min(size_t(bytes.size()), cut_after_ - server_bytes_passed_);
    client->write(bytes.constData(), qint64(room));
    server_bytes_passed_ += room;
    if (server_bytes_passed_ < cut_after_) return;
    client->disconnectFromHost();  // after the bytes already written
    server->abort();
  }

  static constexpr size_t Never = std::numeric_limits<size_t>::max();
  const int target_port_;
  QTcpServer listener_;
  std::unique_ptr<QTcpSocket> client_, server_;
  std::string client_bytes_;
  size_t planned_cut_ = Never;
  size_t cut_after_ = Never;
  size_t server_bytes_passed_ = 0;
  int connections_ = 0;
};
