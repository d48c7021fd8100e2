/*
 * Plays a web server inside the test's own process, so connections are accepted and answered only
 * while Qt's event loop runs. Each connection gets its own buffer, which grows with every arrival
 * until head and body are complete. Then the head is parsed, the handler is called in the same
 * thread, and its answer is written back.
 */
#pragma once
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// A small HTTP/1.1 server on 127.0.0.1 at a free port, for stand-ins of the servers tolvik
// and Dovecot ask over HTTP. Each request (its body read by Content-Length) goes to the
// handler; its answer is sent and the connection closed.
class HttpStandIn {
 public:
  struct Request {
    std::string method;
    std::string target;                          // path and query, as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // for a redirect
  };
  using Handler = std::function<Answer(const Request&)>;

  // Port 0 lets the system pick a free port, so Port() and Url() are useful only once Listening()
  // is true.
  explicit HttpStandIn(Handler handler) : handler_(std::move(handler)) {
    listening_ = server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* peer = server_.nextPendingConnection()) Serve(peer);
    });
  }

  bool Listening() const { return listening_; }
  int Port() const { return server_.serverPort(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

 private:
  void Serve(QTcpSocket* peer) {
    // Shared with the readyRead handler, which outlives this call; the buffer goes when the socket
    // is deleted.
    auto received = std::make_shared<std::string>();
    QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, received] {
      const QByteArray bytes = peer->readAll();
      received->append(bytes.constData(), static_cast<size_t>(bytes.size()));
      const size_t end = received->find("\r\n\r\n");
      if (end == std::string::npos) return;
      Request request = Parse_Head(received->substr(0, end));
      const auto length = request.headers.find("content-length");
      const size_t body_size = length == request.headers.end() ? 0 : std::stoul(length->second);
      // A request may come in pieces: with the blank line found at 60 and a Content-Length of 5,
      // this waits for 60 + 4 + 5 = 69 bytes. Without that header the body counts as empty.
      if (received->size() < end + 4 + body_size) return;
      request.body = received->substr(end + 4, body_size);
      const Answer answer = handler_(request);
      std::string reply = "HTTP/1.1 " + std::to_string(answer.status) +
                          " Stand-in\r\nContent-Type: " + answer.content_type +
                          "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
      if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
      reply += "\r\n" + answer.body;
      peer->write(reply.data(), static_cast<qint64>(reply.size()));
      // Closes only after the bytes just queued have been sent.
      peer->disconnectFromHost();
    });
  }

  static Request Parse_Head(const std::string& head) {
    Request request;
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const size_t blank = first.find(' ');
    request.method = first.substr(0, blank);
    // For "GET /token?a=1 HTTP/1.1" the first space is at 3 and the last at 14, which leaves the
    // 10 characters from 4.
    request.target = first.substr(blank + 1, first.rfind(' ') - blank - 1);
    // The head comes without its closing blank line, so the last header is the one with no line
    // end after it.
    while (line_end != std::string::npos) {
      const size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t value = line.find_first_not_of(' ', colon + 1);
      // A repeated header keeps its last value.
      request.headers[name] = value == std::string::npos ? "" : line.substr(value);
    }
    return request;
  }

  Handler handler_;
  QTcpServer server_;
  bool listening_ = false;
};
