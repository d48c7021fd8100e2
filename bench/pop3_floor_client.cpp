// The least a one-command-at-a-time POP3 client can wait: a plain blocking socket, each command
// sent only when the reply to the one before is complete, a large read buffer, and no look at
// a reply beyond finding its end.
//
//   pop3_floor_client HOST PORT USER PASS COUNT [--tls=CAFILE] [--pipelining]
//
// Sends USER, PASS, STAT, LIST, RETR 1 to COUNT, QUIT (never DELE). Prints one line of
// key=value figures, timed from connect to the reply to QUIT. With --tls the connection is
// OpenSSL's from the first byte, the server's certificate checked against CAFILE and HOST, and
// OpenSSL reads ahead into a 1 MB buffer; "secured_seconds" is when the handshake was done.
// With --pipelining all the RETR commands go out at once and their replies are only counted
// (each ends in CR LF "." CR LF; a negative one would go uncounted and stall the run).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t Buffer_Size = 1 << 20;

struct Connection {
  int fd = -1;
  SSL* tls = nullptr;  // over fd, when the connection is secure
  std::vector<char> buffer = std::vector<char>(Buffer_Size);
  long long bytes = 0;
  long long reads = 0;
};

bool Send_Line(Connection& c, const std::string& line) {
  const std::string data = line + "\r\n";
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = c.tls ? SSL_write(c.tls, data.data() + done, int(data.size() - done))
                            : send(c.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && !c.tls && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// What came next into the buffer, its size; 0 when the connection failed or closed.
size_t Receive(Connection& c) {
  for (;;) {
    const ssize_t n = c.tls ? SSL_read(c.tls, c.buffer.data(), int(c.buffer.size()))
                            : recv(c.fd, c.buffer.data(), c.buffer.size(), 0);
    if (n < 0 && !c.tls && errno == EINTR) continue;
    if (n <= 0) return 0;
    ++c.reads;
    c.bytes += n;
    return size_t(n);
  }
}

// Reads until the reply ends: CR LF for one line, CR LF "." CR LF for several. Only the last
// bytes read are kept, to see the end across reads. The first byte tells a positive reply.
bool Read_Reply(Connection& c, bool multi_line, bool& positive) {
  const char* end_mark = multi_line ? "\r\n.\r\n" : "\r\n";
  size_t end_length = multi_line ? 5 : 2;
  char tail[5] = {};
  size_t tail_length = 0;
  bool first = true;
  for (;;) {
    const size_t got = Receive(c);
    if (got == 0) return false;
    if (first) {
      positive = c.buffer[0] == '+';
      first = false;
      // A one-line negative reply to a multi-line command ends at its CR LF.
      if (multi_line && !positive) end_mark = "\r\n", end_length = 2;
    }
    // The last five bytes seen so far, over all reads of this reply.
    if (got >= 5) {
      std::memcpy(tail, c.buffer.data() + got - 5, 5);
      tail_length = 5;
    } else {
      const size_t keep = std::min<size_t>(tail_length, 5 - got);
      std::memmove(tail, tail + tail_length - keep, keep);
      std::memcpy(tail + keep, c.buffer.data(), got);
      tail_length = keep + got;
    }
    if (tail_length >= end_length && std::memcmp(tail + tail_length - end_length, end_mark, end_length) == 0)
      return true;
  }
}

// Reads until COUNT multi-line replies have ended, the last four bytes of each read kept to see
// an end that two reads share.
bool Read_Replies(Connection& c, long count) {
  static constexpr char End_Mark[] = "\r\n.\r\n";
  constexpr size_t Mark_Length = sizeof End_Mark - 1;
  std::string carry;
  while (count > 0) {
    const size_t got = Receive(c);
    if (got == 0) return false;
    const char* data = c.buffer.data();
    const std::string edge = carry + std::string(data, std::min(got, Mark_Length - 1));
    if (edge.find(End_Mark) != std::string::npos) --count;
    for (const char* at = data;
         (at = static_cast<const char*>(memmem(at, size_t(data + got - at), End_Mark, Mark_Length))) != nullptr;
         at += Mark_Length)
      --count;
    if (got >= Mark_Length - 1) {
      carry.assign(data + got - (Mark_Length - 1), Mark_Length - 1);
    } else {
      carry.append(data, got);
      carry.erase(0, carry.size() > Mark_Length - 1 ? carry.size() - (Mark_Length - 1) : 0);
    }
  }
  return count == 0;
}

bool Command(Connection& c, const std::string& line, bool multi_line) {
  bool positive = false;
  if (!Send_Line(c, line) || !Read_Reply(c, multi_line, positive)) {
    std::fprintf(stderr, "pop3_floor_client: connection lost after %s\n", line.substr(0, 4).c_str());
    return false;
  }
  if (!positive) std::fprintf(stderr, "pop3_floor_client: negative reply to %s\n", line.substr(0, 4).c_str());
  return positive;
}

// The handshake from the first byte; the certificate must chain to ca_file and name host.
bool Secure(Connection& c, const char* host, const std::string& ca_file) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return false;
  if (SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) != 1) {
    ERR_print_errors_fp(stderr);
    SSL_CTX_free(context);
    return false;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_default_read_buffer_len(context, Buffer_Size);
  c.tls = SSL_new(context);
  SSL_CTX_free(context);  // the connection keeps its own reference
  X509_VERIFY_PARAM* check = SSL_get0_param(c.tls);
  if (X509_VERIFY_PARAM_set1_ip_asc(check, host) != 1) X509_VERIFY_PARAM_set1_host(check, host, 0);
  SSL_set_fd(c.tls, c.fd);
  if (SSL_connect(c.tls) == 1) return true;
  ERR_print_errors_fp(stderr);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ca_file;
  bool pipelining = false, usage = argc < 6;
  for (int i = 6; i < argc; ++i) {
    if (std::strncmp(argv[i], "--tls=", 6) == 0) ca_file = argv[i] + 6;
    else if (std::strcmp(argv[i], "--pipelining") == 0) pipelining = true;
    else usage = true;
  }
  if (usage) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASS COUNT [--tls=CAFILE] [--pipelining]\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[5]);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
    std::fprintf(stderr, "pop3_floor_client: HOST must be an IPv4 address\n");
    return 2;
  }

  Connection c;
  rusage cpu0{}, cpu1{};
  getrusage(RUSAGE_SELF, &cpu0);
  const auto t0 = std::chrono::steady_clock::now();
  c.fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval limit{60, 0};  // a stalled server ends the run
  setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("pop3_floor_client: connect");
    return 1;
  }
  if (!ca_file.empty() && !Secure(c, argv[1], ca_file)) {
    std::fprintf(stderr, "pop3_floor_client: no secure connection\n");
    return 1;
  }
  const auto secured = std::chrono::steady_clock::now();
  bool positive = false;
  bool ok = Read_Reply(c, false, positive) && Command(c, std::string("USER ") + argv[3], false) &&
            Command(c, std::string("PASS ") + argv[4], false) && Command(c, "STAT", false) && Command(c, "LIST", true);
  if (pipelining) {
    std::string commands;
    for (long n = 1; n <= count; ++n) commands += "RETR " + std::to_string(n) + "\r\n";
    commands.resize(commands.size() - 2);  // Send_Line ends the last one
    ok = ok && Send_Line(c, commands) && Read_Replies(c, count);
  } else {
    for (long n = 1; ok && n <= count; ++n) ok = Command(c, "RETR " + std::to_string(n), true);
  }
  ok = ok && Command(c, "QUIT", false);
  if (c.tls) SSL_free(c.tls);
  close(c.fd);
  const auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &cpu1);

  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  const auto cpu = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf(
      "pop3_floor_client: messages=%ld seconds=%.4f msg_per_s=%.1f MB_per_s=%.2f bytes_received=%lld "
      "reads=%lld cpu=%.4f cpu_ratio=%.4f secured_seconds=%.4f tls=%s pipelining=%d\n",
      count, seconds, static_cast<double>(count) / seconds, static_cast<double>(c.bytes) / seconds / 1e6, c.bytes,
      c.reads, cpu(cpu1) - cpu(cpu0), (cpu(cpu1) - cpu(cpu0)) / seconds,
      std::chrono::duration<double>(secured - t0).count(), ca_file.empty() ? "off" : "on", pipelining ? 1 : 0);
  return ok ? 0 : 1;
}
