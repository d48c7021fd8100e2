#pragma once
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

// A loopback server that takes connections and never says a word.
struct SilentServer {
  QTcpServer server;
  std::vector<QTcpSocket*> taken;
  SilentServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] { taken.push_back(server.nextPendingConnection()); });
  }
  std::string Port() const { return std::to_string(server.serverPort()); }
};
